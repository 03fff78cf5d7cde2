// The text entry's engine-free half: refusing bytes that are not text (an
// archive, picture, PDF or database under a text name fails, never copied),
// telling which text reading fits content of unknown type, choosing the family
// handler by extension and first line, and turning the bytes of one file into
// its redacted bytes around a family handler given as a callable.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/text/decoding.h"
#include "formats/text/fields.h"
#include "formats/text/stats.h"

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

// The family dispatch: redacts decoded text of one kind with an engine.
using FamilyDispatch = std::function<std::u32string(std::u32string_view text, std::string_view kind,
                                                    const FieldEngine& engine, TextStats* stats)>;

// The dispatch as far as the families are built: every kind is read as plain
// text until its own handler exists.
std::u32string redact_text(std::u32string_view text, std::string_view kind, const FieldEngine& engine,
                           TextStats* stats);

// The redacted bytes of one text-family content read as extension `ext`: the
// very same bytes when nothing changed. Refuses non-text, decodes losslessly,
// runs the dispatch with the stray-byte page in force, notes stray bytes,
// reads a single-byte close call a second time in the runner-up page, and
// writes the result back the way it was read. Mail and mailboxes are the
// caller's.
std::string redact_text_bytes(std::string_view raw, std::string_view ext, const FieldEngine& engine,
                              TextStats* stats, const FamilyDispatch& dispatch = redact_text);

namespace detail {
std::optional<std::string> _delimited_kind(const std::vector<std::u32string>& lines, const DelimiterGuess& guess = {});
bool _space_aligned(const std::vector<std::u32string>& lines, char32_t delim);
// The redaction of decoded text with the stray page of `enc` in force,
// followed by the stray-byte notes.
std::u32string _redact_text_enc(std::u32string_view text, const Enc& enc, std::string_view kind,
                                const FieldEngine& engine, TextStats* stats, const FamilyDispatch& dispatch);
// The redacted text with names of the runner-up reading replaced too.
std::u32string _second_reading(std::string_view raw, std::u32string_view text, std::u32string_view redacted,
                               const Enc& enc, std::string_view kind, const FieldEngine& engine, TextStats* stats,
                               const FamilyDispatch& dispatch);
// An engine for detection only: records every value detection would replace
// (with its type) and changes nothing.
struct SpanRecorder {
  const FieldEngine& engine;
  std::vector<std::pair<std::u32string, std::string>> found;
  FieldEngine as_engine();
};
}  // namespace detail

}  // namespace tw
