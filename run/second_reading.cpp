// The second reading: which files are read again, and how a second copy
// takes the first one's place.
#include "run/second_reading.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/liveness.h"
#include "run/fault_markers.h"
#include "run/org_scan.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// The note of a file whose second copy could not take the first one's place.
constexpr const char* KEPT_FIRST = "read a second time for names known from other files, but that copy could not "
                                   "take the first one's place; the first copy is kept and may still hold such names: "
                                   "check it";

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool readable_again(const Job& job, const FileStats& r) {
  if (r.status != FileStatus::ok || r.dst != job.out_rel) return false;
  auto blocks = r.extra.find("table_blocks");
  return blocks == r.extra.end() || !json_truthy(*blocks);
}

// The reason of a file whose second reading failed: its first copy stands,
// but names it holds that only other files write in full may be left.
constexpr const char* AGAIN_FAILED = "a second reading for names known from other files failed; the first copy is "
                                     "kept and may still hold such names: check it";

}  // namespace

void not_fully_checked(FileStats& first, const char* reason) {
  first.status = FileStatus::unsupported;
  first.notes.push_back(reason);
  first.message = first.message && !first.message->empty() ? *first.message + "; " + reason : reason;
}

Json open_words_json(const SharedEngine::OpenWords& notes) {
  Json open = Json::array(), wrote = Json::array();
  for (const auto& w : notes.open) open.push_back(to_utf8(w));
  for (const auto& w : notes.wrote) wrote.push_back(to_utf8(w));
  return Json::object({{"open", open}, {"wrote", wrote}});
}

SharedEngine::OpenWords open_words_from(const Json& notes) {
  SharedEngine::OpenWords out;
  if (!notes.is_object()) return out;
  for (auto [key, into] : {std::pair{"open", &out.open}, std::pair{"wrote", &out.wrote}}) {
    if (!notes.contains(key) || !notes[key].is_array()) continue;
    for (const auto& w : notes[key])
      if (w.is_string()) into->insert(from_utf8(w.get<std::string>()));
  }
  return out;
}

std::shared_ptr<const PersonRegistry> person_registry(SharedEngine& engine, const std::set<std::u32string>* open) {
  std::vector<std::u32string> names;
  {
    std::lock_guard guard(engine.lock());
    for (const auto& [value, etype] : engine.seen.items()) {
      if (etype != PERSON) continue;
      std::u32string_view v = trim(value);
      if (v.find(U' ') != std::u32string_view::npos) names.emplace_back(v);
    }
  }
  if (open) {
    auto some_open = [&](const std::u32string& name) {
      auto words = PersonRegistry::_words(name);
      return words && std::any_of(words->begin(), words->end(), [&](const std::u32string& w) {
               return open->count(w) || open->count(to_upper(w)) || open->count(to_lower(w));
             });
    };
    if (open->empty() || std::none_of(names.begin(), names.end(), some_open)) return nullptr;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  try {
    auto registry = std::make_shared<const PersonRegistry>(names, engine.org_words());
    if (*registry) return registry;
  } catch (const std::exception&) {
  }
  return nullptr;
}

fs::path again_path(const Job& job, size_t index) {
  return job.out.parent_path() / (".tw-again-" + std::to_string(index) + job.out.extension().string());
}

bool read_again(const std::vector<Job>& jobs, std::vector<std::optional<FileStats>>& results, SharedEngine& engine,
                Registry& formats, int workers, const std::atomic<bool>* cancel, AgainStats* stats,
                const AgainFn& progress) {
  auto is_cancelled = [&] { return cancel && cancel->load(); };
  // A second copy an earlier worker left half written is no part of the copy.
  for (size_t i = 0; i < jobs.size(); ++i) remove_quietly(again_path(jobs[i], i));

  std::vector<size_t> chosen;
  std::map<std::string, PersonRegistry::Keys> skip;
  std::shared_ptr<const PersonRegistry> registry;
  try {
    // Only the open words of files that may be read again decide whether
    // the registry is worth building.
    std::vector<SharedEngine::OpenWords> notes_of(std::min(jobs.size(), results.size()));
    std::set<std::u32string> open;
    for (size_t i = 0; i < notes_of.size(); ++i) {
      notes_of[i] = engine.take_open(jobs[i].rel);
      if (results[i] && readable_again(jobs[i], *results[i])) open.insert(notes_of[i].open.begin(), notes_of[i].open.end());
    }
    registry = person_registry(engine, &open);
    for (size_t i = 0; registry && i < notes_of.size(); ++i) {
      const Job& job = jobs[i];
      const SharedEngine::OpenWords& notes = notes_of[i];
      if (!results[i] || !readable_again(job, *results[i]) || !registry->touches(notes.open)) continue;
      // The file's own full names stand as its own reading found them.
      PersonRegistry::Keys own;
      for (const auto& name : notes.wrote)
        if (auto key = PersonRegistry::key(name)) own.insert(*key);
      PersonRegistry::Keys written = registry->written_in(scan_text(job.src));
      own.insert(written.begin(), written.end());
      if (!registry->touches(notes.open, own)) continue;
      chosen.push_back(i);
      skip[job.rel] = std::move(own);
    }
  } catch (const std::exception&) {
    chosen.clear();
    skip.clear();
  }
  // Whatever was chosen, the notes of the first pass are done with.
  for (const auto& job : jobs) engine.take_open(job.rel);
  if (stats) stats->chosen = chosen.size();
  if (chosen.empty()) return is_cancelled();

  const auto started = std::chrono::steady_clock::now();
  engine.set_registry(registry, std::move(skip));
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::exception_ptr failure;
  size_t replaced = 0;
  auto worker = [&](int index) {
    std::string thread_name = "tw-again-" + std::to_string(index);
    pthread_setname_np(pthread_self(), thread_name.c_str());
    for (size_t k = next++; k < chosen.size() && !is_cancelled(); k = next++) {
      const size_t i = chosen[k];
      Job job = jobs[i];
      const fs::path temp = again_path(job, i);
      job.out = temp;
      if (progress) {
        std::lock_guard g(lock);
        progress(job.rel, nullptr);
      }
      live_begin(job.rel);
      try {
        test_fault_again(job.src.filename().string());
        FileStats second = process_file(job, engine, formats);
        std::error_code exists;
        if (second.status != FileStatus::ok || !fs::exists(temp, exists)) {
          std::lock_guard g(lock);
          not_fully_checked(*results[i], AGAIN_FAILED);
        } else {
          std::error_code moved;
          fs::rename(temp, jobs[i].out, moved);
          std::lock_guard g(lock);
          FileStats& first = *results[i];
          if (moved) {
            not_fully_checked(first, KEPT_FIRST);
          } else {
            second.dst = first.dst;
            second.seconds += first.seconds;
            first = std::move(second);
            ++replaced;
          }
        }
      } catch (...) {
        std::lock_guard g(lock);
        if (!failure) failure = std::current_exception();
      }
      live_end(job.rel);
      engine.forget_file(job.rel);
      remove_quietly(temp);
      if (progress) {
        std::lock_guard g(lock);
        progress(job.rel, &*results[i]);
      }
    }
  };
  const int n = std::max(1, std::min<int>(workers, static_cast<int>(chosen.size())));
  std::vector<std::thread> pool;
  for (int k = 0; k < n; ++k) pool.emplace_back(worker, k + 1);
  for (auto& t : pool) t.join();
  engine.set_registry(nullptr, {});
  if (stats) {
    stats->replaced = replaced;
    stats->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  if (failure) std::rethrow_exception(failure);
  return is_cancelled();
}

}  // namespace tw
