// The resume duties of a run: what reading a file may have left behind, and
// the supervisor's resume payload applied to a fresh worker's planned jobs.
#include "run/resume.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace tw {

// A resumed run is prepared by giving each planned job a finished record, a place among those read
// first, or neither. For failed and first jobs resumed_jobs deletes the paths that leftovers
// names: the output, its temporary sibling and variants with another extension. All planned
// outputs are gathered before anything is deleted, because a variant of one job's output may be
// the output of another.
std::vector<fs::path> leftovers(const fs::path& out, const fs::path& src, const std::set<fs::path>& planned) {
  // The job's own output is put in directly, since add would refuse it as a planned path.
  std::vector<fs::path> found{out};
  auto add = [&](const fs::path& p) {
    if (std::find(found.begin(), found.end(), p) != found.end() || planned.count(p)) return;
    found.push_back(p);
  };
  fs::path tmp = out;
  tmp += ".tw-tmp";
  add(tmp);
  std::string src_ext = src.extension().string();
  std::string lower_ext;
  for (char c : src_ext.size() > 1 ? src_ext.substr(1) : std::string())
    lower_ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For the output memo.doc read from memo.doc, the first round adds "memo.docx" and "memo
  // (doc).docx".
  for (const char* ext : {".docx", ".xlsx", ".pptx", ".eml", ".txt", ".csv", ".tsv", ".html", ".pdf"}) {
    fs::path swapped = out;
    add(swapped.replace_extension(ext));
    if (!lower_ext.empty())
      add(out.parent_path() / (out.stem().string() + " (" + lower_ext + ")" + ext));
  }
  return found;
}

ResumedJobs resumed_jobs(const std::vector<Job>& jobs, const Json& resume) {
  ResumedJobs r;
  // The entries run parallel to jobs; one left empty means the job is still to be read.
  r.given.resize(jobs.size());
  auto map_of = [&](const char* k) {
    return resume.contains(k) && resume[k].is_object() ? resume[k] : Json::object();
  };
  Json done = map_of("done"), failed = map_of("failed");
  std::set<std::string> first;
  if (resume.contains("first") && resume["first"].is_array())
    for (const auto& f : resume["first"])
      if (f.is_string()) first.insert(f.get<std::string>());
  std::set<fs::path> planned;
  for (const auto& j : jobs) planned.insert(j.out);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    // A finished record wins over the other two lists, and the job's files are not touched.
    if (done.contains(job.rel)) {
      r.given[i] = FileStats::from_dict(done[job.rel]);
      continue;
    }
    bool is_failed = failed.contains(job.rel);
    if (is_failed || first.count(job.rel))
      for (const auto& p : leftovers(job.out, job.src, planned)) remove_path(p);
    // A job that is both failed and first gets its error record and is not read again.
    if (is_failed) {
      FileStats s;
      s.src = job.rel;
      s.dst = job.out_rel;
      s.status = FileStatus::error;
      s.error = failed[job.rel].is_string() ? failed[job.rel].get<std::string>() : std::string(STOPPED_REASON);
      r.given[i] = std::move(s);
    } else if (first.count(job.rel)) {
      r.first.push_back(i);
    }
  }
  return r;
}

}  // namespace tw
