// The summary text.
#include "run/summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace tw {
namespace {

// Turns a Report into the text of a run's summary. summarize first sorts the file entries into
// lists by status and flags, then builds the headline, the counts of replaced kinds and the
// sections from those lists, so changing a list changes both the counts and the sections drawn
// from it. kind_words and plural supply the wording of the kinds, while name_was_cut stands apart
// and compares two paths. The lists hold pointers into report.files, which must not change
// meanwhile.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

std::string kind_words(const std::string& etype) {
  static const std::map<std::string, std::string> KIND = {
      {"PERSON", "name"},
      {"ORG", "name inside a company name"},
      {"STREET_ADDRESS", "street address"},
      {"CITY", "town"},
      {"ZIP", "postcode/ZIP"},
      {"EMAIL", "email address"},
      {"PHONE", "phone number"},
      {"CREDIT_CARD", "card number"},
      {"IBAN", "IBAN"},
      {"ACCOUNT_NUMBER", "account number"},
      {"SSN", "social security / insurance number"},
      {"TAX_ID", "tax number"},
      {"PASSPORT", "passport number"},
      {"DRIVER_LICENSE", "driving licence number"},
      {"ID_NUMBER", "ID number"},
      {"USERNAME", "username"},
      {"PASSWORD", "password"},
      {"DATE_OF_BIRTH", "date of birth"},
      {"IP_ADDRESS", "IP address"},
      {"URL", "personal web link"},
  };
  auto it = KIND.find(etype);
  // Types missing from the table share one phrase, and summarize then adds their counts together.
  return it == KIND.end() ? "other personal detail" : it->second;
}

std::string plural(long long n, const std::string& words) {
  // Zero takes the plural, as in "0 names".
  if (n == 1) return "1 " + words;
  std::string c = thousands(n) + " ";
  if (ends_with(words, "address")) return c + words + "es";
  if (words == "date of birth") return c + "dates of birth";
  // This has to come before the loop: the phrase also ends in "name", and the loop would make it
  // "name inside a company names".
  if (words.rfind("name inside", 0) == 0) return c + "names inside company names";
  // These endings are tested before the slash, so "social security / insurance number" just gains
  // an s at its end instead of being split.
  for (const char* w : {"number", "name", "link", "code"})
    if (ends_with(words, w)) return c + words + "s";
  size_t slash = words.find('/');
  // Both halves get their own plural: "postcode/ZIP" becomes "postcodes/ZIPs".
  if (slash != std::string::npos) return c + words.substr(0, slash) + "s/" + words.substr(slash + 1) + "s";
  return c + words + "s";
}

bool name_was_cut(const std::string& src, const std::string& dst) {
  if (src.empty() || dst.empty() || dst.find(ELLIPSIS) == std::string::npos) return false;
  std::vector<std::string> a, b;
  for (const auto& p : std::filesystem::path(src)) a.push_back(p.string());
  for (const auto& p : std::filesystem::path(dst)) b.push_back(p.string());
  // Paths of different depth cannot be paired part by part, so the mark counts as a cut only if
  // the source has none anywhere.
  if (a.size() != b.size()) return src.find(ELLIPSIS) == std::string::npos;
  // A mark that the same part of the source already had is no cut: from "a…/long name.txt" to
  // "a…/long….txt" it is the second part that gives true.
  for (size_t i = 0; i < a.size(); ++i)
    if (b[i].find(ELLIPSIS) != std::string::npos && a[i].find(ELLIPSIS) == std::string::npos) return true;
  return false;
}

std::string summarize(const Report& report) {
  std::vector<const FileStats*> folders, files, ok, unsupported, errors, links, copied, partial;
  // Keyed by the entry's address. Entries with status ok or unsupported get a gaps record here,
  // and the sections below read it again.
  std::map<const FileStats*, Gaps> gaps;
  for (const auto& f : report.files) {
    // Folder entries and links leave the loop before files is filled, so they are not in the file
    // total of the first line.
    if (f.flag(FileFlag::folder)) {
      folders.push_back(&f);
      continue;
    }
    if (f.status == FileStatus::skipped) {
      links.push_back(&f);
      continue;
    }
    files.push_back(&f);
    if (f.status == FileStatus::ok) ok.push_back(&f);
    else if (f.status == FileStatus::unsupported) unsupported.push_back(&f);
    else if (f.status == FileStatus::error) errors.push_back(&f);
    if (f.status == FileStatus::ok || f.status == FileStatus::unsupported) {
      Gaps g = file_gaps(f);
      gaps[&f] = g;
      if (f.status == FileStatus::unsupported && g.copied) copied.push_back(&f);
      if (g.partial()) partial.push_back(&f);
    }
  }
  std::vector<std::string> lines;
  // A cancelled run says so whatever else happened. Otherwise one error, unchecked copy, partly
  // checked file or failed folder is enough for "Not complete."; links and junk do not count
  // against the run.
  std::string head = report.cancelled ? "Stopped before the end."
                     : (!errors.empty() || !copied.empty() || !partial.empty() || !folders.empty()) ? "Not complete."
                                                                                                       : "Done.";
  // The sizes are made signed before subtracting, as unsigned ones would wrap below zero. With 6
  // ok, 3 unsupported, 1 copied and 2 partial this gives 6. The sum is right as long as no file is
  // both copied and partial.
  long long redacted = static_cast<long long>(ok.size() + unsupported.size()) - static_cast<long long>(copied.size()) -
                       static_cast<long long>(partial.size());
  // rfind with position 0 tests how the text begins. The words "not written" at the start of an
  // error also choose its section further down, so they must stay the same wherever such errors
  // are made.
  bool not_written = std::any_of(errors.begin(), errors.end(),
                                 [](const FileStats* f) { return f->error && f->error->rfind("not written", 0) == 0; });
  std::string line = head + " " + thousands(static_cast<long long>(files.size())) + (files.size() == 1 ? " file" : " files") +
                     ": " + thousands(redacted) + " redacted, ";
  if (!partial.empty()) line += thousands(static_cast<long long>(partial.size())) + " redacted but not fully checked, ";
  line += thousands(static_cast<long long>(copied.size())) + " copied unchecked, " +
          thousands(static_cast<long long>(errors.size())) + " could not be read" + (not_written ? " or written." : ".");
  lines.push_back(line);

  if (report.replacements != 0) {
    // Kinds by words, largest count first, ties in the order first met.
    std::vector<std::pair<std::string, long long>> kinds;
    for (const auto& [t, c] : report.by_type) {
      if (c <= 0) continue;
      std::string w = kind_words(t);
      // Several types can have the same words, so they are added up under one phrase instead of
      // being listed twice.
      auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == w; });
      if (it == kinds.end()) kinds.emplace_back(w, c);
      else it->second += c;
    }
    // Stable, so that kinds with equal counts keep the order in which they were met.
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string l = "Replaced " + thousands(report.replacements) + " personal details: ";
    for (size_t i = 0; i < kinds.size(); ++i) l += (i ? ", " : "") + plural(kinds[i].second, kinds[i].first);
    lines.push_back(l + ".");
  } else {
    lines.push_back("No personal details were found.");
  }

  // An empty list writes nothing, not even its heading. An entry whose detail is empty gets its
  // path without a colon.
  auto section = [&](const std::string& heading, const std::vector<const FileStats*>& members, auto detail) {
    if (members.empty()) return;
    lines.push_back(heading);
    for (const FileStats* f : members) {
      std::string d = detail(f);
      lines.push_back("  - " + f->dst + (d.empty() ? "" : ": " + d));
    }
  };
  auto none = [](const FileStats*) { return std::string(); };
  auto error_of = [](const FileStats* f) { return f->error.value_or(""); };

  section("Copied unchecked: not checked, copied unchanged because the file type is not supported (check or remove "
          "these yourself before sharing):",
          copied, none);
  std::vector<const FileStats*> inside, guessed, stray, attachments, shortened, not_written_list, unreadable,
      kept_first;
  for (const FileStats* f : partial) {
    // Unsupported files with a guessed character set or an unchecked attachment have sections of
    // their own below, so they are held back here to avoid listing them twice.
    bool special = f->status == FileStatus::unsupported && (f->flag(FileFlag::encoding_uncertain) || f->flag(FileFlag::unchecked_attachments));
    if (!special) inside.push_back(f);
  }
  section("Redacted, but something inside was not checked or was left out (look at these before sharing; anything left "
          "out is not in the copy):",
          inside, [&](const FileStats* f) { return gap_words(gaps[f]); });

  long long scans = 0, areas = 0;
  for (const FileStats* f : ok)
    if (f->ocr || f->boxes) {
      ++scans;
      areas += f->boxes.value_or(0);
    }
  if (scans)
    lines.push_back(thousands(scans) + (scans == 1 ? " scanned file" : " scanned files") +
                    " read with text recognition; " + thousands(areas) + (areas == 1 ? " area" : " areas") +
                    " covered with solid boxes. Worth a quick look.");
  for (const FileStats* f : ok)
    if (f->converted_to) lines.push_back("Saved in a newer format: " + f->dst);

  for (const FileStats* f : unsupported) {
    bool enc = f->flag(FileFlag::encoding_uncertain), st = f->flag(FileFlag::stray_guess),
         att = f->flag(FileFlag::unchecked_attachments);
    // These tests put a file in at most one list. A guessed character set decides between the
    // first two by the stray flag, and attachments get a section just for files without such a
    // guess.
    if (enc && !st) guessed.push_back(f);
    if (enc && st) stray.push_back(f);
    if (att && !enc) attachments.push_back(f);
  }
  section("Redacted, but not fully checked: old Windows/Mac text whose character set had to be guessed (check the "
          "accented names yourself before sharing):",
          guessed, none);
  section("Redacted, but not fully checked: a few letters were not valid UTF-8 text (a damaged file, or text pasted from "
          "an old Windows/Mac program) and had to be guessed (check the names around them yourself before sharing):",
          stray, none);
  section("Redacted, but an attachment inside could not be checked and was kept as it was (open these and check the "
          "attachments yourself before sharing):",
          attachments, none);
  section("Folders that could not be created (left out of the copy with everything inside them):", folders, error_of);
  for (const FileStats* f : errors) {
    // The section follows from how the error text begins, and an entry with no text or another
    // beginning lands among the unreadable ones. Rewording either prefix where the error is made
    // would move files to the wrong heading.
    const std::string e = f->error.value_or("");
    (e.rfind("not written", 0) == 0 ? not_written_list : e.rfind(RENAME_KEPT, 0) == 0 ? kept_first : unreadable)
        .push_back(f);
  }
  section("Not written, left out of the copy (a name or folder path got too long; shorten the folder names in the "
          "original and run again):",
          not_written_list, error_of);
  section("Could not be read, left out of the copy:", unreadable, error_of);
  section("In the copy under the name first given, which still holds personal data: it could not be renamed or "
          "removed (rename or remove these yourself before sharing):",
          kept_first, error_of);
  if (!links.empty())
    lines.push_back(thousands(static_cast<long long>(links.size())) +
                    (links.size() == 1 ? " shortcut/link not followed." : " shortcuts/links not followed."));
  if (report.skipped_junk)
    lines.push_back(thousands(report.skipped_junk) + (report.skipped_junk == 1 ? " system or temporary file" : " system or temporary files") +
                    " left out (Finder/Windows thumbnails, Office lock files like ~$...).");
  // Files that ended in an error are left out here; they have their own sections above.
  for (const FileStats* f : files)
    if ((f->status == FileStatus::ok || f->status == FileStatus::unsupported) && f->flag(FileFlag::name_shortened)) shortened.push_back(f);
  section("Names shortened to stay within the file system's length limit (a '\xE2\x80\xA6' marks where text was cut):",
          shortened, none);
  // Partly checked files get no note, because their gaps were already described above. The lookup
  // finds an existing record, since each ok file got one in the first loop.
  for (const FileStats* f : ok)
    if (f->message && !f->message->empty() && !gaps[f].partial()) lines.push_back("Note for " + f->dst + ": " + *f->message);

  char took[64];
  // snprintf cuts the text at the buffer's size instead of writing past it. One decimal is shown,
  // so 12.34 seconds reads "Took 12.3 s."
  std::snprintf(took, sizeof took, "Took %.1f s.", report.seconds);
  lines.push_back(took);
  std::string out;
  // The break goes before each line but the first, so the text does not end in a newline.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace tw
