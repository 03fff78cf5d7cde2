// The window's settings and hand-off costs: a later launch's folder reaching
// a running window (from starting `tarnwick FOLDER` to its exit once the
// window claimed the folder; goal under 0.5 s), and putting real values back
// into 2,000,000 characters against a record of 100,000 pairs through the
// window's operation (goal under 2 s on one core).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "run/record.h"
#include "ui/controller.h"
#include "ui/handoff.h"

// Times two window operations with Google Benchmark. One spawns the program with a folder and
// waits for its exit, while an inbox in this process counts the folders that arrive. The other
// writes a large record, then restores one long text through a controller. Both keep their files
// under the directory work_dir makes on first use, which main removes after the last benchmark.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int PAIRS = 100'000;
constexpr size_t TEXT_CHARS = 2'000'000;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    // mkdtemp replaces the six X characters in place, so it needs a writable string rather than a
    // path.
    std::string tmpl = (fs::temp_directory_path() / "tw-settings-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(tmpl);
  }();
  return dir;
}

// Blocks until the child exits and returns its exit code, or -1 if it could not be spawned or was
// ended by a signal. posix_spawn does not search PATH, so args[0] must be a path.
int run_program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // The inherited XDG_CONFIG_HOME is dropped so that the value in env_extra is the only one the
    // child sees.
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_LaunchToClaim(benchmark::State& state) {
  const fs::path xdg = work_dir() / "xdg", folder = work_dir() / "case";
  fs::create_directories(folder);
  std::atomic<int> got{0};
  tw::ui::Inbox inbox([&](const std::string&) { ++got; }, xdg / "Tarnwick");
  if (!inbox.start()) {
    state.SkipWithError("no inbox");
    return;
  }
  for (auto _ : state) {
    if (run_program({TARNWICK_BIN, folder.string()}, {"XDG_CONFIG_HOME=" + xdg.string()}) != 0) {
      state.SkipWithError("the launch did not hand its folder over");
      break;
    }
  }
  inbox.stop();
  state.counters["claimed"] = got.load();
}
// The work is done in a child process, so wall time is measured rather than this thread's
// processor time.
BENCHMARK(BM_LaunchToClaim)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

class NoWindow : public tw::ui::WindowHost {
 public:
  void page_waiting() override {}
  std::optional<std::string> choose_folder() override { return std::nullopt; }
};

void BM_RestoreTwoMillionCharacters(benchmark::State& state) {
  ::setenv("TW_CONFIG_DIR", (work_dir() / "cfg").c_str(), 1);
  std::vector<tw::RecordPair> pairs;
  pairs.reserve(PAIRS);
  for (int i = 0; i < PAIRS; ++i)
    pairs.push_back({U"Real Person " + tw::from_utf8(std::to_string(i)),
                     U"Stand In " + tw::from_utf8(std::to_string(i)), "PERSON"});
  tw::record_mapping(std::nullopt, pairs, "bench");
  // Stand-ins spread through ordinary prose, to two million characters.
  std::u32string text;
  for (int i = 0; text.size() < TEXT_CHARS; i = (i + 7919) % PAIRS)
    text += U"The letter from Stand In " + tw::from_utf8(std::to_string(i)) + U" arrived on Tuesday. ";
  text.resize(TEXT_CHARS);
  const std::string utf8 = tw::to_utf8(text);
  NoWindow host;
  tw::ui::ControllerOptions opts;
  opts.pusher_thread = false;
  tw::ui::Controller controller(host, std::nullopt, opts);
  long long n = 0;
  for (auto _ : state) {
    tw::Json answer = controller.restore_text("default", utf8);
    n = answer.value("n", 0LL);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["put_back"] = static_cast<double>(n);
}
BENCHMARK(BM_RestoreTwoMillionCharacters)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a failed removal does not throw, and the exit code stays 0.
  std::error_code ec;
  fs::remove_all(work_dir(), ec);
  return 0;
}
