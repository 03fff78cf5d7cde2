// The second half of the person rules of the chunk pass: the words people
// give, organisations and the people inside their names, family businesses,
// names spread to their other mentions and lists, and the last rule that
// turns the working list into PERSON candidates.
#include "detect/person_rules_impl.h"

#include <unordered_set>

namespace tw::detail::person_rules_impl {

void Rules::person_words() {
  static const Regex word(UR"([A-Za-z][\w'’-]*)");
  // The words a person gives depend on the name's text alone: a name
  // mentioned again adds nothing and is passed over.
  std::unordered_set<SV> seen;
  for (const auto& p : st_.persons) {
    SV span = at(p.start, p.end);
    if (!seen.insert(span).second) continue;
    for (const Match& m : word.find_all(span)) {
      SV w = m.str(span);
      if (w.size() < 3 || !is_upper(w[0])) continue;
      person_words_.insert(lower_word(w));
      // Each part between hyphens and apostrophes, and the last part.
      size_t from = 0;
      for (size_t k = 0; k <= w.size(); ++k) {
        if (k < w.size() && w[k] != U'-' && w[k] != U'\'' && w[k] != U'\u2019') continue;
        if (k - from >= 3) person_words_.insert(lower_word(w.substr(from, k - from)));
        from = k + 1;
      }
    }
  }
}

void Rules::org_names() {
  // The closing words of a company name, read by the gate as the words a match must hold.
  static const SV closing =
      UR"(Inc|LLC|L\.L\.C|LLP|Ltd|Limited|PLC|Corp|Corporation|Co|Company|GmbH|Group|Holdings|Partners|Associates|Enterprises|)"
      UR"(Industries|Consulting|Electrical|Plumbing|Construction|Builders|Services|Solutions|Logistics|Systems|Technologies|)"
      UR"(Traders|Trading|Supply|Joinery|Joiners|Bookkeeping|Carpentry|Roofing|Heating|Landscaping|Landscapes|Cleaning|Cleaners|)"
      UR"(Removals|Upholstery|Decorating|Decorators|Haulage|Catering|Photography|Accountancy|Architects|Surveyors|Solicitors|)"
      UR"(Lettings|Electrics|Glazing|Plastering|Carpets|Kitchens|Bathrooms|Gardening|Tiling|Fencing|Garage|Bakery|Hardware|)"
      UR"(Chiropractic|Physiotherapy|Opticians|Salon|Barbers|Florist|Florists|Butchers|Couriers|Taxis|Tutoring|Coaching|Design|)"
      UR"(Designs|Plasterers|Groundworks|Scaffolding|Locksmiths|Brickwork|Interiors|Renovations|Handyman|Drainage|Autos|Motors)";
  static const PhraseGate closing_gate(closing, true);
  static const Regex rx(
      UR"((?<![\w&])((?:(?:[A-Z][\w'’-]{1,40}+|[A-Z](?=[ \t]+(?:Ltd|LLC|Inc|Co|Corp|Limited|PLC|GmbH)\b))[ \t]+(?:(?:&|and)[ \t]+)?){1,4}))"
      UR"((?:)" + S(closing) + UR"()\b\.?)");
  if (closing_gate.open(st_.words, text_))
    for (const Match& m : rx.find_all(text_))
      if (!_overlaps(m.start(), m.end(), st_.orgs)) st_.orgs.emplace_back(m.start(), m.end());
  for (const Match& m : _brand_phrases(st_.words, text_)) brand_ivs_.emplace_back(m.start(), m.end());
}

bool Rules::sur(SV w, const NameSet& brands) const {
  if (!_is_cap(w)) return false;
  S lw = lower_word(w);
  if (tables_seam::ORG_SUFFIXES().count(lw) || not_name(lw) || brands.count(lw) || ORG_TAIL_WORDS().count(lw))
    return false;
  if (family_.count(lw)) return true;
  S part;
  std::vector<S> parts;
  for (char32_t c : lw + U"-") {
    if (c == U'-' || c == U'\'' || c == U'\u2019') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [&](const S& p) { return family_.count(p) > 0; });
}

bool Rules::title_case(SV w) {
  static const Regex rx(UR"([A-Z][a-z\x{E0}-\x{FF}]+(?:[-'’][A-Z][a-z\x{E0}-\x{FF}]+)?)");
  return rx.full_match(w);
}

void Rules::people_in_orgs() {
  static const Regex tok_rx(UR"([\w'’-]+)");
  static const Regex sons_after(UR"((?i:[ \t]+(?:&|and)[ \t]+)(?:Sons?|Daughters?|Grandsons?)\b)");
  static const NameSet FAMILY_FIRM_WORDS{U"&", U"and", U"son", U"bros", U"sons", U"family", U"sisters", U"brothers",
                                         U"daughters"};
  static const NameSet LOCAL_BODY_WORDS{U"city", U"county", U"borough", U"district", U"metropolitan", U"council", U"parish"};
  const auto& epo = tables_seam::EPONYMOUS_BRANDS();
  const auto& amb = tables_seam::AMBIGUOUS_BRANDS();
  const size_t n_orgs = st_.orgs.size();
  for (size_t oi = 0; oi < n_orgs; ++oi) {
    auto [rs, re] = st_.orgs[oi];
    SV range = at(rs, re);
    if (has_digit(range) || _house_street(text_, rs, re)) continue;
    auto take_toks = [&](size_t start, bool drop_the) {
      std::vector<Range> toks;
      for (const Match& m : tok_rx.find_all(at(start, re))) toks.emplace_back(start + m.start(), start + m.end());
      if (drop_the && !toks.empty() && lower_word(at(toks[0].first, toks[0].second)) == U"the") toks.erase(toks.begin());
      return toks;
    };
    std::vector<Range> toks = take_toks(rs, true);
    if (toks.empty()) continue;
    auto tok = [&](size_t i) { return at(toks[i].first, toks[i].second); };
    auto ltok = [&](size_t i) { return lower_word(tok(i)); };
    bool alone = toks.size() == 1;
    bool place_led = toks.size() >= 2 && epo.count(ltok(0)) && in_gaz(ltok(1)) && !person_words_.count(ltok(1));
    NameSet brands;
    for (size_t i = 0; i < toks.size(); ++i) {
      S lt = ltok(i);
      if (epo.count(lt) && (!amb.count(lt) || alone || place_led || _overlaps(toks[i].first, toks[i].second, brand_ivs_)))
        brands.insert(lt);
    }
    // Partner firms: names joined by commas and ampersands.
    std::set<size_t> partners;
    static const Regex and_rx(UR"((?i)\s(?:&|and)\s)");
    if (and_rx.contains(range)) {
      static const Regex joiner(UR"(\s*[,&]\s*)");
      std::vector<size_t> pos;
      for (size_t i = 0; i < toks.size(); ++i) {
        if (ltok(i) == U"and") continue;
        bool next = i + 1 < toks.size() && joiner.full_match(at(toks[i].second, toks[i + 1].first));
        bool prev = i > 0 && joiner.full_match(at(toks[i - 1].second, toks[i].first));
        if (next || prev) pos.push_back(i);
      }
      bool ordinary = std::any_of(pos.begin(), pos.end(), [&](size_t i) { return _ordinary_word(tok(i)) && !family_.count(ltok(i)); });
      if (!ordinary && !pos.empty()) {
        bool namey_partners = pos.size() >= 2 && std::all_of(pos.begin(), pos.end(), [&](size_t i) {
          SV w = tok(i);
          S lw = ltok(i);
          return _namey(w) && !_wordlike(w) && !_ordinary_word(w) && !in_gaz(lw) &&
                 (family_.count(lw) || lang_seam::is_oov(lw) ||
                  lang_seam::name_score(w).value_or(0.0) > T::PARTNER_ABOVE);
        });
        bool some_sur = std::any_of(pos.begin(), pos.end(), [&](size_t i) { return sur(tok(i), brands) || family_.count(ltok(i)); });
        bool all_ok = std::all_of(pos.begin(), pos.end(), [&](size_t i) {
          S lw = ltok(i);
          return _is_cap(tok(i)) && !tables_seam::ORG_SUFFIXES().count(lw) && !ORG_TAIL_WORDS().count(lw) && !brands.count(lw);
        });
        if ((some_sur || namey_partners) && all_ok) partners.insert(pos.begin(), pos.end());
      }
    }
    bool brand_led = brands.count(ltok(0)) && partners.empty();
    auto trimmed_lower = [&](size_t i) {
      S l = ltok(i);
      while (!l.empty() && l.back() == U'.') l.pop_back();
      return l;
    };
    size_t start = rs;
    // A given name right before a two-word company named after its owner.
    if (toks.size() == 2 && partners.empty() && !brand_led &&
        (ORG_FORM_WORDS().count(trimmed_lower(1)) || ORG_TAIL_WORDS().count(trimmed_lower(1))) && title_case(tok(0)) &&
        _namey(tok(0)) && !_wordlike(tok(0))) {
      static const Regex lead(UR"((?:^|(?<=[\s(\["'“,;:]))([A-Z][a-z\x{E0}-\x{FF}]+(?:[-'’][A-Z][a-z\x{E0}-\x{FF}]+)?) \z)");
      SV b30 = before(text_, rs, 30);
      Match lm;
      if (lead.search(b30, lm)) {
        SV w = lm.str(b30, 1);
        S lw = lower_word(w);
        if (_namey(w) && !_wordlike(w) && !_ordinary_word(w) && !tables_seam::TITLES().count(lw) && !brands.count(lw) &&
            !epo.count(lw) && (given_.count(lw) || !in_gaz(lw)) &&
            (given_.count(lw) || lang_seam::is_oov(lw) || lang_seam::name_score(w).value_or(0.0) > T::LEAD_NAME_ABOVE)) {
          start = rs - b30.size() + lm.start(1);
          toks = take_toks(start, false);
        }
      }
    }
    std::set<size_t> lead2;
    if (toks.size() >= 3 && partners.empty() && !brand_led) {
      S third = trimmed_lower(2);
      if (ORG_FORM_WORDS().count(third) || tables_seam::ORG_SUFFIXES().count(third) || ORG_TAIL_WORDS().count(third)) {
        SV a = tok(0), b = tok(1);
        S la = ltok(0), lb = ltok(1);
        bool first_way = title_case(a) && title_case(b) &&
                         (lang_seam::is_oov(la) || lang_seam::name_score(a).value_or(0.0) > T::LEAD_NAME_ABOVE ||
                          (en_given(la) && !_common_given(a))) &&
                         !_wordlike(a) && !epo.count(la) && family_.count(lb) && !epo.count(lb) &&
                         !HARD_NOT_SURNAME().count(lb);
        auto namey_tok = [&](SV w, const S& lw) {
          return title_case(w) && _namey(w) && !_wordlike(w) && !epo.count(lw) &&
                 (!in_gaz(lw) || given_.count(lw) || family_.count(lw));
        };
        if (first_way || (namey_tok(a, la) && namey_tok(b, lb))) lead2 = {0, 1};
      }
    }
    // Name words, from the last token to the first.
    std::vector<bool> hit(toks.size(), false);
    for (size_t k = toks.size(); k-- > 0;) {
      SV w = tok(k);
      S lw = ltok(k);
      bool pw = person_words_.count(lw) > 0;
      if (brand_led && !pw) continue;
      if (k > 0 && ltok(k - 1) == U"of" && !pw) continue;
      // A place after the word saying what the body is names where it
      // stands: "Imperial College London", "Trinity College Dublin".
      if (k > 0 && LOC_ORG_WORDS().count(trimmed_lower(k - 1)) && in_gaz(lw) && !pw) continue;
      // A place before the word of its local government names the place the
      // body serves: "Birmingham City Council", "Kent County Council".
      if (k + 1 < toks.size() && LOCAL_BODY_WORDS.count(ltok(k + 1)) && in_gaz(lw) && !pw) continue;
      // The word saying what the body is, before "of", is no family name:
      // "Church of England", "Bank of England", "Duchy of Lancaster".
      if (k + 1 < toks.size() && ltok(k + 1) == U"of" && BODY_OF_WORDS().count(lw) && !pw) continue;
      bool name = partners.count(k) || lead2.count(k) || sur(w, brands);
      if (!name && _is_cap(w) && !brands.count(lw) && k + 1 < toks.size() && hit[k + 1] && sur(tok(k + 1), brands)) {
        bool given_like = given_.count(lw) || (k == 0 && _namey(w) && !_wordlike(w) && !in_gaz(lw));
        name = given_like;
      }
      // A word the text gives a person elsewhere names the person here too,
      // unless an article makes it the firm's product ("bought a Ford").
      if (!name && _is_cap(w) && pw && !tables_seam::ORG_SUFFIXES().count(lw) && !ORG_TAIL_WORDS().count(lw) &&
          !(k == 0 && _article_before(text_, toks[k].first)))
        name = true;
      if (name && !partners.count(k) && !lead2.count(k) && !pw) {
        // toks relative to the range text for the compound test
        std::vector<Range> rel;
        size_t base = toks[0].first;
        SV seg = at(base, re);
        for (auto [a, b] : toks) rel.emplace_back(a - base, b - base);
        if (_org_compound(rel, k, seg)) name = false;
      }
      if (name && k > 0 && !partners.count(k) && !pw) {
        static const Regex amp(UR"(\s*&\s*)");
        if (amp.full_match(at(toks[k - 1].second, toks[k].first)) && _ordinary_word(tok(k - 1)) &&
            !family_.count(ltok(k - 1)))
          name = false;
      }
      if (!name && _is_cap(w) && family_.count(lw) && !brands.count(lw) &&
          sons_after.match_at(slice(text_, 0, re), toks[k].second))
        name = true;
      hit[k] = name;
      if (name) add(toks[k].first, toks[k].second, 0.5, false);
    }
    if (partners.empty() && toks.size() >= 2 && hit[0] && hit[1] && !FAMILY_FIRM_WORDS.count(trimmed_lower(1)) &&
        (given_.count(ltok(0)) || !_wordlike(tok(0))) && !coined_company(at(start, re), slice(text_, 0, start)))
      st_.personal_orgs.emplace_back(start, re);
  }
}

void Rules::family_businesses() {
  static const Regex saint_before(UR"((?<!\w)(?:St|Saint|Ste|San|Santa)\.?[ \t]+\z)");
  const auto& brands_pos = tables_seam::POSSESSIVE_BRANDS();
  const auto& warner = tables_seam::WARNER_LIKE_BRANDS();
  auto consider = [&](const Match& m, bool is_possessive) {
    SV w = m.str(text_, 1);
    S lw = lower_word(w);
    if (brands_pos.count(lw) || warner.count(lw) ||
        (tables_seam::EPONYMOUS_BRANDS().count(lw) && !tables_seam::AMBIGUOUS_BRANDS().count(lw)))
      return;
    if (saint_before.contains(before(text_, m.start(), 8))) return;
    if (!(_namey(w) || family_.count(lw)) || _wordlike(w) || tables_seam::TITLES().count(lw) || lw == U"st" ||
        lw == U"saint")
      return;
    // A town's name that no list holds as a family name names the town's
    // own service ("Bridgwater Family Centre"), not a family's firm.
    if (!is_possessive && in_gaz(lw) && !family_.count(lw)) return;
    if (is_possessive) {
      auto ws = words_of(m.str(text_, 2));
      if (ws.empty() || !(_ordinary_word(ws[0]) || ORG_TAIL_WORDS().count(LowerWord(ws[0]).view()))) return;
    }
    if (overlaps_entry(m.start(1), m.end(1), st_.persons)) return;
    add(m.start(1), m.end(1), 0.5, false);
  };
  for (const Match& m : _possessive_names(text_)) consider(m, true);
  for (const Match& m : _family_firms(st_.words, text_)) consider(m, false);
}

void Rules::spread_and_lists() {
  st_.persons = _extend_names(st_);
  for (const auto& p : _coordinated_names(st_)) add(p.start, p.end, p.score, false);
  for (const auto& p : _initial_persons(st_)) add(p.start, p.end, p.score, true);
  auto [chat, users] = _chat_speakers(st_);
  for (const auto& p : _inverted_slot_names(st_)) chat.push_back(p);
  for (auto [a, b] : users) st_.cands.push_back({a, b, std::string(USERNAME), 0.65, 44, ""});
  static const Regex dash_pair(
      UR"(^[ \t]*[-–—~][ \t]*([A-Z][a-z'’-]{1,20})[ \t]*(?:&|and|\+)[ \t]*([A-Z][a-z'’-]{1,20})[ \t]*[.!x]*[ \t]*$)",
      PCRE2_MULTILINE);
  for (const Match& m : has_ascii_capital(text_) ? dash_pair.find_all(text_) : std::vector<Match>{})
    if (_vocative_word(m.str(text_, 1), given_, family_) && _vocative_word(m.str(text_, 2), given_, family_)) {
      chat.push_back({m.start(1), m.end(1), 0.55});
      chat.push_back({m.start(2), m.end(2), 0.55});
    }
  auto [payment, payees] = _payment_party_persons(st_);
  for (const auto* list : {&payment, &chat})
    for (const auto& p : *list)
      if (!inside_entry(p.start, p.end, st_.persons)) add(p.start, p.end, p.score, true);
  if (!payees.empty()) {
    std::erase_if(st_.persons, [&](const PersonEntry& p) { return _overlaps(p.start, p.end, payees); });
    st_.orgs.insert(st_.orgs.end(), payees.begin(), payees.end());
  }
  auto prose = _lower_prose_persons(st_);
  auto items = _action_item_persons(st_);
  auto addressed = _addressed_persons(st_);
  auto paid = _paid_list_persons(st_);
  for (const auto* list : {&prose, &items, &addressed, &paid})
    for (const auto& p : *list) add(p.start, p.end, p.score, true);
  repeated_names();
  rare_family_spread();
  slash_lists();
  initial_lists();
  paren_lists();
  slug_names();
  firm_phrases();
}

void Rules::repeated_names() {
  static const Regex initial(UR"((?<![A-Za-z])[A-Za-z]\.)");
  // Each text once, in order of first meeting; a table's batch holds
  // hundreds of names, so repeats are told by a set, not a walk of the list.
  std::vector<S> texts;
  std::unordered_set<SV> met;
  for (const auto& p : st_.persons) {
    const SV t = at(p.start, p.end);
    if (t.size() < 5 || t.find(U'\n') != SV::npos || met.count(t)) continue;
    bool multi = blank_words(t, 0, t.size()).size() >= 2;
    if (!multi && !initial.contains(t)) continue;
    met.insert(t);
    texts.emplace_back(t);
  }
  // Each name's places, in order, name by name: an added one keeps a later
  // overlapping one off.
  const std::vector<std::vector<size_t>> places = needle_places(text_, texts);
  for (size_t k = 0; k < texts.size(); ++k) {
    for (size_t pos : places[k]) {
      size_t e = pos + texts[k].size();
      bool edge_before = pos == 0 || !(word_char(text_[pos - 1]) || text_[pos - 1] == U'@' ||
                                       text_[pos - 1] == U'.' || text_[pos - 1] == U'-');
      bool edge_after = e >= text_.size() || !(word_char(text_[e]) || text_[e] == U'@' || text_[e] == U'-');
      if (edge_before && edge_after && !overlaps_entry(pos, e, st_.persons)) add(pos, e, 0.55, true);
    }
  }
}

void Rules::rare_family_spread() {
  std::vector<S> forms;
  std::unordered_set<S> met;  // the forms, each taken once in order
  for (const auto& p : st_.persons) {
    SV span = at(p.start, p.end);
    auto ws = _letter_words(span);
    if (ws.size() != 2 || ws[0].start() != 0 || ws[1].end() != span.size()) continue;
    if (!is_blank(span.substr(ws[0].end(), ws[1].start() - ws[0].end()))) continue;
    S g = lower_word(ws[0].str(span));
    S f(ws[1].str(span));
    if (!_given_any().count(g) || !_rare_surname(f)) continue;
    S title = lower_word(f);
    title[0] = to_upper(S(1, title[0]))[0];
    for (const S& form : {f, to_upper(f), title})
      if (met.insert(form).second) forms.push_back(form);
  }
  const std::vector<std::vector<size_t>> places = needle_places(text_, forms);
  for (size_t k = 0; k < forms.size(); ++k) {
    for (size_t pos : places[k]) {
      size_t e = pos + forms[k].size();
      char32_t b = pos ? text_[pos - 1] : U' ';
      bool ok_before = pos == 0 || !(word_char(b) || b == U'.' || b == U'@' || b == U'-') || affix_hyphen_before(text_, pos);
      bool ok_after = true;
      if (e < text_.size()) {
        char32_t a = text_[e];
        bool dot_letter = a == U'.' && e + 1 < text_.size() && (text_[e + 1] < 128 && std::isalpha(static_cast<int>(text_[e + 1])));
        ok_after = !(word_char(a) || a == U'@' || a == U'-' || dot_letter) || affix_hyphen_after(text_, e);
      }
      if (ok_before && ok_after && !overlaps_entry(pos, e, st_.persons) && !_overlaps(pos, e, st_.orgs) &&
          !_org_after(text_, e))
        add(pos, e, 0.5, false);
    }
  }
}

std::vector<Range> Rules::cap_items(const Match& m) const {
  static const Regex item(UR"([A-Z][\w'’-]+)");
  std::vector<Range> out;
  SV span = at(m.start(), m.end());
  for (const Match& w : item.find_all(span)) out.emplace_back(m.start() + w.start(), m.start() + w.end());
  return out;
}

bool Rules::ee_blocked(SV w) const {
  S lw = lower_word(w);
  return tables_seam::english().count(lw) || in_gaz(lw) || not_name(lw);
}

void Rules::slash_lists() {
  for (const Match& m : _slash_lists(text_)) {
    auto items = cap_items(m);
    size_t n = items.size();
    auto hit = [&](Range r) { return inside_entry(r.first, r.second, st_.persons); };
    size_t hits = std::count_if(items.begin(), items.end(), hit);
    size_t ee = std::count_if(items.begin(), items.end(),
                              [&](Range r) { return strong_surname_latin(lower_word(at(r.first, r.second))); });
    bool clean = std::none_of(items.begin(), items.end(), [&](Range r) {
      SV w = at(r.first, r.second);
      return ee_blocked(w) || is_all_caps(w);
    });
    if (hits < n && ee >= std::max<size_t>(1, n >= 2 ? n - 2 : 0) && clean) {
      for (Range r : items)
        if (!hit(r)) add(r, 0.6, true);
    } else if (hits >= std::max<size_t>(2, n - 1) && hits < n) {
      for (Range r : items) {
        if (hit(r) || ee_blocked(at(r.first, r.second))) continue;
        bool org = std::any_of(st_.orgs.begin(), st_.orgs.end(), [&](const Range& o) {
          return o.first < r.second && r.first < o.second && !(m.start() <= o.first && o.second <= m.end());
        });
        if (!org) add(r, 0.6, true);
      }
    }
  }
}

// A list of family names with initials ("Raman P / Bishop G."): when one
// item holds a person, every other item whose family name stands alone as
// one is a person too, and every name in the list takes its initial.
void Rules::initial_lists() {
  static const Regex family_word(UR"(\S+)");
  for (const Match& m : _initial_lists(text_)) {
    std::vector<Range> items, words;
    for (const Match& i : INITIAL_ITEM_RX().find_all(at(m.start(), m.end()))) {
      items.emplace_back(m.start() + i.start(), m.start() + i.end());
      Match w;
      family_word.match_at(text_, items.back().first, &w);
      words.emplace_back(w.start(), w.end());
    }
    auto hit = [&](size_t k) { return overlaps_entry(words[k].first, words[k].second, st_.persons); };
    size_t hits = 0;
    for (size_t k = 0; k < items.size(); ++k) hits += hit(k) ? 1 : 0;
    if (hits == 0 || _overlaps(m.start(), m.end(), st_.orgs)) continue;
    for (size_t k = 0; k < items.size(); ++k) {
      auto [is, ie] = items[k];
      if (!hit(k)) {
        if (bare_surname(at(words[k].first, words[k].second))) add(is, ie, 0.6, true);
        continue;
      }
      // The person found in the item grows over its initial, score kept.
      for (auto& p : st_.persons)
        if (is <= p.start && p.end < ie && p.start < words[k].second) p = {is, ie, p.score};
    }
  }
}

bool Rules::bare_surname(SV w) const {
  S lw = lower_word(w);
  if (tables_seam::english().count(lw) || in_gaz(lw) || not_name(lw) || ORG_FORM_WORDS().count(lw) ||
      tables_seam::ORG_SUFFIXES().count(lw) || tables_seam::EPONYMOUS_BRANDS().count(lw))
    return false;
  return family_.count(lw) || census_rank_of(lw) || strong_surname_latin(lw) || lang_seam::is_oov_safe(w);
}

void Rules::paren_lists() {
  static const Regex meeting(
      UR"((?i)\b(?:call|meeting|sync|review|sign-?off|interview|session|workshop|demo|walk-?through|catch-?up|stand-?up|)"
      UR"(discussion|briefing|training|kick-?off|presentation|lunch|dinner|visit|approval|approved|attendees|with)[ \t]*\z)");
  for (const Match& m : _paren_lists(text_)) {
    auto items = cap_items(m);
    auto hit = [&](Range r) { return inside_entry(r.first, r.second, st_.persons); };
    size_t hits = std::count_if(items.begin(), items.end(), hit);
    bool met = meeting.contains(before(text_, m.start(), 40));
    if ((hits == 0 && !met) || hits == items.size()) continue;
    bool all_names = std::all_of(items.begin(), items.end(), [&](Range r) { return hit(r) || bare_surname(at(r.first, r.second)); });
    bool backed = hits > 0 || std::any_of(items.begin(), items.end(), [&](Range r) {
                    S lw = lower_word(at(r.first, r.second));
                    return family_.count(lw) || census_rank_of(lw).has_value();
                  });
    if (!all_names || _overlaps(m.start(), m.end(), st_.orgs) || !backed) continue;
    for (Range r : items)
      if (!hit(r)) add(r, 0.6, true);
  }
}

void Rules::slug_names() {
  auto ranges = entry_ranges(st_.persons);
  KnownNameParts parts = _known_name_parts(text_, ranges);
  NameSet names = parts.given;
  // A name in capitals is known in title case ("OLUWAKEMI ADEBAYO-SMITH").
  NameSet given_lower, family_lower;
  for (const S& g : parts.given) given_lower.insert(lower_word(g));
  for (const S& f : parts.family) family_lower.insert(lower_word(f));
  // What a person adds depends on the name's text alone: each text is read once.
  std::unordered_set<SV> seen;
  for (const auto& p : st_.persons) {
    if (!seen.insert(at(p.start, p.end)).second) continue;
    auto ws = word_views(at(p.start, p.end));
    if (ws.size() >= 2 && given_lower.count(LowerWord(ws[0]).view()) && family_lower.count(LowerWord(ws.back()).view()))
      names.insert(S(ws.back()));
    static const Regex lone(U"[A-Z][" + S(LO) + U"]{3,}");
    SV t = at(p.start, p.end);
    if (lone.full_match(t) && _given_any().count(LowerWord(t).view())) names.insert(S(t));
  }
  for (auto [a, b] : slug_name_components(names, ranges)) add(a, b, 0.5, false);
}

std::vector<Range> Rules::slug_name_components(const NameSet& names, const std::vector<Range>& taken) const {
  std::vector<S> words;
  // Each part of a double-barrelled name stands glued on its own ("O_Adebayo-Smith").
  std::vector<S> parts;
  for (const S& n : names) {
    for (size_t a = 0; a <= n.size() && n.find(U' ') == S::npos;) {
      size_t b = std::min(n.find(U'-', a), n.size());
      parts.push_back(n.substr(a, b - a));
      a = b + 1;
    }
  }
  for (const S& n : parts) {
    if (n.find(U' ') != S::npos || n.size() < 4 || !all_letters(n) || _ordinary_word(n)) continue;
    S l = lower_word(n);
    if (COMMON_LOWER().count(l) || in_gaz(l) || tables_seam::non_personal_places().count(l)) continue;
    if (std::find(words.begin(), words.end(), l) == words.end()) words.push_back(l);
  }
  if (words.empty()) return {};
  // A word counts only as a whole run of letters, so each run is looked up once.
  const NameSet wanted(words.begin(), words.end());
  // Most runs are no wanted word. A run of ASCII letters lowers to one of the
  // same length and first letter, so one whose length or first letter no
  // wanted word has is passed over unlowered; any other run is looked up.
  uint64_t lengths = 0;  // bit n: a wanted word of n letters (bit 63: 63 or more)
  uint32_t firsts = 0;   // bit k: a wanted word starts with the k-th letter a-z
  for (const S& w : words) {
    lengths |= uint64_t{1} << std::min<size_t>(w.size(), 63);
    if (!w.empty() && w[0] >= U'a' && w[0] <= U'z') firsts |= uint32_t{1} << (w[0] - U'a');
  }
  auto letter = [](char32_t c) {
    return c < 128 ? (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') : is_letter(c);
  };
  auto join = [](char32_t c) { return c == U'-' || c == U'_' || c == U'/' || c == U'.'; };
  auto alnum = [](char32_t c) { return is_letter(c) || is_decimal(c); };
  std::vector<Range> out;
  size_t i = 0;
  while (i < text_.size()) {
    if (!letter(text_[i])) {
      ++i;
      continue;
    }
    size_t s = i, e = i;
    bool ascii = true;
    for (; e < text_.size() && letter(text_[e]); ++e)
      if (text_[e] >= 128) ascii = false;
    i = e;
    if (ascii && (!(lengths >> std::min<size_t>(e - s, 63) & 1) || !(firsts >> ((text_[s] | 0x20) - U'a') & 1)))
      continue;
    if (!wanted.count(LowerWord(at(s, e)).view())) continue;
    bool glued = (s >= 2 && join(text_[s - 1]) && alnum(text_[s - 2])) ||
                 (e + 1 < text_.size() && join(text_[e]) && alnum(text_[e + 1]));
    if (!glued) continue;
    SV w = at(s, e);
    S title = lower_word(w);
    title[0] = to_upper(S(1, title[0]))[0];
    if (!(w == lower_word(w) || w == title || w == to_upper(w))) continue;
    if (_overlaps(s, e, taken)) continue;
    out.emplace_back(s, e);
    // A login of a known name and its other name part ("priya.raman" after
    // "Priya"): the other part is replaced too, or it stays in the copy.
    auto other_part = [&](size_t a, size_t b) {
      if (a >= b || (a > 0 && is_letter(text_[a - 1])) || (b < text_.size() && is_letter(text_[b]))) return;
      S lw = lower_word(at(a, b));
      if (b - a < 3 || wanted.count(lw) || !(is_given(lw) || is_family(lw)) || _ordinary_word(at(a, b)) ||
          COMMON_LOWER().count(lw) || _overlaps(a, b, taken))
        return;
      out.emplace_back(a, b);
    };
    if (e + 1 < text_.size() && (text_[e] == U'.' || text_[e] == U'_')) {
      size_t b = e + 1;
      while (b < text_.size() && is_letter(text_[b])) ++b;
      other_part(e + 1, b);
    }
    if (s >= 2 && (text_[s - 1] == U'.' || text_[s - 1] == U'_')) {
      size_t a = s - 1;
      while (a > 0 && is_letter(text_[a - 1])) --a;
      other_part(a, s - 1);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Rules::firm_phrases() {
  for (const Match& m : _firm_phrases(st_.words, text_)) st_.firm_ivs.emplace_back(m.start(), m.end());
  for (const Match& m : _brand_phrases(st_.words, text_)) st_.firm_ivs.emplace_back(m.start(), m.end());
  if (st_.firm_ivs.empty()) return;
  std::erase_if(st_.persons, [&](const PersonEntry& p) { return _overlaps(p.start, p.end, st_.firm_ivs); });
  st_.orgs.insert(st_.orgs.end(), st_.firm_ivs.begin(), st_.firm_ivs.end());
}

// Whether a sentence or line opens at `s`: only blanks, and before them
// the text's start or a sentence's or line's end.
bool Rules::opens_sentence(size_t s) const {
  size_t k = s;
  while (k > 0 && (text_[k - 1] == U' ' || text_[k - 1] == U'\t')) --k;
  return k == 0 || SV(U".!?\n\"“(").find(text_[k - 1]) != SV::npos;
}

// "Per" opening a sentence is the word of "as per": "Per Sandeep, the
// numbers are final." A name of one word after it that ends the phrase
// (a comma or "'s" follows) is the whole name; "Per Olsen signed" keeps its
// given name.
bool Rules::per_phrase(size_t s, size_t e) const {
  SV name = at(s, e);
  if (std::any_of(name.begin(), name.end(), [](char32_t c) { return space_char(c); })) return false;
  if (e < text_.size() && text_[e] == U',') return true;
  return e + 1 < text_.size() && (text_[e] == U'\'' || text_[e] == U'\u2019') && text_[e + 1] == U's';
}

void Rules::final_candidates() {
  static const Regex ps_mark(UR"(P\. ?S\.?[ \t]+)");
  static const Regex per_lead(UR"(Per[ \t]+)");
  static const NameSet APP_BRANDS{U"wise",    U"xero",     U"gusto",    U"monzo",    U"venmo",     U"zelle",
                                  U"klarna",  U"paypal",   U"dropbox",  U"revolut",  U"afterpay",  U"docusign",
                                  U"payoneer", U"turbotax", U"expensify", U"quickbooks", U"stripe"};
  static const NameSet ADDRESSEE_WORDS{U"herrn", U"herr",   U"frau",  U"firma",  U"familie", U"fam",   U"madame",
                                       U"monsieur", U"mademoiselle", U"mme", U"mlle", U"messieurs", U"señor", U"señora",
                                       U"señorita", U"sr",   U"sra",   U"srta",   U"signor",  U"signora", U"sig",
                                       U"dhr",   U"mevr",   U"mevrouw", U"heer",  U"pan",     U"pani",  U"państwo"};
  static const Regex bldg_num(UR"((?:^|(?<=[\s,(]))([0-9]{1,6}[A-Za-z]?(?:-[0-9]{1,4})?)[ \t]+(?:[A-Z][a-z]+[ \t]+){0,2}\z)");
  static const Regex addr_tail(UR"((?:[ \t]+[A-Z][a-z]+){1,2}(?=[ \t]*(?:,|\n|\z|\.(?:\s|\z))))");
  static const Regex item_end(UR"(\.?[ \t]*(?:,|\n|\z|\.(?:\s|\z)))");
  const Regex& hyphen_place = HYPHEN_PLACE_RX();
  static const Regex id_after(UR"(-(?:ID|Id|Nr|No|Nummer|Number)\b)");
  static const Regex det_before(UR"((?i)(?<!\w)(?:the|this|that|said|each|such|our|your|its|their)[ \t]+\z)");
  const NameSet& USPS = USPS_SUFFIX();
  for (const auto& entry : st_.persons) {
    size_t s = entry.start, e = entry.end;
    Match m;
    if (ps_mark.match_at(text_, s, &m) && m.end() < e) s = m.end();
    if (RANK_BEFORE_NAME_RX().match_at(text_, s, &m) && m.end() < e) s = m.end();
    if (per_lead.match_at(text_, s, &m) && m.end() < e && opens_sentence(s) && per_phrase(m.end(), e)) s = m.end();
    if (DBA_IN_NAME_RX().search(slice(text_, 0, e), s + 1, m) && m.start() > s) e = m.start();
    if (DBA_BEFORE_RX().contains(before(text_, s, 16))) {
      S prefix = lower_word(_line_prefix(text_, s, 60));
      auto pw = words_of(prefix);
      auto ws = words_of(lower_word(at(s, e)));
      bool repeats = std::any_of(ws.begin(), ws.end(), [&](const S& w) { return std::find(pw.begin(), pw.end(), w) != pw.end(); });
      if (!repeats) continue;
    }
    S trimmed_lower = lower_word(trim(at(s, e)));
    if (APP_BRANDS.count(trimmed_lower)) continue;
    bool slot = st_.slot_set.count({s, e}) > 0;
    if (!slot) {
      Match b;
      SV b40 = before(text_, s, 40);
      // The number's words end in blanks at the window's end.
      const bool numbered = !b40.empty() && (b40.back() == U' ' || b40.back() == U'\t') &&
                            std::any_of(b40.begin(), b40.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
      if (numbered && bldg_num.search(b40, b)) {
        size_t wide_end = e;
        Match t;
        if (addr_tail.match_at(text_, e, &t)) wide_end = t.end();
        auto ws = word_views(at(s, wide_end));
        S last = lower_word(ws.back());
        if (!last.empty() && last.back() == U'.') last.pop_back();
        if (USPS.count(last) && item_end.match_at(text_, wide_end)) {
          size_t num_start = s - b40.size() + b.start(1);
          st_.cands.push_back({num_start, wide_end, std::string(STREET_ADDRESS), 0.7, 56, ""});
          continue;
        }
      }
      if (CITYLINE_AFTER_RX().match_at(text_, e) && word_views(at(s, e)).size() <= 3) {
        st_.cands.push_back({s, e, std::string(CITY), 0.6, 31, "field"});
        continue;
      }
    }
    if (char_at(text_, e, U'-') && hyphen_place.match_at(text_, e, &m)) {
      st_.cands.push_back({s, m.end(), std::string(CITY), 0.6, 46, ""});
      continue;
    }
    if (non_person_field(line_prefix(s, 40))) continue;
    auto ws = word_views(at(s, e));
    if (ws.empty()) continue;
    if (ws.size() <= 2 && PAIR_BAD_FIRST().count(LowerWord(ws[0]).view()) && VENUE_AFTER_RX().match_at(text_, e)) continue;
    SV span = at(s, e);
    if (trim(span).size() < 2) continue;
    bool blank_free = std::none_of(span.begin(), span.end(), [](char32_t c) { return space_char(c); });
    // A short word in capitals reads as an abbreviation, unless it stands
    // where a name is asked for and is a listed name ("BERG" under "Surname").
    if (is_all_caps(span) && span.size() <= 4 && blank_free && !st_.travel_set.count({entry.start, entry.end}) &&
        !(slot && (is_given(LowerWord(span).view()) || is_family(LowerWord(span).view()))))
      continue;
    if (char_at(text_, e, U'-') && id_after.match_at(text_, e)) continue;
    if (IDENTITY_DOC_RX().full_match(trim(span))) continue;
    if (ws.size() == 1 && ADDRESSEE_WORDS.count(LowerWord(stripped(ws[0], U".,;:")).view())) continue;
    // "that" and "said" also open a clause ("I think that Harry has it",
    // "that Edwards knows"): a name the tagger and its sentence read as a
    // person stays.
    if (ws.size() == 1 && _wordlike(strip_ends(ws[0], U".,;:")) && !slot && det_before.contains(before(text_, s, 8)) &&
        !told_as_person(entry))
      continue;
    st_.cands.push_back({s, e, std::string(PERSON), entry.score, PERSON_PRIO, ""});
  }
}

}  // namespace tw::detail::person_rules_impl
