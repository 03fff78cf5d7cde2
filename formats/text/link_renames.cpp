// Segment renaming inside links and the link pass over a file's fields.
#include "formats/text/link_renames.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/decoding.h"

namespace tw::detail {
namespace {

// Turns the path segments of links that name renamed files into edits. _link_fixups decodes each
// field that has links and hands every link range to _rename_segments, which drops foreign
// schemes, cuts the path into segments and looks each one up through new_name. The edits it
// returns are in positions of the decoded value, and they take the place of edits in the field's
// result that they overlap.
bool blank(char32_t c) { return c == ' ' || c == '\t'; }


// True when the link starts with a scheme other than "file:" (a letter, one
// or more letters, digits, "+", "." or "-", and a colon; a drive letter is
// no scheme).
bool foreign_scheme(std::u32string_view link) {
  if (link.empty() || !ascii_letter(link[0])) return false;
  size_t i = 1;
  while (i < link.size() && (ascii_letter(link[i]) || (link[i] >= '0' && link[i] <= '9') || link[i] == '+' ||
                             link[i] == '.' || link[i] == '-'))
    ++i;
  // "C:/docs" stops at i = 1 and so counts as a path, while "mailto:x" stops at i = 6 on the colon
  // and is foreign.
  if (i < 2 || i >= link.size() || link[i] != ':') return false;
  std::u32string scheme(link.substr(0, i));
  for (char32_t& c : scheme) c = c >= 'A' && c <= 'Z' ? c + 32 : c;
  return scheme != U"file";
}

// The name is composed first because the map's keys are. Null stands both for an unknown name and
// for one with two new names; otherwise the pointer leads into the map and lives only as long as
// it.
const std::u32string* new_name(const Renames& renames, std::u32string_view name) {
  auto it = renames.find(nfc(name));
  if (it == renames.end() || !it->second) return nullptr;
  return &*it->second;
}

bool ends_with(std::u32string_view s, std::u32string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The length of `seg` without a trailing image-set descriptor (blanks, a
// number with optional decimals, then "w" or "x"), or npos when there is none.
size_t without_descriptor(std::u32string_view seg) {
  static const Regex descriptor(U"[ \\t]+[0-9]+(?:\\.[0-9]+)?[wx]\\z");
  Match m;
  if (!descriptor.search(seg, m) || m.start() == 0) return std::u32string_view::npos;
  return m.start();
}

}  // namespace

std::vector<Edit> _rename_segments(std::u32string_view full, size_t a, size_t b, const Renames& renames, bool wiki) {
  std::vector<Edit> out;
  if (renames.empty() || a >= b || b > full.size()) return out;
  size_t start = a;
  while (start < b && blank(full[start])) ++start;
  if (foreign_scheme(full.substr(start, b - start))) return out;
  // The path ends at a query or fragment: in "notes.md#intro" only "notes.md" is looked up.
  size_t end = start;
  while (end < b && full[end] != '?' && full[end] != '#') ++end;
  // Outside wiki links a comma also divides, so the candidates of an image set such as "a.png 1x,
  // b.png 2x" are looked up one by one.
  auto separator = [wiki](char32_t c) { return c == '/' || c == '\\' || (!wiki && c == ','); };
  for (size_t i = start; i < end;) {
    if (separator(full[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < end && !separator(full[j])) ++j;
    size_t s = i, e = j;
    i = j;
    while (s < e && blank(full[s])) ++s;
    while (e > s && blank(full[e - 1])) --e;
    std::u32string_view seg = full.substr(s, e - s);
    if (seg.empty() || seg == U"." || seg == U"..") continue;
    const std::u32string* to = new_name(renames, seg);
    std::u32string stand_in;
    size_t looked = seg.size();
    if (to) {
      stand_in = *to;
    } else if (wiki) {
      // With "notes.md" renamed to "file1.md", the wiki target "notes" becomes "file1". A new name
      // that lost the extension is passed over, since the link could not imply it.
      for (std::u32string_view ext : {U".md", U".markdown", U".txt", U".canvas", U".pdf"}) {
        const std::u32string* named = new_name(renames, std::u32string(seg) + std::u32string(ext));
        if (!named || !ends_with(*named, ext)) continue;
        stand_in = named->substr(0, named->size() - ext.size());
        to = named;
        break;
      }
    } else if (size_t cut = without_descriptor(seg); cut != std::u32string_view::npos) {
      // For "photo.png 2x" the cut is 9, so the edit covers the file name and leaves " 2x"
      // standing.
      if ((to = new_name(renames, seg.substr(0, cut)))) stand_in = *to, looked = cut;
    }
    if (!to || stand_in == seg.substr(0, looked)) continue;
    out.push_back({s, s + looked, stand_in, "PERSON"});
  }
  return out;
}

void _link_fixups(std::vector<Field>& fields, const FieldEngine& engine) {
  if (!engine.renames || engine.renames->empty()) return;
  for (Field& f : fields) {
    if (!f.links || f.links->empty()) continue;
    std::u32string full = f.dec();
    for (const LinkRange& link : *f.links) {
      std::vector<Edit> renamed = _rename_segments(full, link.start, link.end, *engine.renames, link.kind == "wiki");
      if (renamed.empty()) continue;
      // Old edits go before the new ones are added, or the new ones would remove themselves.
      // Ranges are half-open, so edits that merely touch stay.
      std::erase_if(f.result, [&](const Edit& e) {
        return std::any_of(renamed.begin(), renamed.end(),
                           [&](const Edit& r) { return e.start < r.end && r.start < e.end; });
      });
      f.result.insert(f.result.end(), renamed.begin(), renamed.end());
    }
  }
}

}  // namespace tw::detail
