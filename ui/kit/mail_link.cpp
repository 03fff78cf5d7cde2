// The mailto link builder and the footer's facts.
#include "ui/kit/mail_link.h"

#include <sys/utsname.h>

#include <functional>

#include "core/text.h"

namespace tw::ui::kit {

namespace {

std::string body(std::u32string_view text, std::u32string_view extra, std::string_view footer) {
  std::string b = to_utf8(text);
  if (!extra.empty()) b += "\n\n" + to_utf8(extra);
  b += "\n\n-- \n";
  b += footer;
  return b;
}

// Room left in the link made with this block; negative when it is too long.
using Room = std::function<long long(std::u32string_view block)>;

std::u32string rtrim(std::u32string s) {
  while (!s.empty() && is_space(s.back())) s.pop_back();
  return s;
}

// The block whole when it fits, else its longest prefix that fits with CUT
// after it, else nothing.
std::u32string fit(const std::u32string& block, const Room& room) {
  if (room(block) >= 0) return block;
  const std::u32string cut = from_utf8(CUT);
  size_t lo = 1, hi = block.size(), best = 0;
  while (lo <= hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (room(rtrim(block.substr(0, mid)) + cut) >= 0) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best == 0 ? std::u32string() : rtrim(block.substr(0, best)) + cut;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

std::string mailto(std::string_view to, std::string_view subject, std::string_view text_given,
                   std::string_view extra_given, std::string_view footer) {
  const std::string head = "mailto:" + std::string(to) + "?subject=" + percent_encode(subject) + "&body=";
  auto link = [&](std::u32string_view t, std::u32string_view e) { return head + percent_encode(body(t, e, footer)); };
  auto room = [&](std::u32string_view t, std::u32string_view e) {
    return static_cast<long long>(MAX_URL) - static_cast<long long>(link(t, e).size());
  };
  std::u32string text(trim(from_utf8(text_given)));
  if (text.size() > MAX_TEXT) text.resize(MAX_TEXT);
  std::u32string extra = from_utf8(extra_given);
  if (!extra.empty()) {
    if (room(text, U"") >= 0) extra = fit(extra, [&](std::u32string_view e) { return room(text, e); });
    else extra.clear();
  }
  if (extra.empty()) text = fit(text, [&](std::u32string_view t) { return room(t, U""); });
  return link(text, extra);
}

std::string os_info() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return to_utf8(trim(from_utf8(std::string(u.sysname) + " " + u.release)));
}

}  // namespace tw::ui::kit
