// The run's pre-scan of organisation names: file and folder names and the
// cheap text of every file, read once before the name pass, and the two
// learners that turn them into organisation and brand words.
#include "run/org_scan.h"

#include <algorithm>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/language.h"
#include "detect/name_words.h"
#include "detect/org/org_pass.h"
#include "run/org_learners.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Second-level labels under a country label ("co" of "co.uk"), and host
// labels that are mail providers or placeholders, never a firm's brand.
const std::set<std::u32string> SECOND_LEVEL = {U"ac",  U"co",  U"go",  U"me",  U"ne",  U"or", U"com",
                                               U"edu", U"gov", U"ltd", U"net", U"org", U"plc"};
const std::set<std::u32string> HOST_SKIP = {
    U"me",      U"aol",     U"gmx",       U"web",     U"www",     U"live",       U"mail",
    U"gmail",   U"yahoo",   U"icloud",    U"mailru",  U"proton",  U"yandex",     U"example",
    U"hotmail", U"outlook", U"localhost", U"googlemail", U"protonmail"};

// Every match of `rx` in each text.
template <class Visit>
void each_match(const std::vector<std::u32string>& texts, const Regex& rx, Visit visit) {
  for (const auto& text : texts)
    for (const Match& m : rx.find_all(text)) visit(m.str(text));
}

const Regex& WEB_HOST_RX() {
  static const Regex rx(
      UR"((?i)(?:(?<![\w])https?://|(?<![\w.@-])www\.)((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,24})(?![a-z0-9-]))");
  return rx;
}

const Regex& ROLE_MAILBOX_RX() {
  static const Regex rx(
      UR"((?i)(?<![\w.+-])(?:info|support|billing|hello|team|contact|admin|noreply|no-reply|donotreply|sales|help)"
      UR"(|accounts?|finance|office|press|legal|invoices?|payments?|notifications?|service|ops|careers|jobs|receipts?)"
      UR"(|security|privacy|partners?|marketing|feedback|orders?|bookings?|reservations?|hr|accounting)"
      UR"()@((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,24})(?![a-z0-9-]))");
  return rx;
}

std::optional<std::u32string> brand_label(std::u32string_view host) {
  std::vector<std::u32string> labels;
  std::u32string lower = to_lower(host);
  size_t a = 0;
  for (size_t i = 0; i <= lower.size(); ++i)
    if (i == lower.size() || lower[i] == U'.') {
      labels.push_back(lower.substr(a, i - a));
      a = i + 1;
    }
  if (labels.size() < 2) return std::nullopt;
  const size_t n = labels.size();
  const std::u32string& label = n >= 3 && SECOND_LEVEL.count(labels[n - 2]) ? labels[n - 3] : labels[n - 2];
  if (label.size() < 3 || HOST_SKIP.count(label)) return std::nullopt;
  if (!std::all_of(label.begin(), label.end(), [](char32_t c) { return is_letter(c); })) return std::nullopt;
  return label;
}

}  // namespace

std::u32string slug_text(std::u32string_view name) {
  size_t dot = name.rfind(U'.');
  if (dot != std::u32string_view::npos && dot > 0) name = name.substr(0, dot);
  std::u32string out;
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && std::u32string_view(U"-_.+").find(name[i]) != std::u32string_view::npos) ++i;
    size_t a = i;
    while (i < name.size() && std::u32string_view(U"-_.+").find(name[i]) == std::u32string_view::npos) ++i;
    if (a == i) continue;
    std::u32string piece(name.substr(a, i - a));
    if (to_lower(piece) == piece) piece = to_upper(piece.substr(0, 1)) + piece.substr(1);
    if (!out.empty()) out += U' ';
    out += piece;
  }
  return out;
}

namespace {

ScanReader& scan_reader() {
  static ScanReader reader;
  return reader;
}

}  // namespace

void install_scan_reader(ScanReader reader) { scan_reader() = std::move(reader); }

std::u32string scan_text(const fs::path& path) {
  const ScanReader& reader = scan_reader();
  return reader ? reader(path) : std::u32string();
}

std::set<std::u32string> org_words_of(const std::vector<std::u32string>& texts) {
  std::set<std::u32string> out;
  try {
    const auto& given = detail::_given_any();
    auto surname = [](std::u32string_view w) { return detail::_surname_like(w); };
    // A table writes its firms' names on every row: each text is read once.
    std::unordered_set<std::u32string> done;
    auto take = [&](std::u32string_view match) {
      if (!done.emplace(match).second) return;
      try {
        auto words = detail::org_words(match, given, surname);
        if (words.empty()) return;
        for (const auto& w : words)
          if (!given.count(w) && is_oov_safe(w)) return;
        for (const auto& w : words) out.insert(w);
      } catch (const std::exception&) {
      }
    };
    each_match(texts, detail::ORG_RX(), take);
    each_match(texts, detail::ORG_NOUN_RX(), take);
  } catch (const std::exception&) {
    // Without detection's word lists the run learns no organisation words.
  }
  return out;
}

std::set<std::u32string> brand_words_of(const std::vector<std::u32string>& texts) {
  std::set<std::u32string> out;
  for (const auto& text : texts) {
    if (text.find(U'.') == std::u32string::npos) continue;
    for (const Regex* rx : {&WEB_HOST_RX(), &ROLE_MAILBOX_RX()})
      for (const Match& m : rx->find_all(text))
        if (auto label = brand_label(m.str(text, 1))) out.insert(*label);
  }
  return out;
}

namespace {

Json text_list(const std::set<std::u32string>& items) {
  Json out = Json::array();
  for (const auto& w : items) out.push_back(to_utf8(w));
  return out;
}

std::set<std::u32string> text_set(const Json& record, const char* key) {
  std::set<std::u32string> out;
  if (!record.contains(key) || !record[key].is_array()) return out;
  for (const auto& w : record[key])
    if (w.is_string()) out.insert(from_utf8(w.get<std::string>()));
  return out;
}

}  // namespace

Json OrgVocabulary::to_json() const {
  Json out = Json::object();
  out["org_words"] = text_list(org_words);
  out["brand_words"] = text_list(brand_words);
  out["org_phrases"] = text_list(org_phrases);
  out["name_phrases"] = name_phrases ? text_list(*name_phrases) : Json(nullptr);
  out["firm_pairs"] = text_list(firm_pairs);
  out["firm_tails"] = text_list(firm_tails);
  out["firm_files"] = Json(firm_files);
  return out;
}

OrgVocabulary OrgVocabulary::from_json(const Json& record) {
  OrgVocabulary out;
  if (!record.is_object()) return out;
  out.org_words = text_set(record, "org_words");
  out.brand_words = text_set(record, "brand_words");
  out.org_phrases = text_set(record, "org_phrases");
  if (record.contains("name_phrases") && record["name_phrases"].is_array())
    out.name_phrases = text_set(record, "name_phrases");
  out.firm_pairs = text_set(record, "firm_pairs");
  out.firm_tails = text_set(record, "firm_tails");
  if (record.contains("firm_files") && record["firm_files"].is_array())
    for (const auto& f : record["firm_files"])
      if (f.is_string()) out.firm_files.push_back(f.get<std::string>());
  return out;
}

namespace {

// The record built one text at a time: names and file texts feed the word
// and phrase learners, file texts alone the three costly ones, each of which
// fails alone and keeps its default.
class Learner {
 public:
  Learner() { out_.name_phrases.emplace(); }
  void add_name(const std::u32string& text) { add_all({text}); }
  void add_file(const std::u32string& text) {
    const std::vector<std::u32string> texts = {text};
    add_all(texts);
    try {
      companies_.merge(company_phrases_of(texts));
    } catch (const std::exception&) {
    }
    try {
      if (out_.name_phrases) out_.name_phrases->merge(name_phrases_of(texts));
    } catch (const std::exception&) {
      out_.name_phrases.reset();
    }
    try {
      if (!pairs_failed_)
        for (auto& [k, tails] : firm_pairs_of(texts)) pairs_[k].merge(tails);
    } catch (const std::exception&) {
      pairs_failed_ = true;
    }
  }
  OrgVocabulary finish() {
    out_.org_phrases.merge(companies_);
    if (!pairs_failed_)
      for (auto& [k, tails] : pairs_) {
        out_.firm_pairs.insert(k);
        out_.firm_tails.merge(tails);
      }
    return std::move(out_);
  }

 private:
  void add_all(const std::vector<std::u32string>& texts) {
    out_.org_words.merge(org_words_of(texts));
    out_.brand_words.merge(brand_words_of(texts));
    out_.org_phrases.merge(org_phrases_of(texts));
  }
  OrgVocabulary out_;
  std::set<std::u32string> companies_;
  std::map<std::u32string, std::set<std::u32string>> pairs_;
  bool pairs_failed_ = false;
};

}  // namespace

OrgVocabulary learn_from_texts(const std::vector<std::u32string>& texts) {
  Learner learner;
  for (const auto& text : texts)
    if (!text.empty()) learner.add_file(text);
  return learner.finish();
}

OrgVocabulary learn_vocabulary(const fs::path& src, const std::vector<fs::path>& folders,
                               const std::vector<fs::path>& files, const std::set<std::string>& pass_by,
                               const std::function<void(const std::string&)>& on_scan) {
  // A file's text is learned from and let go before the next one is read:
  // no more than one scan text is held at a time.
  Learner learner;
  for (const auto* list : {&folders, &files})
    for (const auto& rel : *list) learner.add_name(slug_text(from_utf8(rel.filename().string())));
  static const Regex joiner(UR"((?i)[&+]|and|und)");
  std::vector<std::string> pair_candidates;  // files that may write a pair, in scan order
  for (const auto& rel : files) {
    std::string key = rel.string();
    if (pass_by.count(key)) continue;
    if (on_scan) on_scan(key);
    const std::u32string text = scan_text(src / rel);
    if (text.empty()) continue;
    learner.add_file(text);
    if (joiner.contains(text)) pair_candidates.push_back(key);
  }
  OrgVocabulary out = learner.finish();
  if (out.firm_pairs.empty()) return out;
  // The files that write a pair are found once every pair is known, by
  // reading again only the files that could hold one.
  try {
    const auto rx = org_phrase_rx(out.firm_pairs);
    for (const auto& key : pair_candidates)
      if (rx && rx->contains(scan_text(src / fs::path(key)))) out.firm_files.push_back(key);
  } catch (const std::exception&) {
    out.firm_pairs.clear();
    out.firm_tails.clear();
    out.firm_files.clear();
  }
  return out;
}

}  // namespace tw
