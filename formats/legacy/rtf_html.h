// HTML out of an RTF mail body: the HTML an RTF body encapsulates (the form
// Outlook stores HTML mail in), or a small HTML rendering of a rich-text body
// with its paragraphs, character formats, links and tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::legacy {

// The encapsulated HTML as UTF-8, or none when the RTF does not say
// "\fromhtml" near its start or holds no markup.
std::optional<std::string> rtf_html(std::string_view rtf);

// A UTF-8 HTML document rendering the RTF, or none when it is not RTF or
// shows nothing.
std::optional<std::string> rtf_to_html(std::string_view rtf);

// Whether the RTF says `word` (such as "\fromtext") in its first 400 bytes.
bool rtf_says(std::string_view rtf, std::string_view word);

}  // namespace tw::legacy
