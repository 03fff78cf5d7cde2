// The one executable of Tarnwick: the window and the headless command line.
#include <string>
#include <vector>

#include "run/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tw::program_main(args);
}
