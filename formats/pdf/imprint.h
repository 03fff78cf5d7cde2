// The footer of a letter or invoice that prints the company's legal details
// in blocks side by side (address, bank, register entry), or a letterhead
// with the company's name on one side and its contact block on the other:
// the neighbouring blocks of such a row are the company's own. A block that
// names a person or carries a label other than a contact channel's (a
// bill-to block beside the letterhead) stays the customer's.
#pragma once

#include <string_view>
#include <vector>

#include "formats/labels.h"
#include "formats/pdf/page_pieces.h"

namespace tw::pdf {

// Ranges of the page text to keep as the company's, with the types kept.
std::vector<KeptRange> imprint_ranges(std::u32string_view text, const std::vector<Piece>& pieces,
                                      const std::vector<TypedRange>& spans);

}  // namespace tw::pdf
