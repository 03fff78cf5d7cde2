// Content sniffing: refusing bytes that are not text (an archive, picture,
// PDF or database under a text name fails, never copied), telling which text
// reading fits content of unknown type, and choosing the family handler by
// extension and first line.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/contract/extensions.h"  // the text families: PLAIN_EXTS, CSV_EXTS, ...

namespace tw {

// The error of a text-named file whose bytes are not text; its message and
// reason are the same sentence.
class NotText : public Error {
 public:
  using Error::Error;
};

// Raises NotText for a known signature of non-text content, or, given the
// decoded text of at least 64 characters, for too many control characters.
void check_text(std::string_view raw, const std::u32string* text = nullptr);

// A delimiter guess for sniffing ("," ";" "\t" "|"), when one is available.
using DelimiterGuess = std::function<std::optional<char32_t>(std::u32string_view sample)>;

// ".json", ".jsonl", ".html", ".xml", ".eml", ".csv", ".tsv", ".txt", or none
// for content that is not text. `complete` false: raw is only a file's start.
std::optional<std::string> sniff_kind(std::string_view raw, bool complete = true, const DelimiterGuess& guess = {});

// The family handler a decoded text goes to: "csv", "json", "xml", "html",
// "folded" (calendar and contact) or "plain".
std::string text_family(std::string_view kind, std::u32string_view text);

namespace detail {
std::optional<std::string> _delimited_kind(const std::vector<std::u32string>& lines, const DelimiterGuess& guess = {});
bool _space_aligned(const std::vector<std::u32string>& lines, char32_t delim);
}  // namespace detail

}  // namespace tw
