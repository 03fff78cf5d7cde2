// Name fitting: sizes, cuts, sweeps over segments and the assembly of a name.
#include "run/name_fit.h"

#include <unistd.h>

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "run/text_views.h"

namespace tw {
namespace {

// Turns a name into its redacted form and keeps it within a byte limit. redact_name_part splits
// off the extension, works on the decoded text if the stem is percent-escaped, and gets its
// replacements from name_plan; assemble_name cuts the stem into ordinary and replaced segments,
// and fit_segments shortens those. Plan positions count code points of the stem, while limits
// count bytes from name_bytes, so the two must not be mixed. A saved plan fits only the stem that
// the same split_ext call yields, and reassemble_name relies on this when a tighter limit comes
// later.
constexpr size_t KEEP_BETWEEN = 12;
// Characters that would dangle in front of an ellipsis. Closing brackets are not among them, so
// "(draft)" keeps its last character.
const std::u32string TRIM_END = U"_.,;:-\u2013\u2014&+([{'\"";

bool trim_end_char(char32_t c) { return is_space(c) || TRIM_END.find(c) != std::u32string::npos; }

// Can consume the whole string, as with " - ", so fit_segments tests for an empty result before
// using it.
std::u32string strip_trailing(std::u32string s) {
  while (!s.empty() && trim_end_char(s.back())) s.pop_back();
  return s;
}

bool alnum(char32_t c) { return is_letter(c) || is_digit(c); }

std::u32string join(const Segments& segs) {
  std::u32string out;
  for (const auto& s : segs) out += s.first;
  return out;
}

// The longest prefix of at most `keep` bytes that ends at a cluster start.
std::u32string cut_clusters(std::u32string_view text, size_t keep) {
  std::vector<size_t> starts;  // candidate lengths, increasing
  for (size_t i = 1; i <= text.size(); ++i)
    if (i == text.size() || cluster_break(text[i])) starts.push_back(i);
  // Bisection spares a normalisation of every prefix. After the loop lo is the number of
  // candidates that fit, so starts[lo - 1] is the longest of them, and lo == 0 means that not even
  // the first cluster fits.
  size_t lo = 0, hi = starts.size();  // bisect for the last candidate that fits
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (name_bytes(text.substr(0, starts[mid])) <= keep) lo = mid + 1;
    else hi = mid;
  }
  return lo == 0 ? std::u32string() : std::u32string(text.substr(0, starts[lo - 1]));
}

// `cut` must be a prefix of `full`. If it ends inside a word, it goes back to the last blank,
// underscore or hyphen within 24 characters: "Quarterly rep" out of "Quarterly report" becomes
// "Quarterly". With no such separator in reach the word stays split.
std::u32string word_cut(std::u32string cut, std::u32string_view full) {
  if (cut.size() < full.size() && !cut.empty() && alnum(cut.back()) && alnum(full[cut.size()])) {
    for (size_t i = cut.size(); i-- > 1;) {
      if (cut.size() - i > 24) break;
      if (cut[i] == U' ' || cut[i] == U'_' || cut[i] == U'-') {
        cut.resize(i);
        break;
      }
    }
  }
  return strip_trailing(cut);
}

bool only_fill(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) {
    return c == U' ' || c == U'_' || c == U'-' || c == U'.' || c == U',' || c == U';' || c == U'\u2026';
  });
}

// Control characters and the characters Windows forbids in names. unescape gives up on a stem that
// decodes to one of them, so "a%2Fb" is handled as plain text and never turns into a path.
bool bad_name_char(char32_t c) {
  return c < 0x20 || c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
         c == U'>' || c == U'|';
}

int hexval(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// The strict percent-decoding of a stem, or none.
std::optional<std::u32string> unescape(std::u32string_view stem) {
  std::string bytes;
  bool any = false;
  for (size_t i = 0; i < stem.size(); ++i) {
    // Escapes are collected as bytes and decoded together at the end, because one letter may take
    // several: "%C3%A9" is the single letter "é". A "%" without two hex digits after it is copied
    // as it stands.
    if (stem[i] == U'%' && i + 2 < stem.size() && hexval(stem[i + 1]) >= 0 && hexval(stem[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexval(stem[i + 1]) * 16 + hexval(stem[i + 2])));
      i += 2;
      any = true;
    } else {
      bytes += to_utf8(stem.substr(i, 1));
    }
  }
  if (!any) return std::nullopt;
  std::u32string decoded = from_utf8(bytes);
  // A replacement character that the stem did not contain itself can only come from the decoding.
  if (decoded.find(U'\uFFFD') != std::u32string::npos && stem.find(U'\uFFFD') == std::u32string_view::npos)
    return std::nullopt;  // not valid UTF-8
  if (decoded == stem || is_blank(decoded)) return std::nullopt;
  if (std::any_of(decoded.begin(), decoded.end(), bad_name_char)) return std::nullopt;
  return decoded;
}

// Writes the new stem in the escaping habits of the old one. Blanks become "%20" if the old stem
// had that escape or had no literal blank, and characters from 0x80 up are escaped only if it
// escaped such bytes. "%" always becomes "%25", or the result could decode to something else.
std::u32string reescape(std::u32string_view old_stem, std::u32string_view decoded) {
  static const Regex high(U"%[89A-Fa-f][0-9A-Fa-f]");
  bool blank_as_escape = old_stem.find(U"%20") != std::u32string_view::npos || old_stem.find(U' ') == std::u32string_view::npos;
  bool high_as_escape = high.contains(old_stem);
  std::u32string out;
  static const char* HEX = "0123456789ABCDEF";
  for (char32_t c : decoded) {
    if (c == U' ' && blank_as_escape) out += U"%20";
    else if (c == U'%') out += U"%25";
    else if (c >= 0x80 && high_as_escape) {
      for (unsigned char b : to_utf8(std::u32string(1, c))) {
        out.push_back(U'%');
        out.push_back(static_cast<char32_t>(HEX[b >> 4]));
        out.push_back(static_cast<char32_t>(HEX[b & 15]));
      }
    } else out.push_back(c);
  }
  return out;
}

}  // namespace

// A file system may store either form, so the larger one counts: "é" takes 2 bytes composed but 3
// as "e" plus a combining accent, and gives 3.
size_t name_bytes(std::u32string_view name) {
  size_t composed = to_utf8(nfc(name)).size();
  size_t decomposed = to_utf8(nfd(name)).size();
  return std::max(composed, decomposed);
}

std::pair<std::u32string, std::u32string> split_ext(std::u32string_view name, bool keep_suffix) {
  if (keep_suffix) {
    // An extension is at most 8 characters with its dot, has no blank and is neither the whole
    // name nor a lone final dot. ".bashrc" therefore has none, and "a.tar.gz" gives ".gz". Stem
    // and suffix joined always give back the name.
    size_t dot = name.rfind(U'.');
    if (dot != std::u32string_view::npos && dot != 0 && dot != name.size() - 1 && name.size() - dot <= 8 &&
        name.substr(dot).find(U' ') == std::u32string_view::npos)
      return {std::u32string(name.substr(0, dot)), std::u32string(name.substr(dot))};
  }
  return {std::u32string(name), U""};
}

// Lets a redacted name grow to 240 bytes, or to the length it had before, but not past 255: a
// 100-byte name gets 240, a 250-byte name 250 and a 300-byte name 255.
size_t name_limit(std::u32string_view name) {
  return std::max(MAX_NAME_BYTES - NAME_ROOM, std::min(MAX_NAME_BYTES, name_bytes(name)));
}

// Returns the stem alone: `suffix` only counts towards the limit and the caller appends it.
// Ordinary segments are cut from the last to the first, and the work stops as soon as the name
// fits.
std::u32string fit_segments(Segments segs, std::u32string_view suffix, size_t limit) {
  segs.erase(std::remove_if(segs.begin(), segs.end(), [](const auto& s) { return s.first.empty(); }), segs.end());
  auto fits = [&] { return name_bytes(join(segs) + std::u32string(suffix)) <= limit; };
  if (fits()) return join(segs);
  for (int sweep = 1; sweep <= 2; ++sweep) {
    for (size_t k = segs.size(); k-- > 0;) {
      if (segs[k].second) continue;
      std::u32string text = segs[k].first;
      bool before_replaced = k + 1 < segs.size() && segs[k + 1].second;
      bool after_replaced = k > 0 && segs[k - 1].second;
      std::u32string lead, tail;
      // Up to three separators beside a replaced value are set aside before the cut and put back
      // afterwards, so the value does not run into the ellipsis or its neighbour.
      if (before_replaced) {
        size_t n = 0;
        while (n < 3 && n < text.size() && !alnum(text[text.size() - 1 - n])) ++n;
        tail = text.substr(text.size() - n);
        text.resize(text.size() - n);
      }
      if (after_replaced) {
        size_t n = 0;
        while (n < 3 && n < text.size() && !alnum(text[n])) ++n;
        lead = text.substr(0, n);
        text = text.substr(n);
      }
      size_t head_bytes = name_bytes(text);
      // The first sweep leaves each ordinary segment up to 12 bytes. The second may empty it,
      // unless a replaced value follows, in which case the 12 bytes stay.
      size_t floor = (sweep == 1 || before_replaced) ? std::min(head_bytes, KEEP_BETWEEN) : 0;
      if (head_bytes <= floor) continue;
      size_t total = name_bytes(join(segs) + std::u32string(suffix));
      size_t over = total > limit ? total - limit : 0;
      // The 3 is the UTF-8 length of the ellipsis. With a limit of 240, a total of 250 and 60
      // bytes in this segment, the target is 60 - 10 - 3 = 47.
      size_t target = head_bytes > over + 3 ? std::max(floor, head_bytes - over - 3) : floor;
      std::u32string kept;
      if (target > 0) {
        std::u32string plain = cut_clusters(text, target);
        kept = word_cut(plain, text);
        // Stripping may have removed everything; in front of a replaced value the plain cut is
        // better than nothing.
        if (kept.empty() && before_replaced) kept = plain;
      }
      std::u32string seg = lead + kept + (kept.empty() ? U"" : std::u32string(ELLIPSIS)) + tail;
      if (kept.empty() && tail.empty()) {
        seg = lead;
        while (!seg.empty() && is_space(seg.back())) seg.pop_back();
      }
      segs[k].first = seg;
      if (fits()) return join(segs);
    }
  }
  auto with_ellipsis = [&] { return name_bytes(join(segs) + std::u32string(ELLIPSIS) + std::u32string(suffix)); };
  // Cutting ordinary text was not enough, so whole segments go from the end, replaced ones
  // included, along with separators left hanging behind them. The first segment stays.
  while (segs.size() > 1 && with_ellipsis() > limit) {
    segs.pop_back();
    while (segs.size() > 1 && !segs.back().second && only_fill(segs.back().first)) segs.pop_back();
  }
  std::u32string stem = join(segs);
  std::u32string stripped = strip_trailing(stem);
  if (!stripped.empty()) stem = stripped;
  if (name_bytes(stem + std::u32string(ELLIPSIS) + std::u32string(suffix)) <= limit) return stem + std::u32string(ELLIPSIS);
  size_t suffix_bytes = name_bytes(suffix);
  // The sizes are unsigned, so the subtraction is made only when it cannot wrap.
  size_t keep = limit > suffix_bytes + 3 ? limit - suffix_bytes - 3 : 1;
  return cut_clusters(stem, std::max<size_t>(1, keep)) + std::u32string(ELLIPSIS);
}

std::u32string fit_name(std::u32string_view name, size_t limit, bool keep_suffix) {
  if (name_bytes(name) <= limit) return std::u32string(name);
  auto [stem, suffix] = split_ext(name, keep_suffix);
  // An extension that takes more than half the limit would leave too little for the stem, so the
  // name is then cut as a whole.
  if (name_bytes(suffix) > limit / 2) {
    stem = std::u32string(name);
    suffix.clear();
  }
  std::u32string fitted = fit_segments({{stem, false}}, suffix, limit);
  return (fitted.empty() ? U"file" : fitted) + suffix;
}

std::u32string assemble_name(std::u32string_view stem, std::u32string_view suffix, NameRecord plan, NameCounts* stats,
                             std::optional<size_t> limit) {
  // Sorting lets one pass build the segments: among overlapping entries the earliest start wins,
  // then the shorter one. A skipped entry leaves its text in place as ordinary text, and only
  // entries really used are counted.
  std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) {
    return std::tie(a.start, a.end, a.stand_in, a.etype) < std::tie(b.start, b.end, b.stand_in, b.etype);
  });
  Segments segs;
  size_t pos = 0;
  for (const auto& e : plan) {
    if (e.start < pos || e.stand_in.empty() || e.end > stem.size()) continue;
    segs.emplace_back(std::u32string(stem.substr(pos, e.start - pos)), false);
    std::u32string_view replaced = stem.substr(e.start, e.end - e.start);
    segs.emplace_back(clean_fake(fit_style(replaced, e.stand_in), replaced), true);
    if (stats) ++(*stats)[e.etype];
    pos = e.end;
  }
  segs.emplace_back(std::u32string(stem.substr(pos)), false);
  if (!segs.front().second) {
    auto& s = segs.front().first;
    size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    s.erase(0, i);
  }
  if (!segs.back().second) {
    auto& s = segs.back().first;
    while (!s.empty() && is_space(s.back())) s.pop_back();
  }
  // The default limit comes from the original name, not from the one being built.
  size_t lim = limit ? *limit : name_limit(std::u32string(stem) + std::u32string(suffix));
  std::u32string out(trim(fit_segments(segs, suffix, lim)));
  // An empty stem, "." and ".." are no usable names.
  if (out.empty() || out == U"." || out == U"..") out = U"file";
  return out + std::u32string(suffix);
}

std::u32string redact_name_part(std::u32string_view name, SharedEngine& engine, bool keep_suffix, NameCounts* stats,
                                NameRecord* record) {
  auto [stem, suffix] = split_ext(name, keep_suffix);
  if (auto decoded = unescape(stem)) {
    // The recursion works on decoded text, so its positions mean nothing in the escaped stem;
    // hence the null record. Each decoding shortens the stem, so nested escapes such as "%2520"
    // come to an end.
    std::u32string inner = redact_name_part(*decoded + suffix, engine, keep_suffix, stats, nullptr);
    if (inner == *decoded + suffix) return std::u32string(name);
    std::u32string new_stem = split_ext(inner, keep_suffix).first;
    if (record) record->assign({NamePlanEntry{0, stem.size(), U"", ""}});
    return fit_name(reescape(stem, new_stem) + suffix, name_limit(name), keep_suffix);
  }
  // Each separator is swapped for exactly one blank, so positions in `view` are also positions in
  // `stem`.
  std::u32string view = stem;
  std::replace(view.begin(), view.end(), U'_', U' ');
  // A name whose words are joined by hyphens alone ("CV-Jane-Doe") is read with blanks between them.
  if (view.find(U' ') == std::u32string::npos) std::replace(view.begin(), view.end(), U'-', U' ');
  NameRecord plan;
  if (auto gaps = GapView::of(view)) {
    for (auto e : name_plan(gaps->text, engine)) {
      // Entries found in the gap-free text are moved back to stem positions before they are
      // stored.
      auto [a, b] = gaps->span(e.start, e.end);
      e.stand_in = fit_gaps(std::u32string_view(stem).substr(a, b - a), e.stand_in);
      e.start = a;
      e.end = b;
      plan.push_back(e);
    }
  } else {
    plan = name_plan(view, engine);
  }
  if (record) *record = plan;
  if (plan.empty()) return std::u32string(name);
  return assemble_name(stem, suffix, plan, stats);
}

std::u32string reassemble_name(std::u32string_view name, bool keep_suffix, const NameRecord& record,
                               std::u32string_view current, size_t limit) {
  if (name_bytes(current) <= limit) return std::u32string(current);
  bool all_have = !record.empty() && std::all_of(record.begin(), record.end(), [](const auto& e) { return !e.stand_in.empty(); });
  if (all_have) {
    auto [stem, suffix] = split_ext(name, keep_suffix);
    return assemble_name(stem, suffix, record, nullptr, limit);
  }
  if (record.empty()) return fit_name(name, limit, keep_suffix);
  return fit_name(current, limit, keep_suffix);
}

size_t path_max(const std::filesystem::path& folder) {
  // pathconf gives -1 both on failure and when there is no fixed limit; 1024 serves for both.
  long v = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  return v > 0 ? static_cast<size_t>(v) : 1024;
}

// The engine's answer for a name inside a file is the name fitting of names
// on disk, so contents, members and attachments are renamed alike.
std::u32string SharedEngine::name_part(std::u32string_view name, bool is_file, FileStats* stats) {
  // Only a file has an extension to protect, so `is_file` becomes keep_suffix and a folder name is
  // treated whole.
  NameCounts counts;
  std::u32string out = redact_name_part(name, *this, is_file, stats ? &counts : nullptr);
  if (stats)
    for (const auto& [etype, n] : counts) stats->count(etype, n);
  return out;
}

}  // namespace tw
