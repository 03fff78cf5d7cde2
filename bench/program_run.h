// One run of an outside program from a benchmark, as a user starts it: its
// wall time, the processor time it and its children spent, and its peak
// memory (that of the program or of a child, whichever is larger). Standard
// output is thrown away; a failed run throws.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_program {

struct Ran {
  double seconds = 0;  // wall
  double cpu = 0;      // user and system, the program's and its children's
  double peak_mb = 0;
};

inline double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

inline Ran run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Ran ran;
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  // wait4 counts the program itself and the children it waited for (a
  // program's worker process among them).
  ran.cpu = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  ran.peak_mb = static_cast<double>(std::max(ru.ru_maxrss, children.ru_maxrss)) / 1024.0;
  return ran;
}

}  // namespace bench_program
