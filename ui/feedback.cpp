// The product's feedback mail: address, subjects, summary lines and footer.
#include "ui/feedback.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/text.h"
#include "ui/kit/mail_link.h"

#ifndef TW_FEEDBACK_EMAIL
// The default is an empty address, and `compose` refuses to send as long as it stays empty.
#define TW_FEEDBACK_EMAIL ""
#endif
#ifndef TW_VERSION
#define TW_VERSION "unknown"
#endif

namespace tw::ui {

namespace {

// The keys are the kinds `compose` accepts. "feature" must stay in the map: `feedback_link` falls
// back to it and dereferences the result unchecked.
const std::map<std::string, std::string> SUBJECTS = {
    {"feature", "Tarnwick: feature request"},
    {"problem", "Tarnwick: problem report"},
};

// "name count" pairs sorted by name, joined by ", ".
std::string counts(const Json& map) {
  if (!map.is_object()) return "";
  std::map<std::string, std::string> sorted;
  // A count that is not an integer is written as its JSON text, so a string would keep its quotes.
  for (const auto& [name, n] : map.items())
    sorted[name] = n.is_number_integer() ? std::to_string(n.get<long long>()) : n.dump();
  std::string out;
  for (const auto& [name, n] : sorted) out += (out.empty() ? "" : ", ") + name + " " + n;
  return out;
}

}  // namespace

std::string& feedback_email() {
  // Set on the first call and handed out by reference, so an assignment through it changes every
  // later link.
  static std::string address = TW_FEEDBACK_EMAIL;
  return address;
}

std::string app_version() {
  std::string v = TW_VERSION;
  return v.empty() ? "unknown" : v;
}

std::string feedback_footer() { return "Tarnwick " + app_version() + ", " + kit::os_info(); }

Json feedback_summary(const Report& report) {
  Json statuses = Json::object();
  for (const auto& f : report.files) {
    // The link flag wins over the file's status, so each file is counted once. `value` throws on
    // anything but an object, hence the check before it.
    std::string s = f.extra.is_object() && f.extra.value("link", false) ? "link" : std::string(status_name(f.status));
    if (s.empty()) s = "unknown";
    statuses[s] = statuses.value(s, 0) + 1;
  }
  Json by_type = Json::object();
  for (const auto& [etype, n] : report.by_type) by_type[std::string(etype)] = n;
  std::u32string summary = from_utf8(report.summary);
  // The cut is made on code points, not bytes, so it can't split a UTF-8 sequence.
  if (summary.size() > MAX_SUMMARY_TEXT) summary.resize(MAX_SUMMARY_TEXT);
  return Json{{"files", report.files.size()},
              {"statuses", std::move(statuses)},
              {"by_type", std::move(by_type)},
              {"replacements", report.replacements},
              {"seconds", std::round(report.seconds * 10) / 10},
              {"cancelled", report.cancelled},
              {"summary", to_utf8(summary)}};
}

std::string report_text(const Json& s) {
  // With no summary the text is empty, not a report full of zeros.
  if (!s.is_object() || s.empty()) return "";
  std::string first = "Last run: " + std::to_string(s.value("files", 0LL)) + " files";
  // Three links and one unknown give "Last run: 4 files (link 3, unknown 1)"; without statuses the
  // brackets are dropped.
  if (std::string c = counts(s.value("statuses", Json::object())); !c.empty()) first += " (" + c + ")";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", s.value("seconds", 0.0));
  std::string text = first + "\nReplacements: " + std::to_string(s.value("replacements", 0LL)) + "; " + seconds + " s";
  if (s.value("cancelled", false)) text += "; cancelled";
  if (std::string c = counts(s.value("by_type", Json::object())); !c.empty()) text += "\nKinds: " + c;
  const std::u32string summary(trim(from_utf8(s.value("summary", ""))));
  if (!summary.empty()) text += "\n\n" + to_utf8(summary);
  return text;
}

std::string feedback_link(const std::string& kind, const std::string& text, const Json& summary) {
  auto subject = SUBJECTS.find(kind);
  if (subject == SUBJECTS.end()) subject = SUBJECTS.find("feature");
  return kit::mailto(feedback_email(), subject->second, text, report_text(summary), feedback_footer());
}

std::pair<bool, std::string> compose(const std::string& kind, const std::string& text, const Json& summary,
                                     const Opener& opener) {
  // The first check that fails picks the sentence, and `opener` runs only once all three have
  // passed.
  if (!SUBJECTS.count(kind)) return {false, "Please choose whether this is a feature request or a problem."};
  if (is_blank(from_utf8(text))) return {false, "Please write a few words first."};
  // A link with no address would open a message to nobody.
  if (feedback_email().empty()) return {false, "This copy of Tarnwick was built without a feedback address."};
  bool opened = false;
  try {
    // The link is built inside the try as well, so a summary field of the wrong type ends in the
    // same refusal as a mail app that didn't open.
    opened = opener(feedback_link(kind, text, summary));
  } catch (...) {
    opened = false;
  }
  if (opened) return {true, OK_MESSAGE};
  return {false, "Couldn’t open a mail app. Please write to " + feedback_email() + "."};
}

}  // namespace tw::ui
