#include "core/tables/table.h"

#include <gtest/gtest.h>

namespace tw {
namespace {
TEST(Placeholder, Builds) { SUCCEED(); }
}  // namespace
}  // namespace tw
