// Formula rewriting after names were replaced: one left-to-right scan that
// sets string literals, quoted sheet names and bracket groups apart from the
// plain text between them, where unquoted sheet references and defined names
// are renamed.
#include "formats/office/formula_names.h"

// The PCRE2 header needs the code unit width defined before it is included; 32 fits the char32_t
// text used here.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/regex.h"
#include "core/text.h"

namespace tw::office {

namespace {

constexpr size_t SHEET_NAME_MAX = 31;
constexpr size_t XL_NAME_MAX = 255;
// Structured references nest two levels; deeper groups are kept as written
// so a hostile formula cannot exhaust the stack.
constexpr int STRUCT_DEPTH_MAX = 32;

bool ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
// A range test, not a letter test: it also takes in signs such as the multiplication sign.
// Characters beyond U+FFFF fall outside, so a sheet name holding one is quoted unless is_word_char
// accepts it.
bool wide(char32_t c) { return c >= 0xC0 && c <= 0xFFFF; }

bool all_decimal(std::u32string_view s) {
  // Empty text is refused, so letters without a row number do not pass for a cell.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); });
}

// Letters a-z of either case, then digits: "A1", "xfd1048576".
bool letters_then_digits(std::u32string_view s) {
  // Counting goes on to a fourth letter so that "ABCD1" is told apart from a cell: n becomes 4 and
  // fails the test, while "Tax2024" gives n = 3 and passes.
  size_t n = 0;
  while (n < s.size() && n < 4 && ascii_letter(s[n])) ++n;
  return n >= 1 && n <= 3 && all_decimal(s.substr(n));
}

// Reads an optional row part and then a column part, each with optional digits: "R1C1", "RC" and
// "C3" pass. A row alone, such as "R" or "R5", passes only when c_required is false.
bool r1c1(std::u32string_view s, bool c_required) {
  size_t i = 0;
  auto digits = [&] {
    while (i < s.size() && is_decimal(s[i])) ++i;
  };
  if (i < s.size() && (s[i] == U'R' || s[i] == U'r')) {
    ++i;
    digits();
    if (i == s.size()) return !c_required;
  }
  if (i == s.size() || (s[i] != U'C' && s[i] != U'c')) return false;
  ++i;
  digits();
  return i == s.size();
}

// Names that a formula would read as a cell or a logical value if they stood unquoted: "Q1", "RC",
// "true".
bool cellish(std::u32string_view name) {
  std::u32string upper = to_upper(name);
  return letters_then_digits(name) || (!name.empty() && (name[0] == U'R' || name[0] == U'r') && r1c1(name, true)) ||
         upper == U"TRUE" || upper == U"FALSE";
}

// A sheet name that can stand without apostrophes as far as its characters go: "Q1.2024" passes,
// "2024" and "My Sheet" do not. Whether it looks like a cell is left to cellish.
bool simple_sheet(std::u32string_view name) {
  if (name.empty() || !(ascii_letter(name[0]) || name[0] == U'_' || wide(name[0]))) return false;
  for (char32_t c : name.substr(1))
    if (!is_word_char(c) && c != U'.' && !wide(c)) return false;
  return true;
}

// The characters that may not stand right before an unquoted sheet or a name.
bool joins_before(char32_t c) { return is_word_char(c) || c == U'.' || c == U'\'' || c == U']' || wide(c); }

std::u32string trim_quotes(std::u32string_view s) {
  // White space goes first, then the apostrophes, since Excel allows none at either end of a sheet
  // name.
  s = trim(s);
  while (!s.empty() && s.front() == U'\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == U'\'') s.remove_suffix(1);
  return std::u32string(s);
}

std::u32string number_text(size_t n) {
  std::string s = std::to_string(n);
  return std::u32string(s.begin(), s.end());
}

// Unquoted references to renamed sheets ("Smith!A1"); `before` is the
// character in front of the chunk, if any.
void rename_unquoted(std::u32string& chunk, std::optional<char32_t> before, const SheetRenames& renames) {
  for (const auto& [old_name, new_name] : renames) {
    if (!simple_sheet(old_name)) continue;  // such a name only ever occurs quoted
    // The new name may need apostrophes even though the old one did not.
    std::u32string quoted = quote_sheet(new_name);
    for (size_t at = chunk.find(old_name); at != chunk.npos; at = chunk.find(old_name, at)) {
      size_t end = at + old_name.size();
      // At the start of the chunk the character in front comes from the formula itself; a "]"
      // there means the sheet belongs to another workbook.
      std::optional<char32_t> prev = at > 0 ? std::optional(chunk[at - 1]) : before;
      // The "!" marks a sheet reference, and the character in front must not extend the name:
      // renaming "Smith" leaves "GoldSmith!A1" alone.
      if (end < chunk.size() && chunk[end] == U'!' && !(prev && joins_before(*prev))) {
        chunk.replace(at, old_name.size(), quoted);
        // Stepping past the inserted name keeps this loop from matching inside it: "Smith!A1"
        // becomes "'Mary Lee'!A1" and the search goes on at 10.
        at += quoted.size();
      } else {
        ++at;
      }
    }
  }
}

// The pattern of renamed defined names, built once per set of old names and
// shared by every file thread; the cache is small and starts afresh when full.
std::shared_ptr<const Regex> names_pattern(const NameRenames& names) {
  static std::mutex lock;
  static std::map<std::vector<std::u32string>, std::shared_ptr<const Regex>> cache;
  // The old names alone form the key, because the pattern does not depend on the new ones.
  std::vector<std::u32string> keys;
  for (const auto& [old_name, _] : names) keys.push_back(old_name);
  // The lock is held while the pattern is compiled, so two threads with the same names do not both
  // build it.
  std::lock_guard guard(lock);
  if (auto hit = cache.find(keys); hit != cache.end()) return hit->second;
  std::vector<std::u32string> longest_first = keys;
  // PCRE2 tries alternatives from left to right, so a longer name comes before a shorter one that
  // begins it.
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::u32string pattern = U"(?<![\\w.'\\]\\\\])(?:";
  for (size_t k = 0; k < longest_first.size(); ++k) {
    if (k) pattern += U'|';
    pattern += Regex::escape(longest_first[k]);
  }
  // A following "!" means a sheet of that name, and a word character or dot means a longer name;
  // neither is a match.
  pattern += U")(?![\\w.!])";
  // Patterns still in use outlive the clearing, because their callers hold a shared pointer.
  if (cache.size() >= 64) cache.clear();
  auto rx = std::make_shared<const Regex>(pattern, PCRE2_CASELESS);
  cache.emplace(std::move(keys), rx);
  return rx;
}

void rename_names(std::u32string& chunk, bool has_before, const NameRenames& names) {
  auto rx = names_pattern(names);
  std::u32string out;
  size_t last = 0;
  Match m;
  for (size_t at = 0; at <= chunk.size() && rx->search(chunk, at, m);) {
    if (m.end() == m.start()) {  // names are never empty; step on regardless
      at = m.end() + 1;
      continue;
    }
    // The pattern ignores case, so the match is folded to find its entry; the keys of `names` must
    // therefore be case-folded.
    auto hit = names.find(casefold(m.str(chunk)));
    // With has_before set, the first character is borrowed context. A match that includes it is
    // not renamed, which also lets the caller remove exactly one character afterwards.
    if (m.start() >= (has_before ? 1u : 0u) && hit != names.end()) {
      out.append(chunk, last, m.start() - last);
      out += hit->second;
      last = m.end();
    }
    at = m.end();
  }
  // Matches are not empty, so last stays 0 only when nothing was replaced, and the chunk is left
  // untouched.
  if (last == 0) return;
  out.append(chunk, last);
  chunk = std::move(out);
}

// Plain formula text between literals, quoted names and bracket groups.
std::u32string rename_plain(std::u32string_view f, size_t start, size_t end, const SheetRenames& renames,
                            const NameRenames& names) {
  // Taken from the formula as written, not from the output, so earlier renames do not affect what
  // counts as a boundary.
  std::optional<char32_t> before = start > 0 ? std::optional(f[start - 1]) : std::nullopt;
  std::u32string chunk(f.substr(start, end - start));
  if (!renames.empty()) rename_unquoted(chunk, before, renames);
  if (!names.empty()) {
    // The pattern looks one character back, so it sees the piece before.
    if (before) chunk.insert(chunk.begin(), *before);
    rename_names(chunk, before.has_value(), names);
    if (before) chunk.erase(chunk.begin());
  }
  return chunk;
}

// The table name written right before a bracket group, case-folded.
std::optional<std::u32string> table_key_before(std::u32string_view f, size_t i) {
  // Walks back over the run of name characters before the bracket. In "SUM(Sales[Amount])" the
  // bracket is at 9, the run starts at 4 and the key is "sales".
  size_t k = i;
  size_t start_from = i;
  while (k > 0 && (is_word_char(f[k - 1]) || f[k - 1] == U'.' || f[k - 1] == U'\\')) {
    --k;
    if (f[k] == U'\\' && start_from == i) start_from = k;  // the last backslash bounds the run
  }
  size_t from = start_from == i ? k : start_from;
  // Leading digits are no part of the name: the run "3Sales" gives "sales". A run without an ASCII
  // letter, underscore or backslash gives no key.
  for (size_t p = from; p < i; ++p)
    if (ascii_letter(f[p]) || f[p] == U'_' || f[p] == U'\\') return casefold(f.substr(p, i - p));
  return std::nullopt;
}

// The end of a quoted run opened at f[i] by `quote`, where a doubled quote
// stands for one; npos when it never closes. `text` gets the unescaped inside.
size_t quoted_end(std::u32string_view f, size_t i, char32_t quote, std::u32string& text) {
  // `text` is appended to, so it should arrive empty, and it is filled even when the run never
  // closes. For "a""b" with its outer quotes, the answer is 5 and the text is a"b.
  for (size_t j = i + 1; j < f.size(); ++j) {
    if (f[j] != quote) {
      text += f[j];
      continue;
    }
    if (j + 1 < f.size() && f[j + 1] == quote) {
      text += quote;
      ++j;
      continue;
    }
    return j;
  }
  return f.npos;
}

// Reverses the unescaping of quoted_end; the outer quotes are the caller's to add.
std::u32string doubled(std::u32string_view text, char32_t quote) {
  std::u32string out;
  for (char32_t c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

// A quoted sheet name (or range of sheets) with its renamed sheets replaced;
// none when it stays as written.
std::optional<std::u32string> renamed_quoted_sheet(std::u32string_view name, const SheetRenames& renames) {
  if (!name.empty() && name[0] == U'[' && name.find(U']') != name.npos) return std::nullopt;  // another workbook
  // Starting with one piece makes an empty name a single empty piece, which ends as "nothing
  // renamed". "Jan:Mar" gives two pieces.
  std::vector<std::u32string> pieces(1);
  for (char32_t c : name) {
    if (c == U':') pieces.emplace_back();
    else pieces.back() += c;
  }
  bool any = false;
  for (std::u32string& piece : pieces) {
    if (piece.empty()) continue;
    auto hit = std::find_if(renames.begin(), renames.end(), [&](const auto& r) { return r.first == piece; });
    if (hit == renames.end()) return std::nullopt;
    piece = hit->second;
    any = true;
  }
  if (!any) return std::nullopt;
  std::u32string joined;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k) joined += U':';
    joined += pieces[k];
  }
  // One pair of apostrophes encloses the whole range, not each sheet in it.
  return U"'" + doubled(joined, U'\'') + U"'";
}

// The length of a linked workbook's index ("[1]") opening `text`; 0 when it
// opens with none.
size_t book_index_length(std::u32string_view text) {
  if (text.size() < 3 || text[0] != U'[') return 0;
  size_t k = 1;
  while (k < text.size() && text[k] >= U'0' && text[k] <= U'9') ++k;
  // At least one digit is required: "[1]" gives 3, while "[]" and "[Amount]" give 0.
  return k > 1 && k < text.size() && text[k] == U']' ? k + 1 : 0;
}

// The sheets of a linked workbook ("Sheet" or "First:Last") as they are named
// now; none when every one stays as written.
std::optional<std::u32string> renamed_external_sheets(std::u32string_view names, const LiteralFn& literal) {
  std::u32string out;
  bool any = false;
  size_t start = 0;
  while (start <= names.size()) {
    size_t colon = names.find(U':', start);
    size_t end = colon == names.npos ? names.size() : colon;
    std::u32string_view piece = names.substr(start, end - start);
    // An empty piece is not passed to external_sheet_name, which would turn a changed empty name
    // into a made-up sheet name.
    std::u32string now = piece.empty() ? std::u32string() : external_sheet_name(piece, literal);
    // Each sheet is decided by itself, so in "Smith:Total" the first can change while the second
    // is copied.
    any |= now != piece;
    out += now;
    if (colon == names.npos) break;
    out += U':';
    start = colon + 1;
  }
  if (!any) return std::nullopt;
  return out;
}

bool struct_special(char32_t c) {
  static constexpr std::u32string_view SPECIAL = U"\t\n\r,:.[]#'\"{}$^&*+=->< \\/@!()%?`;~";
  // A space by itself calls for no second pair of brackets: Sales[Unit Price] is valid.
  return c != U' ' && SPECIAL.find(c) != SPECIAL.npos;
}

std::u32string rewrite_struct_at(std::u32string_view tok, const ColumnRenames& columns,
                                 const std::optional<std::u32string>& table, bool top, int depth) {
  // bracket_end answers the end of the text for a group that never closes, so the last character
  // has to be checked; such a group is returned as written.
  if (tok.size() < 2 || tok.back() != U']' || depth > STRUCT_DEPTH_MAX) return std::u32string(tok);
  std::u32string_view inside = tok.substr(1, tok.size() - 2);
  bool nested = false;
  // An apostrophe escapes the character after it, so a bracket inside a column name does not count
  // as nesting.
  for (size_t k = 0; k < inside.size() && !nested; ++k) {
    if (inside[k] == U'\'') ++k;
    else nested = inside[k] == U'[';
  }
  if (nested) {
    std::u32string out = U"[";
    for (size_t k = 0; k < inside.size();) {
      if (inside[k] == U'\'') {
        out += inside.substr(k, 2);
        k += 2;
      } else if (inside[k] == U'[') {
        // Inner groups belong to the same table, so its key is handed down. They are not top
        // groups: the outer brackets already serve as the second pair. Commas, colons and spaces
        // between them are copied.
        size_t e = bracket_end(inside, k);
        out += rewrite_struct_at(inside.substr(k, e - k), columns, table, false, depth + 1);
        k = e;
      } else {
        out += inside[k++];
      }
    }
    return out + U"]";
  }
  // "[@Amount]" means the column in the formula's own row; the sign is set aside for the lookup
  // and put back at the end.
  bool this_row = !inside.empty() && inside[0] == U'@';
  std::u32string_view spec = inside.substr(this_row ? 1 : 0);
  // "#" opens an item such as "#Headers", which is a keyword and not a column.
  if (spec.empty() || spec[0] == U'#') return std::u32string(tok);
  std::u32string name;
  for (size_t k = 0; k < spec.size(); ++k) {
    // Drops the escaping apostrophes, since the lookup keys are built from plain column names:
    // "Item '#" is looked up as "item #".
    if (spec[k] == U'\'' && k + 1 < spec.size()) ++k;
    name += spec[k];
  }
  std::u32string key = casefold(name);

  // The table's own columns are consulted first. The rename kept for any table serves only when
  // the table is absent, unknown or has no such column.
  const std::u32string* new_name = nullptr;
  auto known = table ? columns.table_columns.find(*table) : columns.table_columns.end();
  if (known != columns.table_columns.end() && known->second.count(key)) {
    // A column of a known table never takes another table's rename.
    if (auto hit = columns.in_table.find({*table, key}); hit != columns.in_table.end()) new_name = &hit->second;
  } else if (auto hit = columns.any_table.find(key); hit != columns.any_table.end()) {
    new_name = &hit->second;
  }
  if (!new_name) return std::u32string(tok);

  std::u32string escaped;
  bool special = false;
  for (char32_t c : *new_name) {
    // Only these four characters take an apostrophe; the wider set in struct_special decides on
    // the second pair of brackets.
    if (c == U'[' || c == U']' || c == U'#' || c == U'\'') escaped += U'\'';
    escaped += c;
    special |= struct_special(c);
  }
  std::u32string at = this_row ? U"@" : U"";
  // With the new name "Net, EUR", "[@Amount]" becomes "[@[Net, EUR]]", while the same column
  // inside an outer group becomes "[Net, EUR]".
  if (top && special) return U"[" + at + U"[" + escaped + U"]]";
  return U"[" + at + escaped + U"]";
}

}  // namespace

void ColumnRenames::add(const std::vector<std::u32string>& table_keys, std::u32string_view old_name,
                        const std::u32string& new_name) {
  // Only the column name is folded here; the table keys must arrive folded, as table_key_before
  // produces them.
  std::u32string key = casefold(old_name);
  for (const std::u32string& table : table_keys) in_table[{table, key}] = new_name;
  any_table.emplace(key, new_name);  // the first column of that name keeps it
}

std::u32string quote_sheet(std::u32string_view name) {
  // "Smith" stays bare, "Q1" is quoted because it reads as a cell, and "O'Neil" becomes
  // "'O''Neil'".
  if (simple_sheet(name) && !cellish(name)) return std::u32string(name);
  return U"'" + doubled(name, U'\'') + U"'";
}

// `taken` must hold lower-case names, and the caller has to add the result itself before asking
// for the next name.
std::u32string clean_sheet_name(std::u32string_view name, const std::set<std::u32string>& taken) {
  static constexpr std::u32string_view BAD = U"[]:*?/\\";
  std::u32string s(name);
  for (char32_t& c : s)
    if (BAD.find(c) != BAD.npos) c = U' ';
  std::u32string clean = trim_quotes(s);
  if (clean.empty()) clean = U"Sheet";
  if (clean.size() > SHEET_NAME_MAX) clean.resize(SHEET_NAME_MAX);
  std::u32string result = clean;
  for (size_t n = 2; taken.count(to_lower(result)); ++n) {
    std::u32string suffix = U" (" + number_text(n) + U")";
    // The base is shortened to make room for the number: a name of 31 characters keeps its first
    // 27 before " (2)". The min keeps the unsigned subtraction from wrapping.
    result = clean.substr(0, SHEET_NAME_MAX - std::min(suffix.size(), SHEET_NAME_MAX)) + suffix;
  }
  return result;
}

std::u32string clean_xl_name(std::u32string_view new_name, std::u32string_view old_name,
                             const std::set<std::u32string>& taken) {
  std::u32string clean(new_name);
  for (char32_t& c : clean)
    if (!is_word_char(c) && c != U'.') c = U'_';
  // A defined name may not start with a digit or a dot: "2024 Smith" has become "2024_Smith" and
  // now turns into "N2024_Smith".
  if (clean.empty() || !(is_letter(clean[0]) || clean[0] == U'_' || clean[0] == U'\\')) clean.insert(0, U"N");
  // A name that reads as a cell is not allowed either: "ABC123" becomes "ABC123_", and a lone "R"
  // or "C" gets the underscore too.
  if (letters_then_digits(clean) || r1c1(clean, false)) clean += U'_';
  if (clean.size() > XL_NAME_MAX) clean.resize(XL_NAME_MAX);
  std::u32string old_key = casefold(old_name);
  std::u32string result = clean;
  for (size_t k = 2;; ++k) {
    std::u32string key = casefold(result);
    // A result that differs from the old name at most in case is accepted although `taken` may
    // list it, since that entry is the name being replaced.
    if (!taken.count(key) || key == old_key) break;
    // The number replaces the end of a long name: a name past 255
    // characters would make the workbook unreadable.
    std::u32string suffix = number_text(k);
    result = clean.substr(0, XL_NAME_MAX - suffix.size()) + suffix;
  }
  return result;
}

// Answers one entry per column in the given order, empty where the name stays, and fills `out` for
// the formulas.
std::vector<std::optional<std::u32string>> table_column_renames(const std::vector<TableColumn>& columns,
                                                                const NameRenames& names, const LiteralFn& literal,
                                                                ColumnRenames& out) {
  // A table may be listed under its new name while the formulas still use the old one, so its key
  // is turned back to what table_key_before will read.
  std::map<std::u32string, std::u32string> old_of_new;  // case-folded new table name -> its old key
  for (const auto& [old_key, new_name] : names) old_of_new.emplace(casefold(new_name), old_key);
  std::vector<std::optional<std::u32string>> result;
  for (const TableColumn& column : columns) {
    std::vector<std::u32string> keys;
    for (const std::u32string& table_name : column.table_names) {
      if (table_name.empty()) continue;
      std::u32string key = casefold(table_name);
      if (auto hit = old_of_new.find(key); hit != old_of_new.end()) key = hit->second;
      keys.push_back(std::move(key));
    }
    // Unchanged columns are recorded too; rewrite_struct_at needs them to refuse another table's
    // rename.
    for (const std::u32string& key : keys) out.table_columns[key].insert(casefold(column.name));
    // The header cell's text wins when there is one, so that the column and its header agree;
    // otherwise the name goes through `literal`.
    std::u32string new_name = column.header_text ? *column.header_text : literal(column.name);
    if (new_name.empty() || new_name == column.name) {
      result.emplace_back();
      continue;
    }
    out.add(keys, column.name, new_name);
    result.emplace_back(std::move(new_name));
  }
  return result;
}

// Answers the index just past the bracket that closes f[i], which must be "[": 15 for
// "[[#All],[Cost]]+1". Without a closing bracket it is the length of the text.
size_t bracket_end(std::u32string_view f, size_t i) {
  int depth = 0;
  for (size_t k = i; k < f.size(); ++k) {
    char32_t c = f[k];
    if (c == U'\'' && depth > 0) {
      ++k;
    } else if (c == U'[') {
      ++depth;
    } else if (c == U']') {
      if (--depth == 0) return k + 1;
    }
  }
  return f.size();
}

std::u32string rewrite_struct(std::u32string_view group, const ColumnRenames& columns,
                              const std::optional<std::u32string>& table, bool top) {
  return rewrite_struct_at(group, columns, table, top, 0);
}

std::u32string external_sheet_name(std::u32string_view name, const LiteralFn& literal) {
  std::u32string now = literal(name);
  // An unchanged name is returned without cleaning. No taken names are passed, so the result
  // depends on the name and `literal` alone.
  return now == name ? now : clean_sheet_name(now, {});
}

std::u32string rewrite_formula(std::u32string_view f, const LiteralFn& literal, const SheetRenames& renames,
                               const NameRenames& names, const ColumnRenames& columns) {
  std::u32string out;
  out.reserve(f.size());
  size_t plain = 0;  // where the pending plain text starts
  // Each token first flushes the text pending before it, then writes itself and moves `plain` and
  // i to its end, so every stretch of the formula is handled once and in order.
  auto flush = [&](size_t end) {
    if (end > plain) out += rename_plain(f, plain, end, renames, names);
  };
  for (size_t i = 0; i < f.size();) {
    char32_t c = f[i];
    if (c == U'[') {
      size_t e = bracket_end(f, i);
      flush(i);
      std::u32string_view group = f.substr(i, e - i);
      // A bracketed number may also be a table column, as in Sales[2024]. Without a "!" after the
      // following name it is treated as a column group below.
      if (book_index_length(group) == group.size()) {
        // A linked workbook's sheet, quoted or not, before its "!".
        std::u32string name;
        size_t after = e;
        if (e < f.size() && f[e] == U'\'') {
          size_t close = quoted_end(f, e, U'\'', name);
          after = close == f.npos ? f.npos : close + 1;
        } else {
          while (after < f.size() && (is_word_char(f[after]) || f[after] == U'.')) name += f[after++];
        }
        std::optional<std::u32string> renamed;
        if (after != f.npos && after < f.size() && f[after] == U'!') renamed = renamed_external_sheets(name, literal);
        if (renamed) {
          // The index belongs inside the apostrophes: if "Smith" becomes "Mary Lee", "[1]Smith!A1"
          // is written as "'[1]Mary Lee'!A1".
          bool quoted = f[e] == U'\'' || quote_sheet(*renamed).front() == U'\'';
          out += quoted ? U"'" + std::u32string(group) + doubled(*renamed, U'\'') + U"'" : std::u32string(group) + *renamed;
          plain = i = after;
          continue;
        }
      }
      // The table name is read from the formula as written, because the column keys use the old
      // table names.
      out += columns.empty() ? std::u32string(group) : rewrite_struct(group, columns, table_key_before(f, i));
      plain = i = e;
    } else if (c == U'"') {
      flush(i);
      std::u32string text;
      size_t close = quoted_end(f, i, U'"', text);
      // `literal` sees the text with its quotes unescaped, and they are doubled again on the way
      // out.
      out += U"\"" + doubled(literal(text), U'"') + U"\"";
      plain = i = close == f.npos ? f.size() : close + 1;
    } else if (c == U'\'') {
      flush(i);
      std::u32string name;
      size_t close = quoted_end(f, i, U'\'', name);
      size_t e = close == f.npos ? f.size() : close + 1;
      std::optional<std::u32string> renamed;
      // A leading index such as "[1]" names a linked workbook, so its sheets go through `literal`
      // and not through this workbook's renames.
      if (size_t book = book_index_length(name); book && close != f.npos) {
        if (auto sheets = renamed_external_sheets(std::u32string_view(name).substr(book), literal))
          renamed = U"'" + doubled(name.substr(0, book) + *sheets, U'\'') + U"'";
      } else if (!renames.empty() && close != f.npos) {
        renamed = renamed_quoted_sheet(name, renames);
      }
      out += renamed ? *renamed : std::u32string(f.substr(i, e - i));
      plain = i = e;
    } else {
      ++i;
    }
  }
  // Writes what follows the last token, or the whole formula when it held none.
  flush(f.size());
  return out;
}

}  // namespace tw::office
