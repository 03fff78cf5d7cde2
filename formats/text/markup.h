// HTML and XML: the text is cut into a flat sequence of literal markup, which
// is written back byte for byte, and redactable values (text, attribute
// values, comments, CDATA sections, instruction bodies, entity texts, style
// comments and content strings, script bodies, data: URIs), decoded for
// detection and written back with only the stand-ins escaped. In HTML text
// that runs across inline elements is one value; links follow renamed files;
// embedded data: content goes the attachment road of mail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/text/fields.h"
#include "formats/text/mail_headers.h"
#include "formats/text/value.h"

namespace tw {

std::u32string redact_html(std::u32string_view text, const FieldEngine& engine, FileStats* stats);
std::u32string redact_xml(std::u32string_view text, const FieldEngine& engine, FileStats* stats);

// The engine data: URIs and attachments are redacted with, for the calls
// made on this thread while the scope lives (restored afterwards, also on
// failure). Without one, embedded content that is no text is left out.
const MailEngine* tw_markup_ctx();
class MarkupContextScope {
 public:
  explicit MarkupContextScope(const MailEngine* engine);
  ~MarkupContextScope();
  MarkupContextScope(const MarkupContextScope&) = delete;
  MarkupContextScope& operator=(const MarkupContextScope&) = delete;

 private:
  const MailEngine* previous_;
};

namespace detail {

// The characters a named reference stands for ("amp;" or legacy "amp"), or none.
const std::u32string* _entity(std::u32string_view name);
std::vector<U> _entity_units(std::u32string_view s, bool xml);
std::u32string _esc_text(std::u32string_view s);
Escape _esc_attr(char32_t quote);
std::vector<U> _url_units(std::u32string_view s, bool xml);
std::vector<U> _pct_atoms(std::u32string_view run);
Escape _esc_url_attr(char32_t quote, std::u32string_view value);
// False for a reading inside a link that would only break it.
bool _keep_url_result(std::u32string_view decoded, const Edit& result);
std::string _requote_like(std::string_view bytes, std::u32string_view payload);

}  // namespace detail
}  // namespace tw
