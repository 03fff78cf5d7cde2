// tw-detect: reads a text (UTF-8) on standard input and prints the spans that
// detection finds, one JSON object per line with "start", "end" (code-point
// offsets), "etype", "score" and "text". A development aid for debugging and
// evaluation. An error (a text it cannot read) is reported on standard
// error with exit status 1. `tw-detect --cyr WORD...` instead prints, for
// each Cyrillic word, what the Cyrillic name rules read in it: its name
// readings, case bases, Latin spellings and consonant skeletons.
// `tw-detect --registry NAMES` reads full person names from the file NAMES
// (one a line) and prints where the text on standard input names one of
// them as a person, with the token's grade and why it was taken.
// `tw-detect --persons` prints, for each chunk, the person rules' working list
// just before it turns into candidates: one JSON object per entry with the
// chunk's number, the entry's offsets in that chunk, its text, the rule or
// finder that added it, its score and whether it came from a slot; then, for
// the whole text, each person or town span that the second look dropped or
// trimmed, with the rule that did it.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "core/text.h"
#include "core/tool_main.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/detect.h"
#include "detect/org/second_look.h"
#include "detect/person_rules.h"
#include "detect/registry.h"

int run_tool() {
  std::ios::sync_with_stdio(false);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::u32string text = tw::from_utf8(input);
  for (const tw::Span& s : tw::detect(text)) {
    nlohmann::ordered_json line;
    line["start"] = s.start();
    line["end"] = s.end();
    line["etype"] = s.etype();
    line["score"] = s.score();
    line["text"] = tw::to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start()));
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}

namespace {

nlohmann::ordered_json utf8_list(const std::vector<std::u32string>& words) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& w : words) out.push_back(tw::to_utf8(w));
  return out;
}

int print_cyrillic_words(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::u32string w = tw::from_utf8(argv[i]);
    nlohmann::ordered_json line;
    line["word"] = argv[i];
    nlohmann::ordered_json readings = nlohmann::ordered_json::array();
    for (const auto& r : tw::detail::name_readings(w))
      readings.push_back({r.kind, tw::to_utf8(r.lemma), r.gender, r.grammatical_case});
    line["readings"] = readings;
    line["case_bases"] = utf8_list(tw::detail::_cyr_case_bases(w));
    line["latin"] = utf8_list(tw::detail::_latin_forms(w));
    line["skeletons"] = utf8_list(tw::detail::_cyr_skel(w));
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}

int print_registry_hits(const std::string& names_path) {
  std::ifstream names_file(names_path);
  if (!names_file) throw std::runtime_error("cannot read the names file");
  std::vector<std::u32string> names;
  for (std::string line; std::getline(names_file, line);) names.push_back(tw::from_utf8(line));
  const tw::PersonRegistry registry(names);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::u32string text = tw::from_utf8(input);
  for (const auto& hit : registry.explained_hits(text)) {
    nlohmann::ordered_json line;
    line["start"] = hit.start;
    line["end"] = hit.end;
    line["text"] = tw::to_utf8(std::u32string_view(text).substr(hit.start, hit.end - hit.start));
    line["grade"] = hit.grade;
    line["reason"] = hit.reason;
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}

int print_person_list() {
  size_t chunk = 0;
  tw::detail::set_person_trace([&](std::u32string_view text, const std::vector<tw::detail::PersonTraceEntry>& persons) {
    for (const auto& p : persons) {
      nlohmann::ordered_json line;
      line["chunk"] = chunk;
      line["start"] = p.start;
      line["end"] = p.end;
      line["text"] = tw::to_utf8(text.substr(p.start, p.end - p.start));
      line["rule"] = p.rule;
      line["score"] = p.score;
      line["slot"] = p.slot;
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    ++chunk;
  });
  tw::detail::set_refine_trace([](std::u32string_view text, const std::vector<tw::detail::RefineNote>& notes) {
    for (const auto& n : notes) {
      nlohmann::ordered_json line;
      line["second_look"] = n.dropped ? "dropped" : "trimmed";
      line["start"] = n.start;
      line["end"] = n.end;
      line["text"] = tw::to_utf8(text.substr(n.start, n.end - n.start));
      line["rule"] = n.rule;
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  });
  std::ios::sync_with_stdio(false);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  tw::detect(tw::from_utf8(input));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--cyr")
    return tw::guarded_main("tw-detect", [&] { return print_cyrillic_words(argc, argv); });
  if (argc == 3 && std::string(argv[1]) == "--registry")
    return tw::guarded_main("tw-detect", [&] { return print_registry_hits(argv[2]); });
  if (argc > 1 && std::string(argv[1]) == "--persons")
    return tw::guarded_main("tw-detect", [] { return print_person_list(); });
  return tw::guarded_main("tw-detect", [] { return run_tool(); });
}
