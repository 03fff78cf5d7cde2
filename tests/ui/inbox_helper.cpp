// A stand-in for a running window in the hand-off tests: a process of its own
// with a real inbox, which writes every folder it receives, one a line, to a
// file. Arguments: the application-support folder and the file. It stops its
// inbox and ends on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "ui/handoff.h"

namespace {
volatile sig_atomic_t stop = 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::signal(SIGTERM, [](int) { stop = 1; });
  const std::string out = argv[2];
  tw::ui::Inbox inbox(
      [out](const std::string& folder) {
        std::ofstream(out, std::ios::app) << folder << "\n";
      },
      std::filesystem::path(argv[1]));
  if (!inbox.start()) return 1;
  while (!stop) ::usleep(20'000);
  inbox.stop();
  return 0;
}
