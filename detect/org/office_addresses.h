// An organisation's own office address stays as written when the document
// writes it in one of two business conventions: a field labelled as the
// company's office (registered office, headquarters, principal place of
// business), or the address for notices that closes a company's signature
// block. Every other address detection finds is replaced.
#pragma once

#include <string_view>
#include <vector>

#include "core/types.h"

namespace tw::detail {

// The spans that are not part of an organisation's own office or notice address, in order.
std::vector<Span> keep_entity_addresses(std::u32string_view text, std::vector<Span> spans);

}  // namespace tw::detail
