// Development tool for the legacy formats:
//   tw-legacy tree FILE          a compound file's storages and streams with
//                                their sizes, one a line, nested by indent
//   tw-legacy cat FILE PATH      one stream's bytes (PATH names joined by "/")
//   tw-legacy rtf-text FILE      the readable text of an RTF document
//   tw-legacy ppt-shapes FILE    a presentation's slides and the shapes on
//                                them and their masters, one a line
//   tw-legacy convert FILE DIR   the unredacted modern form of an old
//                                binary document written into DIR under its
//                                stem, with the conversion's warnings on the
//                                error stream
// Damaged input ends with its reason on the error stream and exit code 1.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/ppt_convert.h"
#include "formats/legacy/ppt_reader.h"
#include "formats/legacy/rtf.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/xls.h"
#include "formats/legacy/msg.h"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the file");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void tree(const tw::cfb::Node& n, int depth) {
  for (const auto& k : n.kids) {
    std::cout << std::string(depth * 2, ' ') << k.name;
    if (k.stream) std::cout << "  " << k.data.size();
    else std::cout << "/";
    std::cout << '\n';
    if (!k.stream) tree(k, depth + 1);
  }
}

void ppt_shapes(const std::string& file) {
  using namespace tw::legacy::ppt;
  Reader rd(file);
  std::cout << "structure " << (rd.ok ? "read" : "not followed") << ", slides " << rd.lists[0].size() << ", masters "
            << rd.lists[1].size() << ", notes " << rd.lists[2].size() << '\n';
  auto dump = [&](const Sheet& sh, const char* tag) {
    for (const Shape& x : sh.shapes) {
      std::cout << tag << " type " << x.spt << " flags 0x" << std::hex << x.flags << std::dec << " ph "
                << (x.ph ? std::to_string(*x.ph) : "-") << " at ";
      if (x.rect) std::cout << x.rect->l << ',' << x.rect->t << ',' << x.rect->r << ',' << x.rect->b;
      else std::cout << '-';
      std::cout << " props";
      for (const auto& [k, v] : x.opts.v) std::cout << " 0x" << std::hex << k << "=0x" << v << std::dec;
      if (x.text) std::cout << " text " << tw::legacy::word::utf8_of(x.text->text.substr(0, 40));
      std::cout << '\n';
    }
  };
  for (const SlideRef& s : rd.slides()) {
    std::cout << "slide " << s.slide_id << " flags " << s.sheet->flags << (s.notes ? " with notes" : "") << '\n';
    dump(*s.sheet, "  ");
    if (const Sheet* m = rd.master_of(*s.sheet)) dump(*m, "  master");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  try {
    if (cmd == "tree" && argc == 3) {
      tree(tw::cfb::read(read_all(argv[2])), 0);
      return 0;
    }
    if (cmd == "cat" && argc == 4) {
      std::vector<std::string> path;
      std::string part;
      for (char c : std::string(argv[3])) {
        if (c == '/') path.push_back(part), part.clear();
        else part += c;
      }
      path.push_back(part);
      tw::cfb::Node root = tw::cfb::read(read_all(argv[2]));
      const tw::cfb::Node* n = tw::cfb::find(root, path);
      if (!n || !n->stream) throw std::runtime_error("no such stream");
      std::cout << n->data;
      return 0;
    }
    if (cmd == "ppt-shapes" && argc == 3) {
      ppt_shapes(read_all(argv[2]));
      return 0;
    }
    if (cmd == "rtf-text" && argc == 3) {
      std::cout << tw::to_utf8(tw::legacy::rtf_plain_text(read_all(argv[2]))) << '\n';
      return 0;
    }
    if (cmd == "convert" && argc == 4) {
      std::filesystem::path src(argv[2]);
      std::string ext = tw::lower_ascii(src.extension().string());
      std::vector<std::string> warnings;
      std::filesystem::path out;
      if (ext == ".doc" || ext == ".dot") {
        out = std::filesystem::path(argv[3]) / (src.stem().string() + ".docx");
        tw::legacy::word::convert_doc(src, out, warnings);
      } else if (ext == ".xls" || ext == ".xlt") {
        out = std::filesystem::path(argv[3]) / (src.stem().string() + ".xlsx");
        tw::legacy::xls_to_xlsx(src, out, warnings);
      } else if (ext == ".ppt" || ext == ".pps" || ext == ".pot") {
        out = std::filesystem::path(argv[3]) / (src.stem().string() + ".pptx");
        tw::legacy::ppt::convert_ppt(src, out, warnings);
      } else if (ext == ".msg") {
        out = std::filesystem::path(argv[3]) / (src.stem().string() + ".eml");
        tw::legacy::convert_msg(src, out, warnings);
      } else {
        throw std::runtime_error("no converter for " + ext);
      }
      for (const auto& w : warnings) std::cerr << w << '\n';
      std::cout << out.string() << '\n';
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  std::cerr << "usage: tw-legacy tree FILE | cat FILE PATH | rtf-text FILE | ppt-shapes FILE | convert FILE DIR\n";
  return 2;
}
