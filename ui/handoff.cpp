// The single-instance hand-off: registrations, inboxes and requests as plain
// files, claimed by an atomic rename.
#include "ui/handoff.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/environment.h"
#include "run/source_walk.h"

namespace fs = std::filesystem;

namespace tw::ui {

namespace {

using Json = nlohmann::json;
// A request or registration is a few hundred bytes; anything far larger is
// not ours.
constexpr std::streamsize MAX_REQUEST_BYTES = 1 << 16;
// A request younger than this may still have its sender waiting for it.
constexpr double SENDER_WAIT_LIMIT = 60.0;

// Passes a folder from a second launch to a running window, using only files and renames. On the
// window's side, Inbox::start() makes the private folders, prunes what dead processes left, writes
// the registration and starts a thread that calls poll_once() until stop(). On the launch's side,
// hand_off() reads the registrations, drops a request into a candidate's inbox and watches for
// that name to vanish, which means it was claimed. Claiming by rename and withdrawing by unlink
// compete for the same name, so one side at most gets it.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Strict, because write_atomic replaces bad bytes with U+FFFD and the request would then name a
// different folder.
bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes the lead byte announces; 4 marks a byte that cannot start a
    // character, such as a stray 0x80.
    const size_t more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    if (more == 4 || i + more >= s.size()) return false;
    // The mask keeps the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and shifting in
    // 0x29 gives 0xE9.
    char32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    static constexpr char32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
    if (cp < LEAST[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// A private folder of this user's: made 0700 when missing; an existing one
// must be a real folder owned by this user, and is made 0700 again.
bool private_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  // The last folder is made with mkdir so that it is private from the moment it exists. EEXIST
  // goes on to the ownership test below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a link standing in the folder's place is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Written whole under ".{name}.tmp", then renamed into place, so a reader
// never sees half of it.
bool write_atomic(const fs::path& path, const Json& value) {
  const std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  // O_TRUNC reuses a temporary file left by an earlier try, and O_NOFOLLOW refuses a link at that
  // name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The result of close counts as well, since a delayed write error may only show up there.
  const bool ok = ::close(fd) == 0 && done == text.size();
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<Json> read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reading stops at the limit, and a JSON object cut off midway does not parse, so it ends up as
  // nullopt.
  std::string text(MAX_REQUEST_BYTES, '\0');
  in.read(text.data(), MAX_REQUEST_BYTES);
  text.resize(static_cast<size_t>(in.gcount()));
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::optional<long long> pid_name(const std::string& stem) {
  // Eighteen digits always fit a long long, so stoll cannot overflow.
  if (stem.empty() || stem.size() > 18 || !std::all_of(stem.begin(), stem.end(), ::isdigit)) return std::nullopt;
  return std::stoll(stem);
}

// The leading time makes sorted names run from oldest to newest, which poll_once relies on; the
// random part separates launches that read the same time.
std::string request_name() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::random_device rd;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(rd()));
  return std::to_string(ns) + "-" + hex + ".json";
}

// Also picks out registrations in hand_off. Refusing a leading dot hides temporary and claimed
// files.
bool is_request(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

double age_seconds(const fs::path& path) {
  struct stat st {};
  // A file that cannot be examined counts as brand new, so clear_inbox leaves it when it keeps
  // waiting requests.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return wall_seconds() - (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

// Empties an inbox that has no window any more: temporary and claimed files
// go, and requests too once no sender can still be waiting for them (a
// request that vanishes reads to its sender as claimed). The folder goes
// when nothing is left.
void clear_inbox(const fs::path& box, bool keep_waiting_requests) {
  std::error_code ec;
  for (fs::directory_iterator it(box, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A request kept here makes the rmdir below fail, so the inbox stays for its sender.
    if (keep_waiting_requests && is_request(name) && age_seconds(it->path()) < SENDER_WAIT_LIMIT) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
  ::rmdir(box.c_str());
}

}  // namespace

fs::path app_support_dir() {
  const std::string xdg = env::xdg_config_home();
  return (xdg.empty() ? env::home() / ".config" : fs::path(xdg)) / "Tarnwick";
}

fs::path instances_dir(const std::optional<fs::path>& base) { return (base ? *base : app_support_dir()) / "instances"; }

Liveness pid_alive(long long pid) {
  // Zero and negative numbers would address process groups, and a number too large for pid_t would
  // be cut to another process: with 32 bits, 4294967297 becomes 1.
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return Liveness::dead;
  // Signal 0 only asks whether the process could be signalled; nothing is sent.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return Liveness::alive;
  if (errno == ESRCH) return Liveness::dead;
  if (errno == EPERM) return Liveness::alive;  // someone else's process
  return Liveness::unknown;
}

Inbox::Inbox(OnOpen on_open, std::optional<fs::path> base)
    : on_open_(std::move(on_open)), root_(instances_dir(base)), pid_(::getpid()) {
  box_ = root_ / std::to_string(pid_);
  reg_ = root_ / (std::to_string(pid_) + ".json");
}

Inbox::~Inbox() { stop(); }

bool Inbox::start() {
  std::lock_guard g(mutex_);
  if (running_) return true;
  if (!private_folder(root_) || !private_folder(box_)) return false;
  prune();
  // Written only after the inbox exists, because hand_off passes over a candidate whose inbox is
  // not a folder.
  if (!write_atomic(reg_, Json{{"pid", pid_}, {"started", wall_seconds()}})) return false;
  running_ = true;
  stop_ = false;
  poller_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "tw-inbox");
    std::unique_lock lk(mutex_);
    while (!stop_) {
      // The predicate lets stop() end the wait at once and keeps a spurious wake-up from causing
      // an early poll.
      wake_.wait_for(lk, std::chrono::duration<double>(POLL_SECONDS), [this] { return stop_; });
      if (stop_) break;
      // Unlocked during delivery, so stop() can set its flag meanwhile; its join then waits for
      // the delivery to end.
      lk.unlock();
      poll_once();
      lk.lock();
    }
  });
  return true;
}

void Inbox::prune() {
  std::error_code ec;
  std::vector<fs::path> entries;
  // The entries are gathered first, since the loop below deletes from the folder being listed.
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const auto& path : entries) {
    const std::string name = path.filename().string();
    const bool reg = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
    auto pid = pid_name(reg ? name.substr(0, name.size() - 5) : name);
    // Only a process known to be dead loses its files. This window's own entries, names that are
    // not numbers and processes of unknown state are left alone.
    if (!pid || *pid == pid_ || pid_alive(*pid) != Liveness::dead) continue;
    if (reg) {
      ::unlink(path.c_str());
      continue;
    }
    std::error_code is_dir;
    if (fs::is_directory(fs::symlink_status(path, is_dir))) clear_inbox(path, true);
  }
}

int Inbox::poll_once() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(box_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_request(name)) names.push_back(std::move(name));
  }
  if (ec) return 0;
  std::sort(names.begin(), names.end());
  int delivered = 0;
  for (const auto& name : names) {
    // The leading dot takes the claimed file out of is_request, so a later poll does not pick it
    // up again.
    const fs::path claimed = box_ / ("." + name + ".claimed");
    if (::rename((box_ / name).c_str(), claimed.c_str()) != 0) continue;  // withdrawn meanwhile
    auto doc = read_json(claimed);
    ::unlink(claimed.c_str());
    if (!doc || !doc->is_object() || !doc->contains("folder") || !(*doc)["folder"].is_string()) continue;
    const std::string folder = (*doc)["folder"];
    if (folder.empty()) continue;
    // Counted before the callback runs, so a folder whose callback throws still counts as
    // delivered.
    ++delivered;
    try {
      on_open_(folder);
    } catch (...) {
      // The window's own failure never stops the inbox.
    }
  }
  return delivered;
}

void Inbox::stop() {
  {
    std::lock_guard g(mutex_);
    // A second call, such as the destructor's after an explicit stop(), ends here.
    if (!running_) return;
    running_ = false;
    stop_ = true;
  }
  wake_.notify_all();
  if (poller_.joinable() && poller_.get_id() != std::this_thread::get_id()) poller_.join();
  ::unlink(reg_.c_str());
  clear_inbox(box_, true);
}

bool hand_off(const std::string& folder, std::optional<long long> pid, double timeout,
              const std::optional<fs::path>& base) {
  if (!valid_utf8(folder)) return false;
  const fs::path root = instances_dir(base);
  struct Candidate {
    long long pid;
    double started;
  };
  std::vector<Candidate> candidates;
  // A given pid is tried without reading registrations or asking whether the process lives.
  if (pid) {
    candidates.push_back({*pid, 0});
  } else {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!is_request(name)) continue;
      auto doc = read_json(it->path());
      if (!doc || !doc->is_object() || !doc->contains("pid") || !(*doc)["pid"].is_number_integer()) continue;
      double started = doc->contains("started") && (*doc)["started"].is_number() ? (*doc)["started"].get<double>() : 0;
      candidates.push_back({(*doc)["pid"].get<long long>(), started});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      // The newest start comes first; equal times go to the higher pid.
      return a.started != b.started ? a.started > b.started : a.pid > b.pid;
    });
    // Processes of unknown state stay in the list, and the wait for a claim decides.
    std::erase_if(candidates, [](const Candidate& c) { return pid_alive(c.pid) == Liveness::dead; });
  }
  if (candidates.empty()) return false;

  std::error_code ec;
  // The window may have another working directory, so the request must carry an absolute path.
  // canonical needs the folder to exist; the next line covers one that does not.
  fs::path absolute = fs::canonical(expand_user(folder), ec);
  if (ec) absolute = fs::weakly_canonical(fs::absolute(expand_user(folder), ec), ec);
  // Checked again, because a link's target or the working directory can bring in bytes the given
  // text did not have.
  if (ec || !valid_utf8(absolute.string())) return false;

  for (const auto& c : candidates) {
    const fs::path box = root / std::to_string(c.pid);
    std::error_code is_dir;
    if (!fs::is_directory(fs::symlink_status(box, is_dir))) continue;
    const fs::path request = box / request_name();
    if (!write_atomic(request, Json{{"folder", absolute.string()}})) continue;
    // Each candidate gets the full timeout, so three silent windows at 6 seconds take about 18.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < until) {
      struct stat st {};
      // Only ENOENT proves a claim; after another error the wait goes on.
      if (::lstat(request.c_str(), &st) != 0 && errno == ENOENT) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Withdrawn; gone already means claimed at the last moment.
    if (::unlink(request.c_str()) != 0 && errno == ENOENT) return true;
  }
  return false;
}

}  // namespace tw::ui
