// Identifiers of a package that can hold a person's name: Word bookmark
// names, defined names read as words, the items of a validation list and
// in-document link targets ("#Sheet!A1", "#bookmark"). A renamed identifier
// stays valid for its kind, and every reference follows the rename.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/regex.h"
#include "formats/office/engine.h"
#include "formats/office/formula_names.h"

namespace tw::office {

// How an identifier is read for detection: "_", "." and "\" as blanks, so
// "Dana_Whitcombe" reads as a name; the length stays, so offsets agree.
std::u32string xl_name_text(std::u32string_view name);

// Renamed bookmarks: case-folded old name to new name.
using BookmarkRenames = std::map<std::u32string, std::u32string>;

// The changes of an identifier written with underscores: where the
// identifier's own range holds "_" and no blank, the stand-in's blanks become
// "_" ("Dana_Whitcombe" gives "Lara_Fenwick", not "Lara Fenwick").
std::vector<Rep> underscored(std::u32string_view value, std::vector<Rep> reps);

// Names the office suite gives its own hidden bookmarks ("_GoBack", "_Toc123",
// "_MON_1234"): never renamed.
bool reserved_bookmark(std::u32string_view name);

// One pattern finding the former names of the renamed bookmarks as whole
// words, in any letter case, longest first; none when nothing was renamed.
std::unique_ptr<Regex> bookmark_refs_pattern(const BookmarkRenames& renames);

// A field instruction's references to renamed bookmarks (REF, PAGEREF,
// NOTEREF, a HYPERLINK location, GOTOBUTTON) become the bookmarks' new names,
// in place of whatever other change overlapped them, so they keep pointing at
// the bookmark. Answers `reps` itself when the text refers to none.
std::vector<Rep> field_bookmark_refs(std::u32string_view text, const std::vector<Rep>& reps, const Regex& refs,
                                     const BookmarkRenames& renames);

// A valid, unique Word bookmark name: word characters only, a hidden name
// (leading "_") stays hidden, at most 40 characters, a number at the end when
// taken. `taken` holds case-folded names; the old name itself counts as free.
std::u32string clean_bookmark(std::u32string_view new_name, std::u32string_view old_name,
                              const std::set<std::u32string>& taken);

// fn of the item without its surrounding white space, which stays around it;
// an item of white space only stays as it is.
std::u32string keep_pad(std::u32string_view item, const std::function<std::u32string(std::u32string_view)>& fn);

// A quoted validation list ("\"Lee, Chen\"") with every item redacted, or any
// other list text rewritten as a formula.
std::u32string rewrite_list(std::u32string_view text, const LiteralFn& literal, const SheetRenames& renames,
                            const NameRenames& names = {}, const ColumnRenames& columns = {});

// Percent escapes of a link target read as UTF-8 bytes, and written again for
// every character but ASCII letters, digits and !$'()*+,;=:@-._~.
std::u32string percent_decode(std::u32string_view text);
std::u32string percent_encode(std::u32string_view text);

struct LinkRenames {
  const BookmarkRenames* bookmarks = nullptr;
  const SheetRenames* sheets = nullptr;
  const NameRenames* names = nullptr;
  const ColumnRenames* columns = nullptr;
};

// A target that begins with "#": a renamed bookmark, else a formula reference
// that follows renamed sheets, names and columns; when neither changed it,
// `personal_words` (the package's own name reading of the body) may. A
// percent-encoded body is decoded first and encoded again. Answers `target`
// itself when nothing changed.
std::u32string rewrite_relref(std::u32string_view target, const LinkRenames& renames, const LiteralFn& literal,
                              const std::function<std::u32string(std::u32string_view)>& personal_words);

// Where a recorded reference stands, which decides how it is rewritten: a
// formula, a validation list, a table column's name, a pivot source's sheet,
// a defined or table name, a chart or print title, a link target, a sheet of
// another workbook the formulas link to.
enum class RefKind { Formula, List, Known, SheetName, XlName, Title, RelRef, ExternalSheet };

// The reference's new text after the package's renames. `column_new_name` is
// a Known column's new name when it was renamed (else its name is redacted as
// a literal); `personal_words` serves RelRef only and may be empty.
std::u32string rewrite_reference(RefKind kind, std::u32string_view text, const LinkRenames& renames,
                                 const LiteralFn& literal,
                                 const std::function<std::u32string(std::u32string_view)>& personal_words = {},
                                 const std::optional<std::u32string>& column_new_name = std::nullopt);

}  // namespace tw::office
