// What an OpenDocument file names besides its visible text: sheets,
// bookmarks, fields, database ranges, form controls, styles and pages, the
// formulas and conditions that refer to them and the view settings. A
// person's name in any of them is renamed where it is declared and wherever
// it is used, in every part of the file: the dry pass gathers the declared
// names of all parts, the real pass renames declarations and uses alike.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "formats/opendocument/state.h"

namespace tw::odf {

// Attributes that declare identifiers, and formulas whose literals are read.
const std::unordered_set<std::string>& id_attrs();
const std::unordered_set<std::string>& formula_attrs();

using LiteralFn = std::function<std::u32string(std::u32string_view)>;
// The formula with its string literals, and single-quoted literals that begin
// like a document address, passed through `fn`; sheet names in single quotes
// and everything outside quotes stay.
std::u32string formula_literals(std::u32string_view f, const LiteralFn& fn);
// Uses of renamed identifiers: a whole name outside quotes, not a sheet or
// table reference (followed by ".") and not a function (followed by "(").
std::u32string rename_idents(std::u32string_view f, const std::map<std::u32string, std::u32string>& ren);
// Renamed sheets in a formula, range or address value.
std::u32string rename_refs(std::u32string_view v, const std::map<std::u32string, std::u32string>& ren);
// A lower-case text view of a base64 value (Latin-1 and UTF-16LE readings);
// empty when it does not decode.
std::u32string b64_text(std::u32string_view v);

// The passes, each over one part.
void identifiers(PartEdit& part);
void style_names(PartEdit& part);
void renames(PartEdit& part);
void settings(PartEdit& part);

}  // namespace tw::odf
