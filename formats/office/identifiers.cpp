// Bookmark names, list items and link targets made valid again after a
// replacement, with their references following.
#include "formats/office/identifiers.h"

#include <algorithm>

#include "core/text.h"

namespace tw::office {

namespace {

// Counted in char32_t units. clean_bookmark cuts to this length and also takes a number's digits
// out of it, so a numbered name never grows past it.
constexpr size_t BOOKMARK_MAX = 40;

// Answers -1 for anything but a hex digit, which is why callers test for >= 0 before they combine
// two digits. Both letter cases count: 'b' and 'B' give 11.
int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

bool has_percent_escape(std::u32string_view s) {
  // The bound i + 2 < size keeps both digits inside the text, so "100%" and "%4" hold no escape.
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == U'%' && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) return true;
  return false;
}

std::u32string number_text(size_t n) {
  std::string s = std::to_string(n);
  return std::u32string(s.begin(), s.end());
}

}  // namespace

std::u32string xl_name_text(std::u32string_view name) {
  std::u32string out(name);
  for (char32_t& c : out)
    if (c == U'_' || c == U'.' || c == U'\\') c = U' ';
  return out;
}

std::vector<Rep> underscored(std::u32string_view value, std::vector<Rep> reps) {
  for (Rep& r : reps) {
    // An empty range, or one that ends past the value, is passed over; substr would throw on a
    // start beyond the end.
    if (r.end > value.size() || r.start >= r.end) continue;
    std::u32string_view own = value.substr(r.start, r.end - r.start);
    // A range that holds a blank as well as "_" was not written purely with underscores, so its
    // replacement keeps its blanks.
    if (own.find(U'_') == own.npos || std::any_of(own.begin(), own.end(), is_space)) continue;
    for (char32_t& c : r.replacement)
      if (is_space(c)) c = U'_';
  }
  return reps;
}

bool reserved_bookmark(std::u32string_view name) {
  if (name == U"_GoBack") return true;
  // The whole name has to fit: underscore, letters, perhaps one more underscore, then digits up to
  // the end. "_Dana" has no digits and so stays open to renaming.
  static const Regex generated(U"_[A-Za-z]++_?[0-9]++");
  return generated.full_match(name);
}

std::unique_ptr<Regex> bookmark_refs_pattern(const BookmarkRenames& renames) {
  if (renames.empty()) return nullptr;
  std::vector<std::u32string> olds;
  for (const auto& [old_name, fresh] : renames) olds.push_back(old_name);
  // Alternation takes the first branch that fits, so the longer name must come first: with "dana"
  // ahead of "dana.x", the text "dana.x" would match only as "dana", because "." satisfies the
  // closing lookahead.
  std::stable_sort(olds.begin(), olds.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::u32string pattern = U"(?i)(?<!\\w)(?:";
  // The names are escaped so that a character with a meaning in patterns stands for itself.
  for (size_t i = 0; i < olds.size(); ++i) pattern += (i ? U"|" : U"") + Regex::escape(olds[i]);
  return std::make_unique<Regex>(pattern + U")(?!\\w)");
}

std::vector<Rep> field_bookmark_refs(std::u32string_view text, const std::vector<Rep>& reps, const Regex& refs,
                                     const BookmarkRenames& renames) {
  std::vector<Match> found = refs.find_all(text);
  std::vector<Rep> out;
  for (const Match& m : found) {
    std::u32string old(m.str(text));
    // The pattern ignores letter case while the map is keyed by folded names, so the match is
    // folded before the lookup. A match that folds to no key is left out.
    auto it = renames.find(casefold(old));
    if (it != renames.end()) out.push_back(Rep{m.start(), m.end(), old, it->second, "PERSON"});
  }
  if (out.empty()) return reps;
  // Only the bookmark changes counted here are compared below. `out` grows during the loop, and
  // without this count the entries of `reps` would also be weighed against each other.
  size_t named = out.size();
  for (const Rep& r : reps)
    if (std::none_of(out.begin(), out.begin() + static_cast<long>(named),
                     [&](const Rep& b) { return r.start < b.end && b.start < r.end; }))
      out.push_back(r);
  std::sort(out.begin(), out.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  return out;
}

std::u32string clean_bookmark(std::u32string_view new_name, std::u32string_view old_name,
                              const std::set<std::u32string>& taken) {
  std::u32string clean(new_name);
  for (char32_t& c : clean)
    if (!is_word_char(c)) c = U'_';
  // The old name decides whether "_" is put in front. This comes before the first-letter test,
  // which accepts "_" and so adds no "B" to a hidden name.
  if (!old_name.empty() && old_name[0] == U'_' && (clean.empty() || clean[0] != U'_')) clean.insert(0, U"_");
  // A name that is empty or starts with a digit gets a letter in front: "2nd" becomes "B2nd".
  if (clean.empty() || !(is_letter(clean[0]) || clean[0] == U'_')) clean.insert(0, U"B");
  // The cut comes after both insertions, so an added first character counts towards the limit.
  if (clean.size() > BOOKMARK_MAX) clean.resize(BOOKMARK_MAX);
  std::u32string old_key = casefold(old_name);
  std::u32string result = clean;
  // Numbers start at 2 and each try is built from `clean`, not from the previous try: "Lara",
  // "Lara2", "Lara3". `taken` is not changed here, so the caller has to add the answer before
  // asking for the next name.
  for (size_t n = 2;; ++n) {
    std::u32string key = casefold(result);
    if (!taken.count(key) || key == old_key) break;
    std::u32string suffix = number_text(n);
    // The digits replace the end of a long name: with 40 characters, "2" leaves 39 of them and
    // "10" leaves 38.
    result = clean.substr(0, BOOKMARK_MAX - suffix.size()) + suffix;
  }
  return result;
}

std::u32string keep_pad(std::u32string_view item, const std::function<std::u32string(std::u32string_view)>& fn) {
  std::u32string_view core = trim(item);
  if (core.empty()) return std::u32string(item);
  // The subtraction needs `core` to be a view into the same characters as `item`. For " Lee " the
  // lead is 1, fn sees "Lee", and the last blank is copied back after it.
  size_t lead = static_cast<size_t>(core.data() - item.data());
  return std::u32string(item.substr(0, lead)) + fn(core) + std::u32string(item.substr(lead + core.size()));
}

std::u32string rewrite_list(std::u32string_view text, const LiteralFn& literal, const SheetRenames& renames,
                            const NameRenames& names, const ColumnRenames& columns) {
  // The length test comes first because a lone quote is both front and back, and size - 2 would
  // wrap around.
  if (text.size() < 2 || text.front() != U'"' || text.back() != U'"')
    return rewrite_formula(text, literal, renames, names, columns);
  std::u32string_view inside = text.substr(1, text.size() - 2);
  std::u32string out = U"\"";
  // The loop ends at the item that no comma follows, so empty items survive: "a,,b" passes three
  // items, the middle one empty. After a trailing comma, start equals the size, which substr
  // accepts as an empty item.
  for (size_t start = 0;;) {
    size_t comma = inside.find(U',', start);
    std::u32string_view item = inside.substr(start, comma == inside.npos ? inside.npos : comma - start);
    out += keep_pad(item, literal);
    if (comma == inside.npos) break;
    out += U',';
    start = comma + 1;
  }
  return out + U"\"";
}

std::u32string percent_decode(std::u32string_view text) {
  // Bytes are gathered for the whole text and decoded once, because one character can span several
  // escapes: "%C3%A9" is two bytes but the single letter é.
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as an ordinary character.
    if (text[i] == U'%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
      continue;
    }
    append_utf8(bytes, text[i]);
  }
  return from_utf8(bytes);
}

std::u32string percent_encode(std::u32string_view text) {
  static constexpr std::u32string_view SAFE = U"!$'()*+,;=:@-._~";
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::u32string out;
  for (char32_t c : text) {
    // "%" is not among the plain characters, so it is written as "%25" and a later decode gives it
    // back. A blank becomes "%20".
    bool plain = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                 SAFE.find(c) != SAFE.npos;
    if (plain) {
      out += c;
      continue;
    }
    std::string bytes;
    append_utf8(bytes, c);
    // The byte must be unsigned: a negative char shifted right would index outside HEX.
    for (unsigned char b : bytes) {
      out += U'%';
      out += static_cast<char32_t>(HEX[b >> 4]);
      out += static_cast<char32_t>(HEX[b & 15]);
    }
  }
  return out;
}

namespace {

// The helpers below return references, so the empty maps that stand for a null pointer must
// outlive each call.
const SheetRenames NO_SHEETS;
const NameRenames NO_NAMES;
const ColumnRenames NO_COLUMNS;

const SheetRenames& sheets_of(const LinkRenames& r) { return r.sheets ? *r.sheets : NO_SHEETS; }
const NameRenames& names_of(const LinkRenames& r) { return r.names ? *r.names : NO_NAMES; }
const ColumnRenames& columns_of(const LinkRenames& r) { return r.columns ? *r.columns : NO_COLUMNS; }

// Sheet names are compared exactly, letter case included, unlike bookmarks and defined names,
// which are looked up folded. The pointer leads into `sheets` and lasts no longer than that entry.
const std::u32string* renamed_sheet(const SheetRenames& sheets, std::u32string_view name) {
  for (const auto& [old_name, new_name] : sheets)
    if (old_name == name) return &new_name;
  return nullptr;
}

}  // namespace

std::u32string rewrite_relref(std::u32string_view target, const LinkRenames& renames, const LiteralFn& literal,
                              const std::function<std::u32string(std::u32string_view)>& personal_words) {
  if (target.empty() || target[0] != U'#') return std::u32string(target);
  std::u32string_view raw = target.substr(1);
  // Remembered so that the answer is written the way the target came: encoded only if the target
  // held an escape.
  bool encoded = has_percent_escape(raw);
  std::u32string body = encoded ? percent_decode(raw) : std::u32string(raw);

  std::u32string changed = body;
  if (renames.bookmarks) {
    // The whole body has to be the bookmark's name; a name inside a longer body is not replaced
    // here.
    if (auto hit = renames.bookmarks->find(casefold(body)); hit != renames.bookmarks->end()) changed = hit->second;
  }
  const SheetRenames& sheets = sheets_of(renames);
  const NameRenames& names = names_of(renames);
  const ColumnRenames& columns = columns_of(renames);
  if (changed == body && (!sheets.empty() || !names.empty() || !columns.empty()))
    changed = rewrite_formula(body, literal, sheets, names, columns);
  // An empty std::function throws when called, hence the test before it.
  if (changed == body && personal_words) changed = personal_words(body);
  // The original is returned rather than a fresh encoding, which could differ in spelling:
  // "%c3%a9" would come back as "%C3%A9".
  if (changed == body) return std::u32string(target);
  return U"#" + (encoded ? percent_encode(changed) : changed);
}

std::u32string rewrite_reference(RefKind kind, std::u32string_view text, const LinkRenames& renames,
                                 const LiteralFn& literal,
                                 const std::function<std::u32string(std::u32string_view)>& personal_words,
                                 const std::optional<std::u32string>& column_new_name) {
  const SheetRenames& sheets = sheets_of(renames);
  switch (kind) {
    case RefKind::Formula:
      return rewrite_formula(text, literal, sheets, names_of(renames), columns_of(renames));
    case RefKind::List:
      return rewrite_list(text, literal, sheets, names_of(renames), columns_of(renames));
    case RefKind::Known:
      return column_new_name ? *column_new_name : literal(text);
    // A sheet that was not renamed keeps its name; unlike a title, it is not passed to `literal`.
    case RefKind::SheetName: {
      const std::u32string* renamed = renamed_sheet(sheets, text);
      return renamed ? *renamed : std::u32string(text);
    }
    case RefKind::XlName: {
      const NameRenames& names = names_of(renames);
      auto hit = names.find(casefold(text));
      return hit != names.end() ? hit->second : std::u32string(text);
    }
    case RefKind::Title: {
      // The exact sheet name is tried before the "!" test, so a title that merely repeats a
      // renamed sheet follows it. Text with "!" is read as a reference, the rest as plain words.
      if (const std::u32string* renamed = renamed_sheet(sheets, text)) return *renamed;
      if (text.find(U'!') != text.npos)
        return rewrite_formula(text, literal, sheets, names_of(renames), columns_of(renames));
      return literal(text);
    }
    case RefKind::RelRef:
      return rewrite_relref(text, renames, literal, personal_words);
    case RefKind::ExternalSheet:
      return external_sheet_name(text, literal);
  }
  return std::u32string(text);
}

}  // namespace tw::office
