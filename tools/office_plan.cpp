// Development tool for Word, Excel and PowerPoint packages:
//   tw-office plan FILE...
//                         each package read through the program's detection
//                         (the default project's key) and each planning step
//                         shown in order: planner, final rules, table rules,
//                         company blocks, company places, letterhead phones,
//                         propagation, then the swept paths and values that
//                         change. A step's line counts the units with changes
//                         and those the step itself changed; the first step
//                         lists every unit with a change, later steps only the
//                         units whose plan they changed. A package inside the
//                         package shows its own steps after the outer ones.
//                         Nothing is written; what could not be checked and
//                         the warnings go to the error stream at the end.
//                         With several files, each begins with a line
//                         "file PATH".
// A file that cannot be read gives its reason on the error stream, the
// others are still read, and the exit code is 1.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/tool_main.h"
#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "run/engine.h"
#include "run/shared_engine.h"

namespace {

using namespace tw::office;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the file");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text on one line: controls (line breaks, the story separator) escaped.
std::string shown(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (c == U'\\') out += U"\\\\";
    else if (c == U'\n') out += U"\\n";
    else if (c == U'\t') out += U"\\t";
    else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      static const char* HEX = "0123456789abcdef";
      out += U"\\x";
      out += static_cast<char32_t>(HEX[(c >> 4) & 15]);
      out += static_cast<char32_t>(HEX[c & 15]);
    } else out += c;
  }
  return "\"" + tw::to_utf8(out) + "\"";
}

void print_text(const PlannedText& t) {
  std::cout << "  " << t.part << " " << t.kind << " " << shown(t.text) << '\n';
  if (t.plan.empty()) std::cout << "    (no changes)\n";
  for (const Rep& r : t.plan)
    std::cout << "    [" << r.start << "," << r.end << ") " << r.etype << " " << shown(r.original) << " -> "
              << shown(r.replacement) << '\n';
}

// Each step against the one before it, within one package.
class StepPrinter {
 public:
  void operator()(std::string_view step, const std::vector<PlannedText>& texts) {
    bool first = step == "planner";
    if (first) previous_.clear();
    if (step == "swept values") {
      std::cout << "step " << step << ": " << texts.size() << " changed\n";
      for (const PlannedText& t : texts) print_text(t);
      return;
    }
    size_t with = 0, changed = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].plan.empty()) ++with;
      if (!first && i < previous_.size() && previous_[i] != texts[i].plan) ++changed;
    }
    std::cout << "step " << step << ": " << texts.size() << " units, " << with << " with changes";
    if (!first) std::cout << ", " << changed << " changed by this step";
    std::cout << '\n';
    for (size_t i = 0; i < texts.size(); ++i) {
      bool show = first ? !texts[i].plan.empty() : i < previous_.size() && previous_[i] != texts[i].plan;
      if (show) print_text(texts[i]);
    }
    previous_.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) previous_[i] = texts[i].plan;
  }

 private:
  std::vector<std::vector<Rep>> previous_;
};

// `label` leads each line on the error stream ("PATH: " when several files are read).
void plan(tw::HandlerEngine& engine, const char* path, const std::string& label) {
  std::string data = read_all(path);
  if (data.empty()) return;
  if (auto why = open_error(data)) throw std::runtime_error(*why);
  StepPrinter printer;
  PackageEnv env{tw::office_engine(engine), {}, {nullptr, &engine}, std::ref(printer)};
  Tally tally;
  redact_package(data, env, tally);
  for (const std::string& w : tally.warnings) std::cerr << label << "warning: " << w << '\n';
  for (const std::string& u : tally.unchecked) std::cerr << label << "not checked: " << u << '\n';
}

int plan_all(const std::vector<const char*>& paths) {
  tw::Engine engine;
  // The run's checks over detection, as a folder run with nothing learned yet sees them.
  const std::unique_ptr<tw::HandlerEngine> shared = tw::taught_engine(engine, {});
  int status = 0;
  for (const char* path : paths) {
    if (paths.size() > 1) std::cout << "file " << path << std::endl;
    try {
      plan(*shared, path, paths.size() > 1 ? std::string(path) + ": " : std::string());
    } catch (const std::exception& e) {
      std::cerr << path << ": " << e.what() << '\n';
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "plan" && argc >= 3)
    return tw::guarded_main("tw-office", [&] { return plan_all(std::vector<const char*>(argv + 2, argv + argc)); });
  std::cerr << "usage: tw-office plan FILE...\n";
  return 2;
}
