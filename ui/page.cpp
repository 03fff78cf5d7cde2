// Builds the page text from the embedded assets.
#include "ui/page.h"

#include <sodium.h>

#include <string_view>

#include "core/tables/embed.h"
#include "ui/platform.h"

TW_EMBEDDED(ui_index_html)
TW_EMBEDDED(ui_style_css)
TW_EMBEDDED(ui_app_js)

namespace tw::ui {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The policy names the inline style and script by their digest, so nothing
// else inline (a stray attribute or element) could ever run.
std::string digest_source(std::string_view text) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

std::string build_html(const std::optional<std::string>& theme) {
  std::string html(embedded_ui_index_html());
  const std::string css(embedded_ui_style_css()), js(embedded_ui_app_js());
  // The asset is worded for a Mac; every other platform gets its own words.
  if (!platform_flags().mac) {
    const Json words = labels();
    std::string offline = words["offline"];
    const std::string lead = "Works offline. ";
    if (offline.rfind(lead, 0) == 0) offline.erase(0, lead.size());
    replace_all(html, "Nothing leaves this Mac.", offline);
    replace_all(html, ">Show in Finder<", ">" + words["reveal"].get<std::string>() + "<");
    replace_all(html, "class=\"os-word\">Mac<", "class=\"os-word\">" + words["os"].get<std::string>() + "<");
  }
  if (device_word() != "Mac")
    replace_all(html, "class=\"device-word\">Mac<", "class=\"device-word\">" + device_word() + "<");
  replace_all(html, "{{THEME}}", theme.value_or("auto"));
  replace_all(html, "{{PLATFORM}}", platform_name());
  replace_all(html, "{{STYLE_DIGEST}}", digest_source(css));
  replace_all(html, "{{SCRIPT_DIGEST}}", digest_source(js));
  replace_all(html, "{{CSS}}", css);
  replace_all(html, "{{JS}}", js);
  return html;
}

}  // namespace tw::ui
