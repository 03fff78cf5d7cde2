// The file types of the six handlers, in one table: the registry reads it to
// know which types are expected (a file of an expected type whose handler
// failed to load fails, never copied unread), and each handler reads its own
// row, so a type is never listed twice. Extensions are lower-case with their
// leading dot.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The text handler's families.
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

// Word, Excel and PowerPoint packages: documents, templates, macro-enabled
// files and slide shows.
inline constexpr std::array<std::string_view, 14> OFFICE_EXTS = {
    ".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xltx",
    ".xltm", ".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm"};

// Handler name -> the extensions it is expected to read: the measure of what
// is "known" when its handler fails to load.
const std::map<std::string, std::vector<std::string>>& expected_extensions();
// Handler name -> every extension it reads when built. A handler that is not
// built into this program at all makes all of these fail, not only the
// expected ones: no file of a type meant to be read is ever copied unread.
const std::map<std::string, std::vector<std::string>>& declared_extensions();

// An extension lower-cased with a leading dot ("" stays "").
std::string normal_ext(const std::string& ext);

}  // namespace tw
