// The second look at names after the run: known values compiled, one name's
// better form, what the copies did to partner firms, and the renames on disk.
#include "run/known_values.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/text.h"
#include "detect/language.h"
#include "detect/tables_seam.h"
#include "detect/word_tests.h"
#include "run/org_checks.h"
#include "run/summary.h"
#include "run/text_views.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using S = std::u32string;
using SV = std::u32string_view;

const char* const KNOWN_NAME_TYPES[] = {"EMAIL", "PERSON", "USERNAME"};

bool known_type(const std::string& etype) {
  return std::find(std::begin(KNOWN_NAME_TYPES), std::end(KNOWN_NAME_TYPES), etype) != std::end(KNOWN_NAME_TYPES);
}

// Empty pieces are kept: two blanks in a row give an empty word between them, and an empty text
// gives one empty word. capitalised_words relies on this to refuse doubled blanks, and
// firm_treatment skips such pieces itself.
std::vector<S> blank_split(SV s) {
  std::vector<S> out;
  size_t a = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == U' ') {
      out.emplace_back(s.substr(a, i - a));
      a = i + 1;
    }
  return out;
}

// Two or three capitalised words of letters only.
std::vector<S> split_hyphens(SV word) {
  std::vector<S> parts(1);
  for (char32_t c : word) {
    if (c == U'-') parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// "Anna-Lena Meyer" gives two words. "J. Meyer" gives none because of the dot, and so does "Anna
// Meyer-", whose trailing hyphen leaves an empty part.
std::optional<std::vector<S>> capitalised_words(SV value) {
  std::vector<S> words = blank_split(value);
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  // A double-barrelled word counts when each of its parts is capitalised.
  for (const auto& w : words)
    for (const S& part : split_hyphens(w))
      if (part.empty() || !is_upper(part[0]) || !std::all_of(part.begin(), part.end(), is_letter)) return std::nullopt;
  return words;
}

// The dot in "anna.meyer" counts, the one in "v1.2" doesn't, and neither does a separator at
// either end of the text.
bool sep_between_letters(SV s, size_t i) {
  return (s[i] == U'.' || s[i] == U'-') && i > 0 && i + 1 < s.size() && is_letter(s[i - 1]) && is_letter(s[i + 1]);
}

// One character is swapped for one, so the length and every position stay as they were.
S seps_as_blanks(SV s) {
  S out(s);
  for (size_t i = 0; i < out.size(); ++i)
    if (sep_between_letters(s, i)) out[i] = U' ';
  return out;
}

// Gives null when there are no forms, which hits() passes over. Sorting and removing duplicates
// come before the tree is built, so the pattern doesn't depend on the order of the values.
std::unique_ptr<Regex> literal_pattern(std::vector<S> forms, bool fold) {
  if (forms.empty()) return nullptr;
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  // A prefix tree prefers the longest form; a blank stands for one blank, dot or hyphen.
  S body = trie_pattern(forms, [](char32_t c) -> S { return c == U' ' ? S(U"[ .\\-]") : Regex::escape(S(1, c)); });
  // The lookarounds refuse a word character on either side, so "anna" isn't found inside "Joanna".
  S pattern = S(fold ? U"(?i)" : U"") + U"(?<!\\w)(?:" + body + U")(?!\\w)";
  return std::make_unique<Regex>(pattern);
}

// Characters other than letters are passed over, so "O'NEIL" counts as upper case. A text without
// a single letter doesn't.
bool all_upper(SV w) {
  bool any = false;
  for (char32_t c : w) {
    if (!is_letter(c)) continue;
    if (!is_upper(c)) return false;
    any = true;
  }
  return any;
}

bool partner_char(char32_t c) { return is_word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; }

// The first and last partner words of a pair match [a, b), or none when they overlap.
std::optional<std::pair<std::pair<size_t, size_t>, std::pair<size_t, size_t>>> partner_words(SV text, size_t a, size_t b) {
  // The first word is read forward from a and the last one backward from b. For "Smith & Jones"
  // with a = 0 and b = 13 they are [0, 5) and [8, 13). A lone "Smith" gives the same word twice,
  // so the last starts before the first ends and the result is none.
  size_t s = a;
  while (s < b && !(is_letter(text[s]) || is_digit(text[s]))) ++s;
  size_t e = s;
  while (e < b && partner_char(text[e])) ++e;
  size_t le = b;
  size_t ls = le;
  while (ls > a && partner_char(text[ls - 1])) --ls;
  while (ls < le && !(is_letter(text[ls]) || is_digit(text[ls]))) ++ls;
  if (s >= e || ls >= le || ls < e) return std::nullopt;
  return std::make_pair(std::make_pair(s, e), std::make_pair(ls, le));
}

// firm_treatment files its records under this key and firm_entries looks them up with it, so both
// must build it here. The order of the partners counts: "smith & jones" and "jones & smith" are
// two keys.
S pair_key(SV first, SV second) { return nfc(to_lower(first)) + U" & " + nfc(to_lower(second)); }

// The views a name is read in, each mapped back to the stem.
struct NameViews {
  S raw;                      // the stem with underscores as blanks
  std::optional<NfcView> nfcv;  // over raw, when raw is not composed
  std::optional<GapView> gapv;  // over the composed text, when name gaps need closing
  const S& text() const { return gapv ? gapv->text : nfcv ? nfcv->text : raw; }

  explicit NameViews(SV stem) : raw(stem) {
    // Each underscore becomes one blank, so a position in raw is also a position in the stem. The
    // two views are built after this step, the gap view over the composed text if there is one.
    std::replace(raw.begin(), raw.end(), U'_', U' ');
    nfcv = NfcView::of(raw);
    gapv = GapView::of(nfcv ? SV(nfcv->text) : SV(raw));
  }
  std::pair<size_t, size_t> to_stem(size_t a, size_t b) const {
    // The views are undone in the reverse of the order they were built in: gaps first, back to the
    // composed text, then composition, back to the stem.
    if (gapv) std::tie(a, b) = gapv->span(a, b);
    if (nfcv) std::tie(a, b) = nfcv->span(a, b);
    return {a, b};
  }
  // The raw stretch, with runs of blanks made one blank when gaps were closed.
  S value(size_t a, size_t b) const {
    // Here a and b are stem positions, as to_stem gives them, not positions in the view.
    S v = raw.substr(a, b - a);
    if (!gapv) return v;
    S out;
    for (char32_t c : v) {
      bool blank = is_space(c);
      if (blank && !out.empty() && out.back() == U' ') continue;
      out.push_back(blank ? U' ' : c);
    }
    return out;
  }
};

// The first pass's entries and the second look's extra ones over one stem.
class Entries {
 public:
  // The first pass's record is held by reference and must outlive this object. Its entries are
  // marked as dropped rather than erased, so the indexes of dropped_ keep matching.
  explicit Entries(const NameRecord& first) : first_(first), dropped_(first.size(), false) {}

  // May an entry over [a, b) take the place of what lies there?
  bool may_supersede(size_t a, size_t b) const {
    // Ranges are half open, so entries that only touch don't overlap. An extra entry already
    // placed isn't displaced, which gives the earlier steps of the second look precedence over the
    // later ones.
    for (const auto& e : extra_)
      if (e.start < b && a < e.end) return false;
    for (size_t k = 0; k < first_.size(); ++k) {
      const auto& e = first_[k];
      if (dropped_[k] || !(e.start < b && a < e.end)) continue;
      // A first-pass entry gives way only when it lies inside the new range and is shorter. With
      // an entry at [5, 10), the range [0, 10) may replace it, while [5, 10) is no longer than it
      // and [3, 8) cuts through it.
      if (e.start < a || e.end > b || e.end - e.start >= b - a) return false;
    }
    return true;
  }
  // Drops the first-pass entries overlapping [a, b); false when all of them lie inside it.
  bool drop_inside(size_t a, size_t b) {
    // All entries are tested before the first is dropped. One that sticks out of [a, b) on either
    // side makes the call return false with the record unchanged.
    for (size_t k = 0; k < first_.size(); ++k) {
      const auto& e = first_[k];
      if (!dropped_[k] && e.start < b && a < e.end && (e.start < a || e.end > b)) return false;
    }
    drop(a, b);
    return true;
  }
  void drop(size_t a, size_t b) {
    for (size_t k = 0; k < first_.size(); ++k)
      if (first_[k].start < b && a < first_[k].end) {
        any_dropped_ |= !dropped_[k];
        dropped_[k] = true;
      }
  }
  // Overlap with other extra entries isn't tested here; callers settle that first, through
  // may_supersede or drop_inside.
  void add(size_t a, size_t b, S stand_in, std::string etype) {
    drop(a, b);
    extra_.push_back(NamePlanEntry{a, b, std::move(stand_in), std::move(etype)});
  }
  // Drops count as a change on their own: firm_entries can drop a first-pass entry and add nothing
  // in its place, and the name must then be put together again.
  bool changed() const { return any_dropped_ || !extra_.empty(); }
  // The extra entries follow the first pass's, so the result need not be in order of start.
  NameRecord kept() const {
    NameRecord out;
    for (size_t k = 0; k < first_.size(); ++k)
      if (!dropped_[k]) out.push_back(first_[k]);
    out.insert(out.end(), extra_.begin(), extra_.end());
    return out;
  }

 private:
  const NameRecord& first_;
  std::vector<bool> dropped_;
  NameRecord extra_;
  bool any_dropped_ = false;
};

// Positions count in the view, not in the stem, because the hits tested against these stretches
// are found in the view.
struct Stretch {
  size_t start, end;
};

bool inside_any(const std::vector<Stretch>& spans, size_t a, size_t b) {
  return std::any_of(spans.begin(), spans.end(), [&](const Stretch& s) { return s.start <= a && b <= s.end; });
}

// Step 3 of the second look: learned partner firms keep what their copies wrote.
void firm_entries(SV stem, const NameViews& views, SharedEngine& engine, Entries& entries, std::vector<Stretch>& orgs) {
  const Regex* rx = engine.firm_pair_rx();
  if (!rx || engine.firm_pairs.empty()) return;
  SV view = views.text();
  for (const Match& m : rx->find_all(view)) {
    auto words = partner_words(view, m.start(), m.end());
    if (!words) continue;
    auto [w1, w2] = *words;
    auto rec = engine.firm_pairs.find(pair_key(view.substr(w1.first, w1.second - w1.first),
                                               view.substr(w2.first, w2.second - w2.first)));
    if (rec == engine.firm_pairs.end()) continue;
    auto [a, b] = views.to_stem(m.start(), m.end());
    // When a first-pass entry reaches beyond the firm, the firm is left alone: its stretch isn't
    // added to orgs, so the known values may still be applied inside it.
    if (!entries.drop_inside(a, b)) continue;
    orgs.push_back({m.start(), m.end()});
    for (auto [ws, we] : {w1, w2}) {
      SV word = view.substr(ws, we - ws);
      auto got = rec->second.find(to_lower(word));
      if (got == rec->second.end() || got->second.empty()) continue;
      S copy = got->second;
      // A copy learned in capitals is recased for a name that isn't in capitals: "MEYER" becomes
      // "Meyer" where the name has "Smith".
      if (all_upper(copy) && !all_upper(word)) copy = copy.substr(0, 1) + to_lower(SV(copy).substr(1));
      auto [sa, sb] = views.to_stem(ws, we);
      SV there = stem.substr(sa, sb - sa);
      // The first pass's entry over this word is already dropped, so going on without a new one
      // leaves the word as the stem has it.
      if (copy == there) continue;
      entries.add(sa, sb, fit_gaps(there, copy), "PERSON");
    }
  }
}

// Step 4: every known value found in the name.
void known_entries(SV stem, const NameViews& views, SharedEngine& engine, const KnownValues& known, Entries& entries,
                   const std::vector<Stretch>& orgs) {
  SV view = views.text();
  for (const auto& hit : known.hits(view)) {
    // A hit must lie wholly inside one stretch to be passed over; one that reaches past its edge
    // is still handled.
    if (inside_any(orgs, hit.start, hit.end)) continue;
    if (org_only(view, hit.start, hit.end, engine.org_words())) continue;
    if (hit.etype == "PERSON" && (org_phrase(view, hit.start, hit.end, engine.org_words(), engine.brand_words()) ||
                                  holds_acronym_name(view, hit.start, hit.end)))
      continue;
    auto [a, b] = views.to_stem(hit.start, hit.end);
    if (!entries.may_supersede(a, b)) continue;
    S value = views.value(a, b);
    std::optional<char32_t> sep;
    if (hit.etype == "PERSON" && value.find(U' ') == S::npos) {
      for (size_t i = 0; i < value.size() && !sep; ++i)
        if (sep_between_letters(value, i)) sep = value[i];
      if (sep) value = seps_as_blanks(value);
    }
    S stand_in = engine.replace_value(value, hit.etype);
    if (stand_in.empty() || stand_in == value) continue;
    if (sep) std::replace(stand_in.begin(), stand_in.end(), U' ', *sep);
    entries.add(a, b, fit_gaps(stem.substr(a, b - a), stand_in), hit.etype);
  }
}

// Step 5: known full names written as one word.
void joined_entries(SV stem, const NameViews& views, SharedEngine& engine, const KnownValues& known, Entries& entries) {
  const JoinedNames* joined = known.joined();
  if (!joined || !*joined) return;
  SV view = views.text();
  auto person = [&](SV v) { return engine.replace_value(v, "PERSON"); };
  for (const auto& found : joined->find(view)) {
    auto [a, b] = views.to_stem(found.start, found.end);
    // known_entries has run before this, so a joined name overlapping one of its entries is
    // refused here.
    if (!entries.may_supersede(a, b)) continue;
    S base = engine.replace_value(found.name, "PERSON");
    auto fake = JoinedNames::fake(person, base, found.name, found.surname_first, found.fold, found.style);
    SV text = view.substr(found.start, found.end - found.start);
    if (!fake || fake->empty() || *fake == text) continue;
    S written = views.nfcv ? views.nfcv->fit(stem.substr(a, b - a), *fake) : *fake;
    entries.add(a, b, written, "PERSON");
  }
}

// Rooms and moves of the renames.
size_t room_in(const fs::path& folder, size_t path_max, bool is_file) {
  // The sums are signed because a long folder can use up more than path_max, which would wrap
  // around in size_t. A folder of 100 bytes under a path_max of 260 leaves 159 less the reserve.
  // NAME_MIN is the floor even when less than that is left.
  long long used = static_cast<long long>(folder.string().size()) + 1 +
                   static_cast<long long>(is_file ? FILE_RESERVE : DIR_RESERVE);
  long long room = std::min<long long>(MAX_NAME_BYTES, static_cast<long long>(path_max) - used);
  return static_cast<size_t>(std::max<long long>(static_cast<long long>(NAME_MIN), room));
}

// Whole components are compared, so "a/bc" isn't under "a/b". A path counts as under itself, which
// lets a folder's own entry move along with its contents.
bool under(const fs::path& p, const fs::path& prefix) {
  auto pi = p.begin();
  for (auto qi = prefix.begin(); qi != prefix.end(); ++qi, ++pi)
    if (pi == p.end() || *pi != *qi) return false;
  return true;
}

// Needs under(p, from) to hold, since the components of from are skipped without a test. Moving
// "a/b/c.txt" from "a/b" to "a/x" gives "a/x/c.txt".
fs::path moved(const fs::path& p, const fs::path& from, const fs::path& to) {
  fs::path out = to;
  auto pi = p.begin();
  for (auto qi = from.begin(); qi != from.end(); ++qi) ++pi;
  for (; pi != p.end(); ++pi) out /= *pi;
  return out;
}

// Keeps the folder map and the report in step after a folder changes its name. Only the output
// paths change; the map's keys stay source paths. The entry with an empty key is left as it is.
void move_prefix(Report& report, std::map<fs::path, fs::path>& dir_map, const fs::path& from, const fs::path& to) {
  for (auto& [rel, out] : dir_map)
    if (!rel.empty() && under(out, from)) out = moved(out, from, to);
  for (auto& f : report.files)
    if (!f.dst.empty() && under(fs::path(f.dst), from)) f.dst = moved(fs::path(f.dst), from, to).string();
}

// The short reason of a failed rename: the system's words in lower case.
std::string reason_of(const std::error_code& ec) {
  // The rename steps set this code themselves when free_name finds nothing, so the system's
  // wording would mislead here.
  if (ec == std::errc::file_exists) return "no free name";
  std::string words = ec.message();
  std::transform(words.begin(), words.end(), words.begin(), [](unsigned char c) { return std::tolower(c); });
  return words;
}

// The link itself is looked at, not its target, so a dangling link still counts as an occupied
// name.
bool exists_now(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The better name of a source name, or none.
std::optional<S> better_name(const fs::path& rel, bool is_file, SharedEngine& engine, const KnownValues& known,
                             const std::map<fs::path, NameRecord>& first, std::optional<S> suffix) {
  // Stands in for the record of a name the first pass has none for. An exception further down
  // gives none, so that one name keeps its current form and the run goes on.
  static const NameRecord none;
  auto rec = first.find(rel);
  try {
    return known_value_pass(from_utf8(rel.filename().string()), engine, is_file, known,
                            rec == first.end() ? none : rec->second, std::move(suffix));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void rename_folders(Report& report, const fs::path& dst, SharedEngine& engine, const KnownValues& known,
                    NamedTree& tree, size_t path_max, const RenameOps& ops) {
  std::vector<fs::path> dirs = tree.dirs;
  // Deeper folders come first, so "a/b/c" is renamed before "a/b", and the later rename of "a/b"
  // carries the new name of its child along. The order among folders of equal depth is kept.
  std::stable_sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& rel : dirs) {
    auto at = tree.dir_map.find(rel);
    if (at == tree.dir_map.end()) continue;
    // This must be a copy: move_prefix rewrites the map entry it comes from while still comparing
    // other paths with it.
    const fs::path current = at->second;
    auto better = better_name(rel, false, engine, known, tree.first, std::nullopt);
    if (!better || to_utf8(*better) == current.filename().string()) continue;
    fs::path parent = current.parent_path();
    S fitted = fit_name(*better, room_in(dst / parent, path_max, false), false);
    fs::path wanted = parent / to_utf8(fitted);
    // For a folder listed as failed no rename is tried on disk; only the map and the report take
    // the better name.
    if (tree.failed.count(rel)) {
      move_prefix(report, tree.dir_map, current, wanted);
      continue;
    }
    std::error_code ec;
    // The free name may carry a number the wanted one lacks, so after a successful rename the
    // paths are built from the target's file name, not from wanted.
    auto target = free_name(dst / wanted, false);
    if (!target) ec = std::make_error_code(std::errc::file_exists);
    else ops.rename(dst / current, *target, ec);
    if (!ec) {
      move_prefix(report, tree.dir_map, current, parent / target->filename());
      continue;
    }
    // A copy under a name that holds a known value must not stay.
    std::error_code gone;
    ops.remove_all(dst / current, gone);
    for (auto& f : report.files) {
      // A file already in error keeps its first reason, and paths outside this folder are
      // untouched.
      if (f.dst.empty() || !under(fs::path(f.dst), current) || f.status == FileStatus::error) continue;
      f.status = FileStatus::error;
      // Removal can fail halfway. Each file is therefore looked up on its own: one still on disk
      // is reported as kept, one already gone as not written, even when the removal as a whole
      // failed.
      if (gone && exists_now(dst / f.dst)) {
        f.error = std::string(RENAME_KEPT) + ": its folder could not be renamed (" + reason_of(ec) + ")";
      } else {
        f.error = "not written: its folder could not be renamed (" + reason_of(ec) + ")";
        f.set(FileFlag::not_written);
      }
    }
    if (!gone) {
      move_prefix(report, tree.dir_map, current, wanted);
    } else {
      // What is still on disk keeps its name in the report; what is gone takes the better one.
      for (auto& f : report.files)
        if (!f.dst.empty() && under(fs::path(f.dst), current) && !exists_now(dst / f.dst))
          f.dst = moved(fs::path(f.dst), current, wanted).string();
    }
  }
}

void rename_files(Report& report, const fs::path& dst, SharedEngine& engine, const KnownValues& known,
                  const NamedTree& tree, size_t path_max, const RenameOps& ops) {
  for (auto& f : report.files) {
    // Entries without an output or source path have no name to improve, and folders have been
    // dealt with by rename_folders.
    if (f.dst.empty() || f.src.empty() || f.flag(FileFlag::folder)) continue;
    const fs::path current(f.dst);
    S current_name = from_utf8(current.filename().string());
    // The better name is built from the source name but takes its suffix from the copy, which may
    // differ: a source "Meyer.doc" copied as "X.docx" stays a .docx.
    auto better = better_name(fs::path(f.src), true, engine, known, tree.first, split_ext(current_name, true).second);
    if (!better || *better == current_name) continue;
    fs::path parent = current.parent_path();
    S fitted = fit_name(*better, room_in(dst / parent, path_max, true), true);
    fs::path wanted = parent / to_utf8(fitted);
    // With nothing on disk to rename, only the path in the report changes. No free name is looked
    // for, so it gets no number.
    if (f.status == FileStatus::error || !exists_now(dst / current)) {
      f.dst = wanted.string();
      continue;
    }
    std::error_code ec;
    // A rename can replace a file already at its target, so an unused name is chosen first;
    // otherwise two sources with the same better name could end as one copy.
    auto target = free_name(dst / wanted, true);
    if (!target) ec = std::make_error_code(std::errc::file_exists);
    else ops.rename(dst / current, *target, ec);
    if (!ec) {
      f.dst = (parent / target->filename()).string();
      continue;
    }
    std::error_code gone;
    ops.remove_all(dst / current, gone);
    f.status = FileStatus::error;
    if (gone) {
      // The copy stays where it is: the report names it there.
      f.error = std::string(RENAME_KEPT) + " (" + reason_of(ec) + ")";
    } else {
      // The copy has been removed, so the report can take the better name; the old one would still
      // show the known value.
      f.error = "not written: could not be renamed (" + reason_of(ec) + ")";
      f.set(FileFlag::not_written);
      f.dst = wanted.string();
    }
  }
}

}  // namespace

bool surname_alone_ok(SV word) {
  if (word.find(U'-') != SV::npos) {
    // Double-barrelled: every part must tell a person on its own.
    std::vector<S> parts = split_hyphens(word);
    // "Meyer-Landrut" passes only if both parts do. An empty part, as in "Meyer-", fails the
    // length test of the inner call.
    return parts.size() > 1 && std::all_of(parts.begin(), parts.end(), [](const S& p) { return surname_alone_ok(p); });
  }
  // Fewer than four letters, any character that isn't a letter, or a generic word rules the
  // surname out before the lexicon is asked.
  if (word.size() < 4 || !std::all_of(word.begin(), word.end(), is_letter) || generic_word(word)) return false;
  try {
    S lw = to_lower(word);
    const auto& family = tables_seam::name_lexicon().second;
    if (family.contains(lw)) {
      // A listed family name with no score or a positive one is accepted. A score of zero or less
      // doesn't reject it yet: the word still gets the test for words outside the lexicon.
      auto score = detail::name_score(lw);
      if (!score || *score > 0.0) return true;
    }
    return is_oov_safe(lw);
  } catch (const std::exception&) {
    // If a lookup fails the answer is no: the surname isn't searched for alone, while the full
    // name still is.
    return false;
  }
}

namespace {

// Three code points in one number (each fits in 21 bits).
uint64_t triple(char32_t a, char32_t b, char32_t c) {
  // The three fields take 63 bits and don't overlap, so two different triples can't share a
  // number.
  return (static_cast<uint64_t>(a) << 42) | (static_cast<uint64_t>(b) << 21) | static_cast<uint64_t>(c);
}

}  // namespace

void KnownValues::Within::add_name(SV name, bool is_file) {
  // The name goes through the same views that known_value_pass searches. If the two differed, a
  // form could be ruled out here and yet be present in the name.
  S folded = casefold(NameViews(split_ext(name, is_file).first).text());
  // The sum on the left keeps texts shorter than three characters from wrapping around below zero.
  // "meyer" gives mey, eye and yer.
  for (size_t i = 0; i + 3 <= folded.size(); ++i) triples_.insert(triple(folded[i], folded[i + 1], folded[i + 2]));
}

bool KnownValues::Within::may_hold(SV form) const {
  // A form is found with its letters matched without regard to case and a
  // blank matching a blank, dot or hyphen; a full name is also found joined,
  // its words written as they are, without accents or with German umlauts
  // spelled out. Whichever way it is found, each of its words, case-folded,
  // lies in a text's case-folded form, and so do all of its triples.
  std::vector<S> words = blank_split(form);
  // Neither fold changes ASCII text: its first look is its only one.
  const bool ascii = std::all_of(form.begin(), form.end(), [](char32_t c) { return c < 0x80; });
  for (const char* fold : {"", "ascii", "de"}) {
    if (ascii && *fold) break;
    bool all = true;
    for (const S& word : words) {
      S w = casefold(fold_word(word, fold));
      for (size_t i = 0; all && i + 3 <= w.size(); ++i) all = triples_.count(triple(w[i], w[i + 1], w[i + 2])) > 0;
      if (!all) break;
    }
    if (all) return true;
  }
  return false;
}

KnownValues::KnownValues(const std::vector<std::pair<S, std::string>>& seen, const Within* within) {
  build(seen, within);
}

KnownValues::KnownValues(const SeenMap& seen, const Within* within) { build(seen.items(), within); }

template <class Items>
void KnownValues::build(const Items& seen, const Within* within) {
  auto may_hold = [&](SV form) { return !within || within->may_hold(form); };
  std::vector<S> exact, folded, joined;
  for (const auto& [given, etype] : seen) {
    if (!known_type(etype)) continue;
    S value = nfc(trim(given));
    // Length is counted in code points after trimming and composing. Values under three characters
    // or spanning lines are left out.
    if (value.size() < 3 || value.find_first_of(U"\r\n\u2028\u2029\u0085") != S::npos) continue;
    if (etype == "USERNAME" && generic_handle(value)) continue;
    // Whether a form is kept depends on its letters alone, not on its case,
    // so the forms kept are recorded as they would be among all of them.
    const bool kept = may_hold(value);
    // Values of three or four characters match only in their own case, longer ones in any: "Rose"
    // isn't found in "rose", but "Meyer" is found in "MEYER".
    if (kept) {
      record(value, etype);
      (value.size() < 5 ? exact : folded).push_back(value);
    }
    if (etype != "PERSON") continue;
    auto words = capitalised_words(value);
    if (!words) continue;
    if (kept) {  // the same words in another order
      // The last word moves to the front and the others keep their order: "Anna Maria Meyer" also
      // becomes "Meyer Anna Maria".
      S reversed = words->back();
      for (size_t i = 0; i + 1 < words->size(); ++i) reversed += U" " + (*words)[i];
      record(reversed, etype);
      folded.push_back(reversed);
    }
    const S& last = words->back();
    // The surname is tested even when the full name was ruled out: a file called "report_meyer"
    // can't hold "Anna Meyer" but does hold "Meyer". A surname already recorded as a form keeps
    // the type it has.
    if (may_hold(last) && !types_.count(last) && surname_alone_ok(last)) {
      record(last, etype);
      // Surnames match in any case whatever their length, so a four-letter one found this way
      // isn't bound to its case as a whole value of that length would be.
      folded.push_back(last);
    }
  }
  // record() files each form a second time in lower case; the last condition leaves those out, so
  // joined names are built from capitalised forms only.
  for (const auto& [form, etype] : types_)
    if (etype == "PERSON" && form.find(U' ') != S::npos && form != to_lower(form)) joined.push_back(form);
  exact_ = literal_pattern(std::move(exact), false);
  fold_ = literal_pattern(std::move(folded), true);
  if (!joined.empty()) joined_ = std::make_unique<JoinedNames>(joined);
}

void KnownValues::record(const S& form, const std::string& etype) {
  // emplace doesn't overwrite, so the first type recorded for a form stands. The lower-case key is
  // what lets etype() place a hit written in another case.
  types_.emplace(form, etype);
  types_.emplace(to_lower(form), etype);
}

std::vector<KnownValues::Hit> KnownValues::hits(SV text) const {
  std::vector<Hit> out;
  // The pattern that ignores case runs first, and an exact hit overlapping one of its hits is
  // dropped. The two passes leave the list out of order, hence the sort at the end.
  for (const Regex* rx : {fold_.get(), exact_.get()}) {
    if (!rx) continue;
    for (const Match& m : rx->find_all(text)) {
      bool overlaps = std::any_of(out.begin(), out.end(), [&](const Hit& h) { return h.start < m.end() && m.start() < h.end; });
      if (!overlaps) out.push_back(Hit{m.start(), m.end(), etype(text.substr(m.start(), m.end() - m.start()))});
    }
  }
  std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
  return out;
}

std::string KnownValues::etype(SV found) const {
  S spaced = seps_as_blanks(found);
  // The spellings go from closest to loosest. "Anna.MEYER" fails as written, in lower case and
  // with a blank, and is found as "anna meyer". If all four fail, the hit is taken for a person.
  for (const S& form : {S(found), to_lower(found), spaced, to_lower(spaced)}) {
    auto it = types_.find(form);
    if (it != types_.end()) return it->second;
  }
  return "PERSON";
}

std::optional<S> known_value_pass(SV name, SharedEngine& engine, bool keep_suffix, const KnownValues& known,
                                  const NameRecord& first, std::optional<S> suffix) {
  auto [stem, own_suffix] = split_ext(name, keep_suffix);
  NameViews views(stem);
  SV view = views.text();
  std::vector<Stretch> orgs;
  for (const Regex* rx : {engine.org_phrase_rx(), engine.name_phrase_rx()})
    if (rx)
      for (const Match& m : rx->find_all(view)) orgs.push_back({m.start(), m.end()});
  Entries entries(first);
  // The order of the three steps matters: this one adds the firms it handles to orgs, which the
  // next one reads, and a later step can't displace an entry of an earlier one.
  firm_entries(stem, views, engine, entries, orgs);
  known_entries(stem, views, engine, known, entries, orgs);
  joined_entries(stem, views, engine, known, entries);
  // None tells the caller to keep the name the first pass made.
  if (!entries.changed()) return std::nullopt;
  return assemble_name(stem, suffix ? *suffix : own_suffix, entries.kept(), nullptr);
}

void firm_treatment(SV src_text, SV out_text, const std::set<S>& tails, const std::set<S>& pairs, FirmRecord& record) {
  const S word = U"(\\p{L}[\\w'\\x{2019}\\-]*)";
  for (const S& tail : tails) {
    S tail_rx;
    // The words of a tail may be parted by any run of white space in the text, so "GmbH KG" also
    // matches across a line break. A tail of blanks only gives an empty pattern and is passed
    // over.
    for (const S& w : blank_split(tail)) {
      if (w.empty()) continue;
      tail_rx += (tail_rx.empty() ? U"" : U"\\s+") + Regex::escape(w);
    }
    if (tail_rx.empty()) continue;
    Regex rx(U"(?i)(?<![\\p{L}\\p{N}])" + word + U"[ \\t]*(?:&|\\+|\\band\\b|\\bund\\b)[ \\t]*" + word + U"\\s+" +
             tail_rx + U"(?![\\p{L}\\p{N}])");
    std::vector<Match> in = rx.find_all(src_text), out = rx.find_all(out_text);
    // The k-th firm of the source is paired with the k-th of the copy, which holds only when both
    // texts have the same number. Otherwise nothing is learned for this tail.
    if (in.empty() || in.size() != out.size()) continue;
    for (size_t k = 0; k < in.size(); ++k) {
      S key = pair_key(in[k].str(src_text, 1), in[k].str(src_text, 2));
      if (!pairs.count(key)) continue;
      // The entry is created even if both partners came through unchanged. firm_entries then still
      // finds the pair, drops the first pass's entries over it and leaves the words as the copy
      // has them.
      auto& entry = record[key];
      for (int g : {1, 2}) {
        SV source = in[k].str(src_text, g), copy = out[k].str(out_text, g);
        if (to_lower(source) == to_lower(copy)) continue;
        S lower = to_lower(source);
        // A pair in ordinary mixed case outranks one in capitals. "MEYER" copied as "KOCH" is
        // recorded under "meyer" if nothing is there yet; a later "Meyer" copied as "Koch"
        // replaces it.
        bool strong = is_upper(source[0]) && !all_upper(source) && !all_upper(copy);
        if (entry.count(lower) && !strong) continue;
        entry[lower] = S(copy);
      }
    }
  }
}

std::optional<fs::path> free_name(const fs::path& target, bool is_file) {
  if (!exists_now(target)) return target;
  S name = from_utf8(target.filename().string());
  auto [stem, suffix] = split_ext(name, is_file);
  // The limit is 240 bytes or the name's own length if that is greater, but no more than
  // MAX_NAME_BYTES.
  size_t limit = std::min(MAX_NAME_BYTES, std::max<size_t>(240, name_bytes(name)));
  for (int n = 2; n <= 999; ++n) {
    S tag = from_utf8(" (" + std::to_string(n) + ")");
    // The stem is cut to make room, so the number and the suffix stay whole: "Report.txt" becomes
    // "Report (2).txt". After 999 the search ends with none.
    S candidate = fit_segments({{stem, false}}, tag + suffix, limit) + tag + suffix;
    fs::path p = target.parent_path() / to_utf8(candidate);
    if (!exists_now(p)) return p;
  }
  return std::nullopt;
}

// Both calls report failure through ec instead of throwing, which the rename steps need to record
// a reason and go on to the next name.
RenameOps disk_ops() {
  return RenameOps{
      [](const fs::path& a, const fs::path& b, std::error_code& ec) { fs::rename(a, b, ec); },
      [](const fs::path& p, std::error_code& ec) { fs::remove_all(p, ec); },
  };
}

// Fills engine.firm_pairs, so it has to run before rename_known reads it, and while the copies
// still lie at the paths in the report.
void firm_pairs_from_copy(const Report& report, const fs::path& src, const fs::path& dst, SharedEngine& engine,
                          const std::vector<fs::path>& dirs) {
  const Regex* rx = engine.firm_pair_rx();
  if (!rx) return;
  try {
    auto named = [&](const fs::path& p) {
      S base = from_utf8(p.filename().string());
      std::replace(base.begin(), base.end(), U'_', U' ');
      return rx->contains(base);
    };
    // The texts are read only if some folder or file name holds a firm pair; without one, nothing
    // learned here could be used.
    bool any = std::any_of(dirs.begin(), dirs.end(), named) ||
               std::any_of(report.files.begin(), report.files.end(),
                           [&](const FileStats& f) { return !f.src.empty() && named(fs::path(f.src)); });
    if (!any) return;
    const auto& learned = engine.learned();
    std::set<std::string> firm_files(learned.firm_files.begin(), learned.firm_files.end());
    for (const auto& f : report.files) {
      if (!firm_files.count(f.src) || f.dst.empty()) continue;
      if (f.status == FileStatus::error || f.status == FileStatus::skipped) continue;
      std::error_code ec;
      if (!fs::is_regular_file(dst / f.dst, ec)) continue;
      firm_treatment(scan_text(src / f.src), scan_text(dst / f.dst), learned.firm_tails, learned.firm_pairs,
                     engine.firm_pairs);
    }
  } catch (const std::exception&) {
    // Learning from the copies is a help to names, never a reason to fail the run.
  }
}

// The tree is taken by value because the folder step rewrites its map.
void rename_known(Report& report, const fs::path& dst, SharedEngine& engine, NamedTree tree, size_t path_max,
                  const RenameOps& ops) {
  // The names are known before the values are compiled: only the values one
  // of them may hold are, and `seen` is read in place rather than copied.
  std::optional<KnownValues::Within> within;
  try {
    within.emplace();
    auto add = [&](const fs::path& rel, bool is_file) { within->add_name(from_utf8(rel.filename().string()), is_file); };
    for (const auto& rel : tree.dirs) add(rel, false);
    for (const auto& f : report.files)
      if (!f.src.empty() && !f.flag(FileFlag::folder)) add(fs::path(f.src), true);
  } catch (const std::exception&) {
    within.reset();  // every value compiled, as when the names are not known
  }
  std::optional<KnownValues> compiled;
  {
    // The values are read in place, so the lock covers the whole compile. It is released before
    // any renaming starts.
    std::lock_guard g(engine.lock());
    compiled.emplace(engine.seen, within ? &*within : nullptr);
  }
  const KnownValues& known = *compiled;
  if (known.empty() && engine.firm_pairs.empty()) return;
  // Folders come first: their renames update the output paths in the report, and rename_files
  // looks for each copy at its updated path.
  rename_folders(report, dst, engine, known, tree, path_max, ops);
  rename_files(report, dst, engine, known, tree, path_max, ops);
}

// The namer of one archive: the first pass as for names on disk, then the
// second look with the values known when the first name is asked, which is
// after the archive's members were read.
namespace {

class KnownNamer : public MemberNamer {
 public:
  explicit KnownNamer(SharedEngine& engine) : engine_(engine) {}
  S part(SV name, bool is_file, FileStats* stats) override {
    NameRecord record;
    NameCounts counts;
    S out = redact_name_part(name, engine_, is_file, stats ? &counts : nullptr, &record);
    if (stats)
      for (const auto& [etype, n] : counts) stats->count(etype, n);
    if (!known_) {
      // The values are copied under the lock and compiled after it is released, so other threads
      // wait only for the copying.
      std::vector<std::pair<S, std::string>> seen;
      {
        std::lock_guard g(engine_.lock());
        auto all = engine_.seen.items();
        seen.assign(all.begin(), all.end());
      }
      // Compiled once, with every value, since the names arrive one at a time and can't narrow the
      // list beforehand. Values seen after the first name is asked for aren't included.
      known_ = std::make_unique<KnownValues>(seen);
    }
    if (known_->empty() && engine_.firm_pairs.empty()) return out;
    // Replacements made by the second look aren't added to stats, which holds the first pass's
    // counts.
    auto better = known_value_pass(name, engine_, is_file, *known_, record);
    return better ? *better : out;
  }

 private:
  SharedEngine& engine_;
  std::unique_ptr<KnownValues> known_;
};

}  // namespace

// The namer keeps a reference to this engine, so the engine must outlive it.
std::unique_ptr<MemberNamer> SharedEngine::member_namer() { return std::make_unique<KnownNamer>(*this); }

}  // namespace tw
