// The window's costs: listing a folder of 50,000 files and making the first
// full render's script for it (goal: under 0.5 s on one core), one patch
// cycle over those 50,000 rows with 8 of them changed (goal: under 1 ms), and
// the start of a worker process as the program starts it against the same
// start with the window's libraries loaded into it (the module preloaded).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "ui/controller.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int FILES = 50'000;
constexpr int PER_FOLDER = 500;
constexpr int CHANGED = 8;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-window-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(tmpl);
  }();
  return dir;
}

// 50,000 small files in folders of 500, made once per process.
const fs::path& big_folder() {
  static const fs::path src = [] {
    fs::path root = work_dir() / "Case files";
    for (int i = 0; i < FILES; ++i) {
      fs::path folder = root / ("Matter " + std::to_string(i / PER_FOLDER));
      if (i % PER_FOLDER == 0) fs::create_directories(folder);
      std::ofstream(folder / ("note " + std::to_string(i) + ".txt")) << "a note\n";
    }
    return root;
  }();
  return src;
}

class QuietHost : public tw::ui::WindowHost {
 public:
  void page_waiting() override {}
  std::optional<std::string> choose_folder() override { return std::nullopt; }
};

struct QuietEngine : tw::ui::WindowEngine {
  using WindowEngine::WindowEngine;
  std::vector<tw::Span> detected(std::u32string_view) override { return {}; }
};

// The run holds until cancelled; while it holds, the bench reaches its
// progress callback through `held_progress`.
std::atomic<const tw::ProgressFn*> held_progress{nullptr};

tw::ui::ControllerOptions bench_options() {
  tw::ui::ControllerOptions o;
  o.pusher_thread = false;
  o.free_space = [](const fs::path&) -> std::optional<long long> { return 1LL << 50; };
  o.engine_factory = [](tw::ui::KindCounter* counter, const std::atomic<bool>* cancel) -> std::unique_ptr<tw::Engine> {
    return std::make_unique<QuietEngine>(std::string(32, 'k'), counter, cancel);
  };
  o.runner_factory = [](const std::atomic<bool>* cancel, std::optional<tw::RunOptions>) -> tw::ui::Runner {
    return [cancel](const fs::path&, const fs::path& dst, tw::Engine&, const tw::ProgressFn& progress) -> tw::Report {
      fs::create_directories(dst);
      held_progress = &progress;
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held_progress = nullptr;
      throw tw::Cancelled{};
    };
  };
  return o;
}

// A controller with its engine ready and the page loaded.
struct Window {
  QuietHost host;
  tw::ui::Controller controller{host, std::nullopt, bench_options()};
  Window() {
    ::setenv("TW_CONFIG_DIR", (work_dir() / "config").c_str(), 1);
    controller.start();
    controller.page_loaded();
    controller.push_cycle();
    controller.outbox().take();
  }
  void stop() {
    controller.cancel();
    controller.wait_idle(30);
    controller.push_cycle();
    controller.outbox().take();
  }
};

void BM_ListingAndFirstRender(benchmark::State& state) {
  const fs::path& src = big_folder();
  Window w;
  size_t bytes = 0;
  for (auto _ : state) {
    w.controller.open_folder(src.string());
    w.controller.push_cycle();
    auto scripts = w.controller.outbox().take();
    if (scripts.empty() || w.controller.state() != "working") {
      state.SkipWithError(("no render: " + w.controller.error()).c_str());
      break;
    }
    bytes = scripts.back().size();
    state.PauseTiming();
    w.stop();
    state.ResumeTiming();
  }
  state.counters["rows"] = FILES;
  state.counters["render_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListingAndFirstRender)->Unit(benchmark::kMillisecond)->Iterations(5);

// The listing alone, the part of the above that reads the disk.
void BM_ListingAlone(benchmark::State& state) {
  const fs::path& src = big_folder();
  for (auto _ : state) benchmark::DoNotOptimize(tw::ui::list_files(src).size());
}
BENCHMARK(BM_ListingAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each cycle: 8 rows change (4 start, 4 finish), then the pusher makes the
// patch and its script.
void BM_PatchCycle(benchmark::State& state) {
  const fs::path& src = big_folder();
  Window w;
  w.controller.open_folder(src.string());
  w.controller.push_cycle();
  w.controller.outbox().take();
  while (!held_progress.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const tw::ProgressFn& progress = *held_progress.load();
  std::vector<std::string> names;
  for (int i = 0; i < FILES; ++i)
    names.push_back("Matter " + std::to_string(i / PER_FOLDER) + "/note " + std::to_string(i) + ".txt");
  long long next = 0;
  tw::FileStats stats;
  stats.replacements = 1;
  stats.by_type = {{"PERSON", 1}};
  size_t bytes = 0;
  for (auto _ : state) {
    for (int k = 0; k < CHANGED / 2; ++k) {
      const std::string& rel = names[static_cast<size_t>((next + k) % FILES)];
      progress(next + k, FILES, rel, nullptr);
      stats.src = rel;
      progress(next + k + 1, FILES, rel, &stats);
    }
    next += CHANGED / 2;
    w.controller.push_cycle();
    auto scripts = w.controller.outbox().take();
    bytes = scripts.empty() ? 0 : scripts.back().size();
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes);
  w.stop();
}
BENCHMARK(BM_PatchCycle)->Unit(benchmark::kMicrosecond);

// One start of a worker that finds no job and ends, as a run starts each.
double worker_start_seconds(bool window_libraries) {
  std::vector<std::string> args{TARNWICK_BIN, "--cli", "--worker"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env_text.emplace_back(*e);
  if (window_libraries) env_text.push_back(std::string("LD_PRELOAD=") + WINDOW_MODULE_PATH);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, TARNWICK_BIN, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start the worker");
  ::waitpid(pid, nullptr, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WorkerStart(benchmark::State& state) {
  const bool window_libraries = state.range(0) != 0;
  for (auto _ : state) {
    const double s = worker_start_seconds(window_libraries);
    state.SetIterationTime(s);
  }
  state.SetLabel(window_libraries ? "window libraries loaded" : "as the program starts it");
}
BENCHMARK(BM_WorkerStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_dir(), ec);
  return 0;
}
