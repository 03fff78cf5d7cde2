// Splitting rules shared by every table reader and the reader of the
// sectioned generated table files.
#include "core/tables/table.h"

#include <stdexcept>

namespace tw {

namespace {
// Supplies the splitting primitives and, on top of them, three readers: bar-separated entries,
// blank-separated words, and sections opened by "@" lines. Section text passes from read_sections
// to section_lists, which picks the sections of one name and splits their bodies, and then to
// section_list, which insists on exactly one. Malformed tables throw std::runtime_error, so a bad
// table stops its reader instead of yielding partial data.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

WordList split_words(std::string_view text) {
  WordList out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ws(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_ws(text[j])) ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". A
// carriage return stays in its line.
WordList split_lines(std::string_view text) {
  WordList out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// Line breaks are dropped without a space in their place, so an entry may run across lines. Empty
// entries vanish: "a | | b" gives "a" and "b".
WordList split_bars(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') joined += c;
  WordList out;
  std::string_view rest = joined;
  while (true) {
    std::size_t bar = rest.find('|');
    std::string_view part = trim_blanks(rest.substr(0, bar));
    if (!part.empty()) out.emplace_back(part);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return out;
}

WordSet to_set(const WordList& words) { return WordSet(words.begin(), words.end()); }

// The result points into the given lists, so it lasts only while they live and are not changed;
// the first of several equal keys wins.
const WordList* find_list(const NamedLists& lists, std::string_view key) {
  for (const auto& [k, v] : lists)
    if (k == key) return &v;
  return nullptr;
}

namespace {
// Splits a logical line "KEY: rest" at its first colon.
std::pair<std::string, std::string> key_and_rest(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) throw std::runtime_error("table line lacks its key");
  return {std::string(trim_blanks(line.substr(0, colon))), std::string(line.substr(colon + 1))};
}
}  // namespace

// A line ending in a bar continues on the next one: "k: a|" followed by "b" is joined to "k: a|b"
// and read as key "k" with "a" and "b".
NamedLists read_bar_lines(std::string_view text) {
  NamedLists out;
  std::string logical;
  for (const std::string& line : split_lines(text)) {
    std::string_view t = trim_blanks(line);
    if (t.empty()) continue;
    logical += t;
    if (t.back() == '|') continue;
    auto [key, rest] = key_and_rest(logical);
    out.emplace_back(key, split_bars(rest));
    logical.clear();
  }
  // Text that ends on a bar still has a pending entry, which is stored here.
  if (!logical.empty()) {
    auto [key, rest] = key_and_rest(logical);
    out.emplace_back(key, split_bars(rest));
  }
  return out;
}

NamedLists read_word_lines(std::string_view text) {
  NamedLists out;
  for (const std::string& line : split_lines(text)) {
    if (trim_blanks(line).empty()) continue;
    // Leading blanks mark a continuation, whose words go to the latest key; a key line must
    // therefore start in the first column.
    if (line[0] == ' ' || line[0] == '\t') {
      if (out.empty()) throw std::runtime_error("table continues a line it does not have");
      for (std::string& w : split_words(line)) out.back().second.push_back(std::move(w));
      continue;
    }
    auto [key, rest] = key_and_rest(line);
    out.emplace_back(key, split_words(rest));
  }
  return out;
}

std::vector<Section> read_sections(std::string_view text) {
  std::vector<Section> out;
  std::size_t nl = text.find('\n');
  if (text.empty() || text[0] != '#' || nl == std::string_view::npos)
    throw std::runtime_error("generated table lacks its generator line");
  std::size_t i = nl + 1;
  std::size_t body_start = 0;
  // Ends the section being read, dropping the one newline before the next header; does nothing
  // before the first header.
  auto close = [&](std::size_t end) {
    if (out.empty()) return;
    std::string_view body = text.substr(body_start, end - body_start);
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    out.back().body = body;
  };
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    if (!line.empty() && line[0] == '@') {
      close(i);
      std::string_view head = line.substr(1);
      std::size_t sp = head.find(' ');
      Section s;
      s.name = std::string(head.substr(0, sp));
      if (sp != std::string_view::npos) s.key = std::string(head.substr(sp + 1));
      out.push_back(std::move(s));
      // A header on the last line may lack a newline, making j + 1 exceed the size; the clamp
      // keeps the later substr from throwing and leaves an empty body.
      body_start = j + 1 <= text.size() ? j + 1 : text.size();
    } else if (out.empty() && !line.empty()) {
      throw std::runtime_error("generated table has text before its first section");
    }
    i = j + 1;
  }
  close(text.size());
  return out;
}

NamedLists section_lists(std::string_view text, std::string_view name, bool by_lines) {
  NamedLists out;
  for (const Section& s : read_sections(text))
    if (s.name == name) out.emplace_back(s.key, by_lines ? split_lines(s.body) : split_words(s.body));
  // Only an absent section throws; one that is present but empty yields an empty list.
  if (out.empty()) throw std::runtime_error("generated table lacks a section " + std::string(name));
  return out;
}

WordList section_list(std::string_view text, std::string_view name, bool by_lines) {
  NamedLists lists = section_lists(text, name, by_lines);
  if (lists.size() != 1) throw std::runtime_error("generated table repeats a section " + std::string(name));
  return std::move(lists.front().second);
}

}  // namespace tw
