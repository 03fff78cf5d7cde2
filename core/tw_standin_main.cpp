// tw-standin: reads lines "ETYPE<TAB>VALUE" on standard input and prints the
// stand-in of each value under the key given as --key-hex (64 hex digits), one
// line per input line. A development aid for checks from outside the program.
#include <iostream>
#include <string>

#include "core/pseudonymizer.h"
#include "core/tool_main.h"

namespace {

int usage() {
  std::cerr << "usage: tw-standin --key-hex <64 hex digits>  (reads ETYPE<TAB>VALUE lines on standard input)\n";
  return 2;
}

bool parse_hex(const std::string& hex, std::string& out) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = 0; k < 2; ++k) {
      char c = hex[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return true;
}

}  // namespace

int run_tool(int argc, char** argv) {
  std::string key;
  if (argc != 3 || std::string(argv[1]) != "--key-hex" || !parse_hex(argv[2], key)) return usage();
  tw::Pseudonymizer pseudo(key);
  std::string line;
  long n = 0;
  while (std::getline(std::cin, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cerr << "tw-standin: line " << n << " has no tab between type and value\n";
      return 1;
    }
    std::cout << pseudo.replace_utf8(line.substr(tab + 1), line.substr(0, tab)) << '\n';
  }
  return 0;
}

int main(int argc, char** argv) {
  return tw::guarded_main("tw-standin", [&] { return run_tool(argc, argv); });
}
