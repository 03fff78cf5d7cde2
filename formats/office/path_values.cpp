// Cutting a value into its paths' components and writing it back.
#include "formats/office/path_values.h"

#include <algorithm>
#include <set>

#include "core/regex.h"
#include "core/text.h"

namespace tw::office {
namespace {

// Finds file-system paths in a value, cuts them into components and separators, and puts the value
// together again after changes. The PathValue constructor does the cutting and gives each piece
// that is not a separator a line in text_, which detection reads. rebuild takes changes in text_
// offsets, sorts them to their lines and writes untouched pieces from their raw form. text_ and
// orig_ must stay equal in length, because the same offsets index both.
const Regex& path_rx() {
  static const Regex rx(
      U"(?<!\\w)file:[^\"<>|\\r\\n;]++"
      U"|(?<!\\w)[A-Za-z]:[\\\\/][^\"<>|*?\\r\\n;]*+"
      U"|(?<![\\w\\\\])\\\\\\\\[^/\\\\\\s\"<>|]++[\\\\/][^\"<>|*?\\r\\n;]*+"
      U"|(?<![\\w.:/])(?:~|/Users|/home|/Volumes|/mnt|/media|/private)/[^\"<>|*?\\r\\n;]*+");
  return rx;
}

const Regex& pct_rx() {
  static const Regex rx(U"%[0-9A-Fa-f]{2}");
  return rx;
}

bool home_dir(std::u32string_view lower) {
  return lower == U"documents and settings" || lower == U"home" || lower == U"users";
}

int hex(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Percent escapes decoded as UTF-8 bytes; a bad sequence reads as U+FFFD,
// and a "%" without two hexadecimal digits stays as it is.
std::u32string pct_decode(std::u32string_view s) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes are gathered first and decoded together at the end, because one character may span
    // several escapes: "%C3%A9" becomes "é".
    if (s[i] == U'%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
      continue;
    }
    append_utf8(bytes, s[i]);
  }
  return from_utf8(bytes);
}

std::u32string pct_encode(std::u32string_view s) {
  // Slash, backslash and "%" are missing here on purpose of the format: a slash in a replacement
  // becomes "%2F" and cannot split the component, and a blank becomes "%20".
  static const std::u32string_view KEEP = U"!$&'()*+,=:@-._~";
  std::u32string out;
  for (char32_t c : s) {
    bool plain = c < 0x80 && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                              KEEP.find(c) != std::u32string_view::npos);
    if (plain) {
      out += c;
      continue;
    }
    std::string b;
    append_utf8(b, c);
    static const char* HEX = "0123456789ABCDEF";
    for (unsigned char x : b) {
      out += U'%';
      out += static_cast<char32_t>(HEX[x >> 4]);
      out += static_cast<char32_t>(HEX[x & 15]);
    }
  }
  return out;
}

bool is_sep(char32_t c) { return c == U'/' || c == U'\\'; }

}  // namespace

bool generic_user(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {
      U"all users", U"default user", U"root",    U"user",     U"admin",    U"guest",     U"owner",
      U"public",    U"runner",       U"shared",  U"appdata",  U"default",  U"desktop",   U"library",
      U"onedrive",  U"documents",    U"administrator"};
  return W.count(lower) > 0;
}

std::optional<std::u32string> account_login(std::u32string_view account) {
  std::u32string_view v = trim(account);
  if (v.empty() || v.find(U'@') != std::u32string_view::npos) return std::nullopt;
  // "CORP\jdoe" gives "jdoe"; a value ending in a backslash leaves nothing and is refused by the
  // length test below.
  size_t slash = v.rfind(U'\\');
  if (slash != std::u32string_view::npos) v.remove_prefix(slash + 1);
  if (v.size() < 2 || generic_user(to_lower(v))) return std::nullopt;
  return std::u32string(v);
}

bool holds_path(std::u32string_view value) { return path_rx().contains(value); }

PathValue::PathValue(std::u32string_view value) : value_(value) {
  auto literal = [&](std::u32string_view s) {
    if (!s.empty()) pieces_.push_back({Piece::Kind::lit, std::u32string(s), std::u32string(s)});
  };
  size_t at = 0;
  for (const Match& m : path_rx().find_all(value)) {
    literal(value.substr(at, m.start() - at));
    std::u32string_view path = value.substr(m.start(), m.end() - m.start());
    // Decided once for the whole path: a single escape anywhere marks all its components as
    // encoded, and changed ones are then escaped on writing.
    bool encoded = to_lower(path.substr(0, 5)) == U"file:" || pct_rx().contains(path);
    size_t first_comp = pieces_.size();
    for (size_t i = 0; i < path.size();) {
      size_t j = i;
      bool sep = is_sep(path[i]);
      while (j < path.size() && is_sep(path[j]) == sep) ++j;
      std::u32string raw(path.substr(i, j - i));
      if (sep) {
        pieces_.push_back({Piece::Kind::sep, raw, raw});
      } else {
        std::u32string dec = encoded ? pct_decode(raw) : raw;
        pieces_.push_back({Piece::Kind::comp, raw, dec, encoded});
      }
      i = j;
    }
    // A login is the folder right under a home folder, in the same path.
    std::optional<size_t> prev;
    // prev is the component before this one, with separators skipped. In "C:\Users\jdoe\cv" the
    // folder "jdoe" follows "Users" and is recorded; "Public" in its place would not be.
    for (size_t k = first_comp; k < pieces_.size(); ++k) {
      if (pieces_[k].kind != Piece::Kind::comp) continue;
      std::u32string low = to_lower(pieces_[k].decoded);
      if (prev && home_dir(to_lower(pieces_[*prev].decoded)) && !generic_user(low) && pieces_[k].decoded.size() >= 2)
        users_.push_back(k);
      prev = k;
    }
    at = m.end();
  }
  literal(value.substr(at));
  for (size_t k = 0; k < pieces_.size(); ++k) {
    if (pieces_[k].kind == Piece::Kind::sep) continue;
    if (!lines_.empty()) {
      text_ += U'\n';
      orig_ += U'\n';
    }
    // A decoded "%0A" would break the one-line-per-piece rule, so it becomes a blank. Both this
    // and the underscore change swap one character for one, which keeps the offsets aligned.
    std::u32string line = pieces_[k].decoded;
    for (char32_t& c : line)
      if (c == U'\n') c = U' ';
    size_t start = text_.size();
    orig_ += line;
    for (char32_t& c : line)
      if (c == U'_') c = U' ';
    text_ += line;
    lines_.push_back({k, start, text_.size()});
  }
}

std::vector<PathValue::UserSpan> PathValue::user_spans() const {
  std::vector<UserSpan> out;
  for (const Line& l : lines_)
    for (size_t u : users_)
      if (l.piece == u) out.push_back({l.start, l.end, pieces_[u].decoded});
  return out;
}

std::optional<std::u32string> PathValue::rebuild(const std::vector<Rep>& reps) const {
  std::vector<std::vector<Rep>> per_line(lines_.size());
  for (const Rep& r : reps) {
    auto inside = std::find_if(lines_.begin(), lines_.end(),
                               [&](const Line& l) { return l.start <= r.start && r.end <= l.end; });
    // A change across a separator cannot be written into one component.
    if (inside == lines_.end()) return std::nullopt;
    Rep local = r;
    local.start -= inside->start;
    local.end -= inside->start;
    per_line[static_cast<size_t>(inside - lines_.begin())].push_back(std::move(local));
  }
  std::u32string out;
  size_t li = 0;
  for (size_t k = 0; k < pieces_.size(); ++k) {
    const Piece& p = pieces_[k];
    if (p.kind == Piece::Kind::sep) {
      out += p.raw;
      continue;
    }
    const Line& l = lines_[li];
    // lines_ was filled in piece order without separators, so li moves on once for each other
    // piece, changed or not.
    const std::vector<Rep>& mine = per_line[li++];
    if (mine.empty()) {
      out += p.raw;
      continue;
    }
    // Text around a change comes from orig_, which still has its underscores: replacing 0 to 7 of
    // "jan_doe_cv" with "X" gives "X_cv".
    std::u32string line = std::u32string(std::u32string_view(orig_).substr(l.start, l.end - l.start));
    std::u32string now;
    size_t at = 0;
    std::vector<Rep> sorted = mine;
    std::sort(sorted.begin(), sorted.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
    for (const Rep& r : sorted) {
      // Overlapping changes make the whole rebuild fail; changes that only touch are accepted.
      if (r.start < at) return std::nullopt;
      now += line.substr(at, r.start - at);
      now += r.replacement;
      at = r.end;
    }
    now += line.substr(at);
    // A change that leaves the component as it was keeps the raw spelling, including the letter
    // case of its escapes.
    if (p.kind == Piece::Kind::comp && now == p.decoded) out += p.raw;
    else if (p.kind == Piece::Kind::comp && p.encoded) out += pct_encode(now);
    else out += now;
  }
  return out;
}

}  // namespace tw::office
