// Feedback by mail: the product's address, subjects and sentences around the
// kit's link builder, and the short summary of the last run that may go
// along: counts, kinds and the run's summary text (which names files only by
// their names in the copy), never a document's text or a source file's name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "run/results.h"

namespace tw::ui {

inline constexpr const char* OK_MESSAGE = "Your mail app opened with the message. Press Send there.";
inline constexpr size_t MAX_SUMMARY_TEXT = 6000;

// The feedback address this build was made with (empty when none was set);
// tests may change it.
std::string& feedback_email();
// The program's version as the build names it.
std::string app_version();
// "Tarnwick 1.4.2, Linux 6.1.0".
std::string feedback_footer();

// {files, statuses, by_type, replacements, seconds, cancelled, summary} of a
// run's report.
Json feedback_summary(const Report& report);
// The summary as plain lines for the mail; "" for null or an empty record.
std::string report_text(const Json& summary);
// The link for a kind ("feature", anything else a "problem" only when it is
// "problem"), the user's text and the summary.
std::string feedback_link(const std::string& kind, const std::string& text, const Json& summary);

using Opener = std::function<bool(const std::string& url)>;
// Checks the kind and text, builds the link and hands it to the opener:
// {ok, the sentence for the user}.
std::pair<bool, std::string> compose(const std::string& kind, const std::string& text, const Json& summary,
                                     const Opener& opener);

}  // namespace tw::ui
