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

namespace tw {

// The error of a text-named file whose bytes are not text; its message and
// reason are the same sentence.
class NotText : public Error {
 public:
  using Error::Error;
};

inline constexpr std::array<std::string_view, 15> PLAIN_EXTS = {
    ".txt", ".text", ".md", ".markdown", ".rst", ".log", ".cfg", ".conf",
    ".ini", ".yml",  ".yaml", ".ics", ".vcf", ".vcs", ".vcard"};
inline constexpr std::array<std::string_view, 4> FOLDED_EXTS = {".ics", ".vcf", ".vcs", ".vcard"};
inline constexpr std::array<std::string_view, 2> CSV_EXTS = {".csv", ".tsv"};
inline constexpr std::array<std::string_view, 3> JSON_EXTS = {".json", ".jsonl", ".ndjson"};
inline constexpr std::array<std::string_view, 1> XML_EXTS = {".xml"};
inline constexpr std::array<std::string_view, 3> HTML_EXTS = {".xhtml", ".htm", ".html"};
inline constexpr std::array<std::string_view, 1> EML_EXTS = {".eml"};
inline constexpr std::array<std::string_view, 2> MBOX_EXTS = {".mbox", ".mbx"};
// Every extension the text handler takes (27).
std::vector<std::string_view> text_extensions();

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
