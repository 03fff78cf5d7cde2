// tw-learn FOLDER: what a run would learn of the folder's organisations
// before reading any file. Prints each scanned file's scan size (characters)
// and then the learned record as JSON, for checking the pre-scan by hand.
#include <iostream>

#include "core/text.h"
#include "app/format_handlers.h"
#include "core/tool_main.h"
#include "run/org_scan.h"
#include "run/registry.h"
#include "run/source_walk.h"

int main(int argc, char** argv) {
  return tw::guarded_main("tw-learn", [&] {
    if (argc != 2) {
      std::cerr << "usage: tw-learn FOLDER\n";
      return 2;
    }
    tw::install_format_handlers(tw::Registry::global());
    tw::install_program_scan(tw::Registry::global());
    const std::filesystem::path src(argv[1]);
    const tw::SourceTree tree = tw::walk_source(src);
    // The learner is told of each file before reading it; its size is the
    // scan reading again, which only this tool pays for.
    auto announce = [&](const std::string& rel) {
      std::cout << "scan\t" << tw::scan_text(src / rel).size() << '\t' << rel << '\n';
    };
    const tw::OrgVocabulary learned = tw::learn_vocabulary(src, tree.folders, tree.files, {}, announce);
    std::cout << learned.to_json().dump(2) << '\n';
    return 0;
  });
}
