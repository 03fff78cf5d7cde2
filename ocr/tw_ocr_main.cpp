// Development tool. `tw-ocr lines PICTURE` reads a picture file with the
// built-in reader and prints one JSON object per recognised line: its quad,
// text, confidences, character extents, the page's rotation and the scale.
// `tw-ocr plan PICTURE` reads it and prints what the cover plan covers, one
// JSON object per cover (the line's text, the covered text, the reason),
// then the plan's counters; `tw-ocr plan --lines FILE` plans a reading given
// as the JSON lines `tw-ocr lines` prints, without the recogniser.
// `tw-ocr redact PICTURE OUT` writes the redacted copy of a picture file and
// prints its record. The engine is detection alone: no run, so no folder-wide
// names or run options, and metadata values become their type in brackets.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/text.h"
#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/image_files.h"
#include "ocr/plan.h"
#include "ocr/reader.h"

namespace {

// Detection as the only engine service.
class DetectOnly : public tw::HandlerEngine {
 public:
  std::vector<tw::Replacement> plan(std::u32string_view text) override {
    std::vector<tw::Replacement> out;
    for (const auto& s : tw::detect(text))
      out.emplace_back(s.start(), s.end(), std::u32string(text.substr(s.start(), s.end() - s.start())),
                       bracketed(s.etype()), s.etype());
    return out;
  }
  std::vector<tw::Span> spans(std::u32string_view text) override { return tw::detect(text); }
  std::u32string replace_value(std::u32string_view, std::string_view etype) override { return bracketed(etype); }
  std::u32string pseudo_replace(std::u32string_view, std::string_view etype) override { return bracketed(etype); }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  static std::u32string bracketed(std::string_view etype) { return U"[" + tw::ascii32(etype) + U"]"; }
  Renames renames_;
};

void redact_file(const std::string& src, const std::string& dst) {
  DetectOnly engine;
  auto handler = tw::ocr::make_image_handler();
  const tw::FileStats stats = handler->process(src, dst, engine);
  std::cout << stats.to_dict().dump() << "\n";
}

tw::ocr::UprightReading read_picture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto decoded = tw::ocr::decode_picture(bytes);
  if (decoded.damaged) std::cerr << "tw-ocr: the picture is damaged; read as far as it goes\n";
  if (decoded.frames > 1) std::cerr << "tw-ocr: first of " << decoded.frames << " frames read\n";
  return tw::ocr::read_upright(decoded.picture);
}

std::vector<tw::ocr::Line> read_lines_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<tw::ocr::Line> lines;
  for (std::string row; std::getline(in, row);) {
    if (row.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto j = nlohmann::json::parse(row);
    tw::ocr::Line l;
    l.text = tw::from_utf8(j.at("text").get<std::string>());
    l.conf = j.value("conf", 1.0);
    for (size_t k = 0; k < 4; ++k) l.quad[k] = {j.at("quad").at(k).at(0).get<float>(), j.at("quad").at(k).at(1).get<float>()};
    l.cconf = j.value("cconf", std::vector<double>(l.text.size(), l.conf));
    if (j.contains("frac"))
      for (const auto& f : j["frac"]) l.frac.emplace_back(f.at(0).get<double>(), f.at(1).get<double>());
    if (l.frac.size() != l.text.size()) l.frac = tw::ocr::uniform_frac(l.text.size());
    if (l.cconf.size() != l.text.size()) l.cconf.assign(l.text.size(), l.conf);
    lines.push_back(std::move(l));
  }
  return lines;
}

void print_lines(const tw::ocr::UprightReading& reading) {
  for (const auto& line : reading.lines) {
    nlohmann::ordered_json j;
    j["quad"] = nlohmann::json::array();
    for (const auto& p : line.quad) j["quad"].push_back({p[0], p[1]});
    j["text"] = tw::to_utf8(line.text);
    j["conf"] = line.conf;
    j["cconf"] = line.cconf;
    j["frac"] = nlohmann::json::array();
    for (const auto& [a, b] : line.frac) j["frac"].push_back({a, b});
    j["rotation"] = reading.degrees;
    j["scale"] = reading.scale;
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
}

void print_plan(const std::vector<tw::ocr::Line>& lines) {
  DetectOnly engine;
  const auto p = tw::ocr::plan(lines, engine);
  for (const auto& c : p.cover) {
    const auto& t = lines[c.line].text;
    const size_t a = std::min(c.start, t.size());
    nlohmann::ordered_json j;
    j["line"] = tw::to_utf8(t);
    j["covered"] = tw::to_utf8(t.substr(a, std::min(c.end, t.size()) - a));
    j["reason"] = c.reason;
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  nlohmann::ordered_json counters;
  counters["pii"] = nlohmann::ordered_json::object();
  for (const auto& [type, n] : p.info.pii) counters["pii"][type] = n;
  counters["label_values"] = p.info.label_values;
  counters["signatures"] = p.info.signatures;
  counters["mrz_lines"] = p.info.mrz_lines;
  counters["propagated"] = p.info.propagated;
  counters["uncertain_lines"] = p.info.uncertain_lines;
  std::cout << nlohmann::ordered_json{{"counters", counters}}.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool lines_cmd = args.size() == 2 && args[0] == "lines";
  const bool plan_picture = args.size() == 2 && args[0] == "plan" && args[1] != "--lines";
  const bool plan_lines = args.size() == 3 && args[0] == "plan" && args[1] == "--lines";
  const bool redact = args.size() == 3 && args[0] == "redact";
  if (!lines_cmd && !plan_picture && !plan_lines && !redact) {
    std::cerr << "usage: tw-ocr lines PICTURE | tw-ocr plan PICTURE | tw-ocr plan --lines FILE"
                 " | tw-ocr redact PICTURE OUT\n";
    return 2;
  }
  try {
    if (lines_cmd) print_lines(read_picture(args[1]));
    else if (plan_picture) print_plan(read_picture(args[1]).lines);
    else if (redact) redact_file(args[1], args[2]);
    else print_plan(read_lines_file(args[2]));
  } catch (const tw::Error& e) {
    std::cerr << "tw-ocr: " << e.tw_reason << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tw-ocr: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
