// The development tools' entry guard: an error becomes a message on standard
// error and exit status 1 instead of an abort.
#include "core/tool_main.h"

#include <gtest/gtest.h>

#include "core/regex.h"

namespace tw {
namespace {

TEST(ToolMain, ErrorsBecomeAMessageAndStatusOne) {
  struct Case {
    void (*fail)();
    const char* message;
  };
  const Case cases[] = {
      {[] { throw RegexError("pattern matching failed: JIT stack limit reached"); },
       "tw-x: pattern matching failed: JIT stack limit reached\n"},
      {[] { throw Error("could not be read"); }, "tw-x: could not be read\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    int status = guarded_main("tw-x", [&] {
      c.fail();
      return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_EQ(guarded_main("tw-x", [] { return 2; }), 2);  // the tool's own status passes through
}

}  // namespace
}  // namespace tw
