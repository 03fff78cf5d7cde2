// Detection entry: the plain pass (organisation words, chunking and chunk
// passes, second look, person post-passes, organisation pass, Russian bank
// accounts), then the re-reading of grids and markup and the accent-folded
// second pass. Long texts are cut into chunks of at most CHUNK characters.
#include "detect/detect.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "detect/chunk_pass.h"
#include "detect/detect_entry.h"
#include "detect/label_reread.h"
#include "detect/match_starts.h"
#include "detect/name_words.h"
#include "detect/org/org_names.h"
#include "detect/org/org_pass.h"
#include "detect/org/second_look.h"
#include "detect/person_post.h"
#include "detect/raw_table.h"
#include "detect/tables_seam.h"

namespace tw {

namespace detail {

namespace {

void sort_by_start(std::vector<Span>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
}

bool contains_span(const std::vector<Span>& list, const Span& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// The span's text with blanks, tabs, dots and hyphens removed.
std::u32string account_digits(std::u32string_view text, const Span& s) {
  std::u32string out;
  for (char32_t c : text.substr(s.start(), s.end() - s.start()))
    if (c != U' ' && c != U'\t' && c != U'.' && c != U'-') out += c;
  return out;
}

const Regex& RU_PERSONAL_ACCOUNT_RX() {
  static const Regex rx(UR"((?:40817|40820|40802|423[0-9]{2}|426[0-9]{2})[0-9]{15})");
  return rx;
}
const Regex& RU_ORG_ACCOUNT_RX() {
  static const Regex rx(UR"((?:40[56][0-9]{2}|40701|40702|40703)[0-9]{15})");
  return rx;
}
// A Latin letter with an accent or a stroke: Latin-1's letters (not its
// signs × and ÷), Latin Extended-A and -B, and Latin Extended Additional,
// which holds the letters of Vietnamese ("Trần", "Mỹ").
bool accented_latin(char32_t c) { return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF); }
// Asked of every whole text: a loop reads it faster than a pattern would.
bool has_accented_latin(std::u32string_view s) { return std::any_of(s.begin(), s.end(), accented_latin); }

// Tables are compiled in; a missing one must stop detection rather than let it
// under-redact silently. Checked once per process.
void ensure_tables() {
  static const bool checked = (tables_seam::check_tables(), true);
  (void)checked;
}

}  // namespace

std::vector<Span> _detect_chunk(std::u32string_view text, std::optional<int> today_year, const WordIndex* words) {
  if (is_blank(text)) return {};
  std::vector<Range> headers;
  RawTableScope scope(_csv_layout(text, &headers), std::move(headers));
  return _detect_chunk_inner(text, scope.cells(), today_year, words);
}

std::vector<Range> chunk_windows(std::u32string_view text) {
  std::vector<Range> windows;
  if (text.size() <= CHUNK) {
    windows.emplace_back(0, text.size());
    return windows;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(pos + CHUNK, text.size());
    if (end < text.size()) {
      std::u32string_view stretch = text.substr(pos + CHUNK / 2, end - (pos + CHUNK / 2));
      size_t nl = stretch.rfind(U'\n');
      size_t blank = stretch.rfind(U' ');
      if (nl != std::u32string_view::npos)
        end = pos + CHUNK / 2 + nl + 1;
      else if (blank != std::u32string_view::npos)
        end = pos + CHUNK / 2 + blank + 1;
    }
    windows.emplace_back(pos, end);
    pos = end;
  }
  return windows;
}

std::vector<Span> _detect_all(std::u32string_view text, std::optional<int> today_year, const WordIndex* words) {
  std::vector<Span> out;
  for (auto [s, e] : chunk_windows(text))
    for (const Span& sp : _detect_chunk(text.substr(s, e - s), today_year, words))
      out.emplace_back(sp.start() + s, sp.end() + s, sp.etype(), sp.score());
  return out;
}

std::vector<Span> _detect_plain(std::u32string_view text, std::optional<int> today_year) {
  if (is_blank(text)) return {};
  ensure_tables();
  // The text's words, once: the whole-text passes and a chunk that is the
  // whole text skip the label scans whose words it lacks.
  const WordIndex words(text);
  // Where its punctuation and line breaks stand, once, for the rules that start at them.
  const TextPlacesScope places(text);
  // The organisation words and the organisation pass both read where the text writes family names.
  const OrgWordSet person_words = person_position_words(text, &words);
  const OrgWordSet org = org_words(text, &person_words, &words);
  std::vector<Span> spans = refine(text, _detect_all(text, today_year, &words));
  spans = _drop_doc_type_lead(text, std::move(spans));
  spans = _keep_signed_names(text, std::move(spans), &words);
  spans = _field_label_persons(text, std::move(spans));
  FirmPhrases firms(text, &words);
  spans = _slot_record_persons(text, std::move(spans), &firms);
  spans = _lone_given_persons(text, std::move(spans));
  spans = _quoted_nicknames(text, std::move(spans));
  spans = _propagate_known_names(text, std::move(spans), &firms);
  spans = _drop_domain_possessives(text, std::move(spans));
  return settle_ru_accounts(
      text, spans,
      drop_org_persons(text, spans, org, [](std::u32string_view w) { return _surname_like(w); }, &person_words, &words));
}

std::vector<Span> settle_ru_accounts(std::u32string_view text, const std::vector<Span>& before, std::vector<Span> kept) {
  // A private person's Russian bank account stays even where the organisation pass dropped it.
  for (const Span& s : before)
    if (s.etype() == ACCOUNT_NUMBER && !contains_span(kept, s) && RU_PERSONAL_ACCOUNT_RX().full_match(account_digits(text, s)))
      kept.push_back(s);
  sort_by_start(kept);
  std::vector<Span> out;
  for (const Span& s : kept) {
    bool org_account = (s.etype() == ACCOUNT_NUMBER || s.etype() == ID_NUMBER) &&
                       RU_ORG_ACCOUNT_RX().full_match(account_digits(text, s));
    if (!org_account) out.push_back(s);
  }
  return out;
}

std::vector<Span> detect_with_year(std::u32string_view text, std::optional<int> today_year) {
  std::vector<Span> spans = _detect_plain(text, today_year);
  if (text.empty()) return spans;

  if (text.find(U'\n') != std::u32string_view::npos) {
    auto [grid, drop] = _stacked_grid_spans(text, spans);
    grid = keep_org_values(text, spans, std::move(grid));
    if (!grid.empty() || !drop.empty()) {
      std::vector<Span> next;
      for (const Span& s : spans)
        if (!contains_span(drop, s)) next.push_back(s);
      next.insert(next.end(), grid.begin(), grid.end());
      sort_by_start(next);
      spans = std::move(next);
    }
  }
  {
    auto [kv, kdrop] = _markup_kv_spans(text, spans);
    if (!kv.empty()) {
      std::vector<Span> next;
      for (const Span& s : spans)
        if (!contains_span(kdrop, s)) next.push_back(s);
      next.insert(next.end(), kv.begin(), kv.end());
      sort_by_start(next);
      spans = std::move(next);
    }
  }

  if (!has_accented_latin(text)) return spans;
  std::u32string folded = _fold_latin(text);
  // Letters with a stroke have no decomposition, yet the name lists spell
  // "Małgorzata" and "Đorđe" with the plain letter.
  for (char32_t& c : folded) {
    switch (c) {
      case U'\u0141': c = U'L'; break;
      case U'\u0142': c = U'l'; break;
      case U'\u0110': c = U'D'; break;
      case U'\u0111': c = U'd'; break;
      case U'\u00D8': c = U'O'; break;
      case U'\u00F8': c = U'o'; break;
      default: break;
    }
  }
  if (folded == text || folded.size() != text.size()) return spans;

  // The folded pass runs only when some accented capitalised word is a known
  // name that no person span covers yet.
  const auto& [given, family] = tables_seam::name_lexicon();
  static const Regex letter_run(UR"(\p{L}+)");
  bool needed = false;
  for (const Match& m : letter_run.find_all(text)) {
    std::u32string_view run = m.str(text);
    if (!is_upper(run[0]) || !has_accented_latin(run)) continue;
    std::u32string key = to_lower(std::u32string_view(folded).substr(m.start(), m.end() - m.start()));
    if (!(given.count(key) || family.count(key)) || tables_seam::NOT_NAMES().count(key)) continue;
    bool covered = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.etype() == PERSON && overlaps(s.start(), s.end(), m.start(), m.end());
    });
    if (!covered) {
      needed = true;
      break;
    }
  }
  if (!needed) return spans;
  std::vector<Span> added;
  std::vector<Span> widened;  // persons of the first reading that a folded one covers whole
  for (const Span& s : _detect_plain(folded, today_year)) {
    if (s.etype() != PERSON || !has_accented_latin(text.substr(s.start(), s.end() - s.start()))) continue;
    // A folded person may take in a part of the name read before ("Przybylski"
    // of "Przybylski, Siobhán", whose given name only the folded reading
    // knows); it clashes only with what it does not cover or is no person.
    bool clash = false, covers = false;
    for (const Span& k : spans) {
      if (!overlaps(s.start(), s.end(), k.start(), k.end())) continue;
      if (k.etype() != PERSON || k.start() < s.start() || k.end() > s.end() ||
          (k.start() == s.start() && k.end() == s.end()))
        clash = true;
      covers = true;
    }
    if (clash) continue;
    if (covers)
      for (const Span& k : spans)
        if (overlaps(s.start(), s.end(), k.start(), k.end())) widened.push_back(k);
    added.push_back(s);
  }
  if (!widened.empty())
    std::erase_if(spans, [&](const Span& k) {
      return std::any_of(widened.begin(), widened.end(),
                         [&](const Span& w) { return w.start() == k.start() && w.end() == k.end() && w.etype() == k.etype(); });
    });
  spans.insert(spans.end(), added.begin(), added.end());
  sort_by_start(spans);
  return spans;
}

}  // namespace detail

std::vector<Span> detect(std::u32string_view text) { return detail::detect_with_year(text, std::nullopt); }

}  // namespace tw
