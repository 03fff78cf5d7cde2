// Argument routing, the headless parser, progress lines, the JSON report and
// the exit codes of the command line. Every message goes to the error stream;
// standard output carries the summary and the "Output:" line only. Source
// names never appear on either stream.
#include "run/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>

#include "core/errors.h"
#include "run/dispatch.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "run/source_walk.h"
#include "run/supervisor.h"
#include "run/worker.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Routes a command line to a window or to a headless run that redacts one folder. program_main
// passes everything after a leading "--cli" to cli_main; otherwise it offers the folder to a
// running window and then calls the window entry. The window, self-test and hand-off are function
// pointers that stay null until their setters are called, so those calls must come before the
// entry points. cli_main parses, builds the engine, runs the folder under an interrupt guard,
// prints the summary and then writes the JSON report. Exit code 2 marks a usage error, 1 a failed,
// stopped or incomplete run.
constexpr const char* PROG = "tarnwick.cli";
constexpr const char* CLI_USAGE =
    "usage: tarnwick.cli [-h] [--self-test] [-q] [--json FILE] [--with-originals] [--workers WORKERS] src [dst]";

std::string cli_help() {
  return std::string(CLI_USAGE) +
         "\n\nMake a redacted copy of a folder: same files, personal data replaced by consistent stand-ins.\n\n"
         "positional arguments:\n"
         "  src                 folder to redact (with --self-test: where to write the invented test folder)\n"
         "  dst                 output folder (default: \"<src> (redacted)\" next to it)\n\n"
         "options:\n"
         "  -h, --help          show this help message and exit\n"
         "  --self-test         redact a folder of invented documents the app writes into SRC/\"Client pack\" (no DST)\n"
         "  -q, --quiet         no per-file progress\n"
         "  --json FILE         also write the report as JSON (redacted names only; never written inside the output "
         "or source folder)\n"
         "  --with-originals    put the ORIGINAL file names into the JSON report too (for your own records only)\n"
         "  --workers WORKERS   files processed in parallel (default: up to 4)\n";
}

int parser_error(const std::string& message) {
  std::cerr << CLI_USAGE << "\n" << PROG << ": error: " << message << "\n";
  return 2;
}

// The parsed command line. `workers` stays 0 when the option is not given, and an unset `dst`
// leaves the choice of output folder to the run.
struct CliArgs {
  std::string src;
  std::optional<std::string> dst;
  bool self_test = false, quiet = false, with_originals = false;
  std::optional<std::string> json;
  int workers = 0;
};

// Parses like a standard argument parser: options anywhere, "--" ends them.
// Returns an exit code when parsing ends the program.
std::optional<int> parse(const std::vector<std::string>& argv, CliArgs& out) {
  // Unknown options are collected instead of refused at once, so a missing src is reported first
  // and all leftovers then share one message.
  std::vector<std::string> positional, unknown;
  bool options_done = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string a = argv[i];
    // An empty argument and a lone "-" count as positional; the empty test must come before a[0]
    // is read.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string> inline_value;
    size_t eq = a.find('=');
    // Only long options are split: "--json=out.json" becomes "--json" with the value "out.json",
    // while "-q=1" stays whole and ends up among the unknown arguments.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    // Yields the inline value or else consumes the next argument by advancing `i`. An argument
    // with a leading dash is accepted only when it is "-" or its second character is a digit, so
    // "--workers -3" reads -3 but "--json -q" reports a missing value.
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < argv.size() && (argv[i + 1].empty() || argv[i + 1][0] != '-' || argv[i + 1].size() == 1 ||
                                  std::isdigit(static_cast<unsigned char>(argv[i + 1][1]))))
        return argv[++i];
      return std::nullopt;
    };
    // Help acts as soon as it is reached, so "--bogus -h" still prints it and returns 0.
    if (a == "-h" || a == "--help") {
      std::cout << cli_help();
      return 0;
    } else if (a == "--self-test" && !inline_value) {
      out.self_test = true;
    } else if ((a == "-q" || a == "--quiet") && !inline_value) {
      out.quiet = true;
    } else if (a == "--with-originals" && !inline_value) {
      out.with_originals = true;
    } else if (a == "--json") {
      auto v = value("FILE");
      if (!v) return parser_error("argument --json: expected one argument");
      out.json = *v;
    } else if (a == "--workers") {
      auto v = value("WORKERS");
      if (!v) return parser_error("argument --workers: expected one argument");
      size_t used = 0;
      int n = 0;
      try {
        n = std::stoi(*v, &used);
      } catch (...) {
        used = 0;
      }
      // `used` must cover the whole text: "4x" parses as 4 with one of two characters used and is
      // refused. A number out of range throws and leaves `used` at 0.
      if (used == 0 || used != v->size()) return parser_error("argument --workers: invalid int value: '" + *v + "'");
      out.workers = n;
    } else {
      // Takes the argument from argv, not from `a`, so that a flag given a value, such as
      // "--quiet=1", is reported in full.
      unknown.push_back(argv[i]);
    }
  }
  if (positional.empty()) return parser_error("the following arguments are required: src");
  out.src = positional[0];
  if (positional.size() > 1) out.dst = positional[1];
  for (size_t k = 2; k < positional.size(); ++k) unknown.push_back(positional[k]);
  if (!unknown.empty()) {
    std::string list;
    for (const auto& u : unknown) list += (list.empty() ? "" : " ") + u;
    return parser_error("unrecognized arguments: " + list);
  }
  // A negative count is treated like an option that was not given.
  if (out.workers < 0) out.workers = 0;
  return std::nullopt;
}

// Prefers the reason carried by the program's own Error; an empty reason or another exception type
// falls back to describe_error.
std::string reason_of(const std::exception& e) {
  if (auto* te = dynamic_cast<const Error*>(&e); te && !te->tw_reason.empty()) return te->tw_reason;
  return describe_error(e);
}

// Builds a line such as "[3/10] name: 5 replaced" from the file's output name. An unsupported file
// shows a replacement count unless its gaps say it was copied, and any partial check is appended
// whatever the status.
std::string progress_line(long long done, long long total, const FileStats& f) {
  std::string what;
  Gaps gaps = file_gaps(f);
  if (f.status == FileStatus::ok || (f.status == FileStatus::unsupported && !gaps.copied)) what = std::to_string(f.replacements) + " replaced";
  else if (f.status == FileStatus::unsupported) what = "COPIED UNCHECKED (file type not supported)";
  else if (f.status == FileStatus::error) what = "ERROR: " + f.error.value_or("");
  else what = std::string(status_name(f.status));
  if (f.status == FileStatus::ok && f.boxes && *f.boxes > 0)
    what += ", " + thousands(*f.boxes) + (*f.boxes == 1 ? " area covered" : " areas covered");
  if (gaps.partial()) what += "; NOT FULLY CHECKED: " + gap_words(gaps);
  return "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + f.dst + ": " + what;
}

// Set by the signal handler and polled by the run through settings.cancel, hence atomic.
std::atomic<bool> INTERRUPTED{false};

extern "C" void on_interrupt(int) { INTERRUPTED.store(true); }

// Ctrl-C sets the run's cancel flag; a second one ends the program at once.
struct InterruptGuard {
  struct sigaction old {};
  InterruptGuard() {
    // Cleared so that an interrupt from an earlier run in this process does not cancel the new
    // one.
    INTERRUPTED = false;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    // SA_RESETHAND puts back the default action once the handler has been entered, which is what
    // lets a second Ctrl-C end the program.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old);
  }
  ~InterruptGuard() { sigaction(SIGINT, &old, nullptr); }
};

// Falls back step by step instead of throwing: the path as given if it cannot be made absolute, or
// a purely lexical clean-up if links cannot be resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return p;
  fs::path r = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : r;
}

// Writes through a private temporary sibling and renames it in place, so a
// failure never leaves half a report, and a report with original names is
// created readable by the user alone.
void write_json_file(const fs::path& path, const std::string& text, bool private_file) {
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  fs::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0644);
  if (fd < 0) throw fs::filesystem_error("cannot write the JSON report", tmp, std::error_code(errno, std::generic_category()));
  // The mode given to open is reduced by the umask; fchmod sets exactly 0600 regardless.
  if (private_file) ::fchmod(fd, 0600);
  size_t written = 0;
  int err = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      err = errno ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // An earlier write error is kept, so the message names the first cause.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    throw fs::filesystem_error("cannot write the JSON report", tmp, std::error_code(err, std::generic_category()));
  }
  std::error_code ec;
  // Replaces a report already at `path`.
  fs::rename(tmp, path, ec);
  if (ec) {
    ::unlink(tmp.c_str());
    throw fs::filesystem_error("cannot write the JSON report", path, ec);
  }
}

constexpr int USAGE_COLUMN = 28;

// Pads the form so the text starts at USAGE_COLUMN: "  FOLDER" is 8 characters and gets 20 spaces.
// A form that reaches the column still gets one space.
std::string usage_line(const std::string& form, const std::string& text) {
  std::string line = "  " + form;
  line += std::string(line.size() < USAGE_COLUMN ? USAGE_COLUMN - line.size() : 1, ' ');
  return line + text + "\n";
}

}  // namespace

std::string program_usage() {
  return "usage: tarnwick [FOLDER | --instance-pid PID FOLDER | --cli ARGS...]\n\n" +
         usage_line("(no arguments)", "open the window") +
         usage_line("FOLDER", "open the window on FOLDER; if a window is already running, hand FOLDER to it") +
         usage_line("--instance-pid PID FOLDER", "hand FOLDER to the window of that process (fails if it does not answer)") +
         usage_line("--cli ARGS...", "headless run, see tarnwick.cli");
}

// Resolves links on both sides before comparing. weakly_canonical accepts a path whose last parts
// do not exist yet, as with a report still to be written. A path that cannot be resolved counts as
// outside.
bool path_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  return is_within(p, f);
}

// Moves a report aimed inside either folder to a place beside the copy: with dst "/out/Docs",
// "/out/Docs/r.json" becomes "/out/Docs report.json". Other paths are returned unchanged.
fs::path json_report_path(const fs::path& wanted, const fs::path& dst, const fs::path& src) {
  if (path_inside(wanted, dst) || path_inside(wanted, src))
    return dst.parent_path() / (dst.filename().string() + " report.json");
  return wanted;
}

namespace {
// A static inside a function is initialised on first use, so a setter may run during start-up of
// another source file without depending on initialisation order.
WindowEntry& window_entry() {
  static WindowEntry entry = nullptr;
  return entry;
}
}  // namespace

void set_window_entry(WindowEntry entry) { window_entry() = entry; }

namespace {
SelfTestEntry& self_test_entry() {
  static SelfTestEntry entry = nullptr;
  return entry;
}
}  // namespace

void set_self_test(SelfTestEntry entry) { self_test_entry() = entry; }

namespace {
HandOffEntry& hand_off_entry() {
  static HandOffEntry entry = nullptr;
  return entry;
}
}  // namespace

void set_hand_off(HandOffEntry entry) { hand_off_entry() = entry; }

int program_main(const std::vector<std::string>& argv) {
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  // "--cli" counts only as the first argument; the rest is passed on without it.
  if (!argv.empty() && argv[0] == "--cli") return cli_main(std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (!argv.empty() && (argv[0] == "-h" || argv[0] == "--help")) {
    std::cout << program_usage();
    return 0;
  }
  std::optional<std::string> folder;
  long long pid = 0;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--instance-pid") {
      size_t used = 0;
      try {
        if (i + 1 < argv.size()) pid = std::stoll(argv[i + 1], &used);
      } catch (...) {
        used = 0;
      }
      // The number must fill the whole argument, so "12a" is refused just like a missing one.
      if (i + 1 >= argv.size() || used == 0 || used != argv[i + 1].size()) {
        std::cerr << "--instance-pid needs a process id\n";
        return 2;
      }
      ++i;
    } else if (a.rfind("-psn_", 0) == 0) {
      continue;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "unknown option " << a << "\n\n" << program_usage();
      return 2;
    } else if (!folder) {
      folder = a;
    }
  }
  // A folder goes to the window already running when one claims it; with
  // --instance-pid only that process's window may take it.
  if (folder && hand_off_entry()) {
    // A pid of 0 means that no process was named; the empty target then lets whichever window is
    // running answer.
    const std::optional<long long> target = pid != 0 ? std::optional<long long>(pid) : std::nullopt;
    if (hand_off_entry()(*folder, target, pid != 0 ? 10.0 : 3.0)) return 0;
  }
  // A named process that did not take the folder ends the program here, so no new window opens in
  // its place.
  if (pid != 0) {
    std::cerr << "no Tarnwick window answered (pid " << pid << ")\n";
    return 1;
  }
  if (window_entry()) return window_entry()(folder);
  std::cerr << "The Tarnwick window is not available in this build; run it headless with --cli (see --cli --help).\n";
  return 1;
}

int cli_main(const std::vector<std::string>& argv, Registry* registry_given) {
  // Must be tested before parse, which would refuse "--worker" as unknown.
  if (!argv.empty() && argv[0] == "--worker") {
    // Ends here: threads of the run may still be blocked in a hung file.
    int code = worker_main();
    // _exit skips the usual flushing at program end, so the C++ streams and then the C streams are
    // flushed by hand.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(code);
  }
  CliArgs args;
  if (auto code = parse(argv, args)) return *code;
  fs::path source = expand_user(args.src);
  if (args.self_test) {
    if (args.dst) {
      std::cerr << "--self-test writes its copy next to the test folder; leave out the output folder\n";
      return 2;
    }
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link named "Client pack" counts as
    // existing.
    if (fs::exists(fs::symlink_status(source / "Client pack", ec))) {
      std::cerr << (source / "Client pack").string()
                << " already exists: give --self-test a new or empty folder\n";
      return 2;
    }
    if (!self_test_entry()) {
      std::cerr << "Failed: the self-test folder is not available in this build\n";
      return 1;
    }
    try {
      // From here on the run treats the folder returned by the self-test like one given by the
      // user.
      source = self_test_entry()(source);
    } catch (const std::exception& e) {
      std::cerr << "Failed: the self-test folder could not be written (" << reason_of(e) << ")\n";
      return 1;
    }
  }
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    std::cerr << "Not a folder: " << source.string() << "\n";
    return 1;
  }

  Registry& registry = registry_given ? *registry_given : Registry::global();
  std::optional<fs::path> dst;
  if (args.dst) dst = expand_user(*args.dst);

  std::unique_ptr<Engine> engine;
  try {
    // Built before the run starts, so a key file failure ends the program before the source is
    // processed.
    engine = std::make_unique<Engine>();
  } catch (const Error& e) {
    std::cerr << "Failed: " << e.tw_reason << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Failed: the key file in " << app_config_dir().string()
              << " could not be read or written: " << describe_error(e) << "\n";
    return 1;
  }

  Report report;
  {
    // The guard lives only for this block: once the run is over, Ctrl-C has its previous effect
    // again, while INTERRUPTED keeps its value for the check below.
    InterruptGuard interrupts;
    try {
      RunSettings settings;
      settings.dst = dst;
      settings.cancel = &INTERRUPTED;
      settings.workers = args.workers;
      settings.registry = &registry;
      if (!args.quiet)
        settings.on_progress = [](long long done, long long total, const std::string&, const FileStats* stats) {
          // A call without stats has no file result to show.
          if (!stats) return;
          std::cerr << progress_line(done, total, *stats) << std::endl;
        };
      // Every file is read in a worker process, so that a file that crashes or
      // hangs its reader costs that file only; a caller's own registry can
      // only serve a run in this process.
      report = registry_given ? run_folder(source, *engine, settings) : run_isolated(source, *engine, settings);
    } catch (const std::exception& e) {
      // An exception raised after Ctrl-C is reported as a stop, not as a failure.
      if (INTERRUPTED) {
        std::cerr << "Stopped.\n";
        return 1;
      }
      std::cerr << "Failed: " << reason_of(e) << "\n";
      return 1;
    }
  }
  // A cancelled run can also return normally, so the flag is checked again here, before the
  // summary is printed.
  if (INTERRUPTED) {
    // An interrupted command line leaves its copy marked as unfinished.
    mark_unfinished(report.dst_dir);
    std::cerr << "Stopped.\n";
    return 1;
  }

  std::cout << report.summary << "\n" << "Output: " << report.dst_dir << std::endl;
  // Compares resolved paths, so a relative or linked spelling of the same folder does not trigger
  // the note.
  if (dst && resolved(*dst) != fs::path(report.dst_dir))
    std::cerr << "Note: " << *args.dst << " already existed and was left alone; the copy went to " << report.dst_dir << "\n";

  // The copy exists at this point, but one file with an error or with parts left out is enough to
  // make the exit code 1.
  int code = 0;
  for (const auto& f : report.files)
    if (f.status == FileStatus::error || file_gaps(f).left_out > 0) code = 1;
  if (report.cancelled) code = 1;

  if (args.json) {
    fs::path wanted = expand_user(*args.json);
    fs::path place = json_report_path(wanted, report.dst_dir, report.src_dir);
    if (place != wanted)
      std::cerr << "Note: the JSON report was written to " << place.string()
                << " (not inside the shared copy or the source)\n";
    Json doc = report.to_dict();
    // Original names are removed from the JSON document only, at both places that hold them: the
    // top-level folder and each file's entry.
    if (!args.with_originals) {
      doc.erase("src_dir");
      for (auto& f : doc["files"]) f.erase("src");
    }
    try {
      // The replace handler substitutes invalid UTF-8 instead of throwing, so an odd file name
      // cannot cost the whole report. The last argument makes a report with original names
      // private.
      write_json_file(place, doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", args.with_originals);
    } catch (const std::exception& e) {
      std::cerr << "Failed: the JSON report could not be written: " << describe_error(e) << "\n";
      return 1;
    }
  }
  return code;
}

}  // namespace tw
