// Development tool for drawings (EMF, WMF, SVG, packed or not):
//   tw-drawing strings FILE             each string an EMF or WMF draws with its
//                                       place and advances, one a line, then
//                                       the units the strings form for planning
//   tw-drawing replace FILE OUT OLD=NEW...
//                                       the drawing written to OUT with every
//                                       OLD in its units replaced by NEW,
//                                       through the same write-back as packages
// What could not be checked goes to the error stream; damaged input ends
// with its reason there and exit code 1.
#include <fstream>
#include <iostream>
#include <string>

#include "core/text.h"
#include "formats/office/emf.h"
#include "formats/office/vector.h"
#include "formats/office/wmf.h"
#include "formats/zip/codec.h"

namespace {

using namespace tw::office;

constexpr uint64_t CAP = 1ull << 30;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the file");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string shown(const std::u32string& s) {
  std::string out;
  for (char c : tw::to_utf8(s)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void print(const char* what, const std::deque<DrawnText>& items) {
  for (const DrawnText& t : items) {
    std::cout << what << "\tx=" << t.x << "\ty=" << t.y << "\t\"" << shown(t.text) << "\"";
    if (!t.adv.empty()) {
      std::cout << "\tadv=";
      for (size_t i = 0; i < t.adv.size(); ++i) std::cout << (i ? "," : "") << t.adv[i];
    }
    std::cout << '\n';
  }
}

// The strings of an EMF or WMF with their places; an SVG has none to show.
void strings(std::string data) {
  if (data.starts_with("\x1F\x8B")) data = tw::zip::inflate_whole(data, 31, CAP).value_or(data);
  DrawingSink sink;
  if (data.size() >= 44 && data.substr(40, 4) == " EMF") {
    Emf emf(data, sink);
    print("emf+", emf.plus_items);
    print("emf", emf.emf_items);
    print("description", emf.groups);
  } else if (!data.starts_with("<") && data.find("<svg") == std::string::npos) {
    Wmf wmf(data, sink);
    print("wmf", wmf.items);
    if (wmf.emf) {
      print("emf+", wmf.emf->plus_items);
      print("emf", wmf.emf->emf_items);
      print("description", wmf.emf->groups);
    }
  }
  for (const std::string& r : sink.reports) std::cerr << "not checked: " << r << '\n';
}

struct Opened {
  OfficeEngine engine;
  std::map<std::string, long long> stats;
  std::vector<std::string> warnings, unchecked;
  Ctx ctx{engine, stats, warnings, unchecked};
  Tally tally;
  std::unique_ptr<VectorDrawing> drawing;
};

void units(Opened& o, const std::string& data) {
  o.drawing = open_vector("drawing", data, o.ctx, {}, o.tally, CAP);
  for (const Unit& u : o.ctx.units) std::cout << "unit\t\"" << shown(u.text) << "\"\n";
  for (const std::u32string& p : o.drawing->probes) std::cout << "probe\t\"" << shown(p) << "\"\n";
  for (const std::string& n : o.tally.unchecked) std::cerr << n << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  try {
    if (verb == "strings" && argc == 3) {
      std::string data = read_all(argv[2]);
      strings(data);
      Opened o;
      units(o, data);
      return 0;
    }
    if (verb == "replace" && argc >= 4) {
      std::string data = read_all(argv[2]);
      Opened o;
      units(o, data);
      for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) throw std::runtime_error("a replacement is OLD=NEW");
        std::u32string from = tw::from_utf8(arg.substr(0, eq)), to = tw::from_utf8(arg.substr(eq + 1));
        for (Unit& u : o.ctx.units) {
          std::vector<Rep> reps;
          for (size_t at = u.text.find(from); !from.empty() && at != std::u32string::npos; at = u.text.find(from, at + from.size()))
            reps.push_back(Rep{at, at + from.size(), from, to, "TOOL"});
          if (apply_unit(u, reps, o.stats)) u.finalize();
        }
      }
      std::ofstream(argv[3], std::ios::binary) << build_vector(*o.drawing, data);
      return 0;
    }
    std::cerr << "usage: tw-drawing strings FILE | replace FILE OUT OLD=NEW...\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
