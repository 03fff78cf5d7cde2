// The block walk of a GIF stream.
#include "formats/pictures/gif_meta.h"

#include <cstdint>
#include <functional>

#include "core/errors.h"

namespace tw::pictures {

namespace {

[[noreturn]] void bad() { throw Error("bad GIF block stream", ErrorKind::damaged); }

uint8_t at(std::string_view d, size_t i) {
  if (i >= d.size()) bad();
  return static_cast<uint8_t>(d[i]);
}

// The end of a run of data sub-blocks starting at `i` (past its terminator).
size_t sub_blocks_end(std::string_view d, size_t i) {
  for (;;) {
    const uint8_t n = at(d, i);
    i += 1 + n;
    if (n == 0) return i;
    if (i > d.size()) bad();
  }
}

std::string sub_blocks_data(std::string_view d, size_t i) {
  std::string out;
  for (;;) {
    const uint8_t n = at(d, i);
    if (n == 0) return out;
    if (i + 1 + n > d.size()) bad();
    out += d.substr(i + 1, n);
    i += 1 + n;
  }
}

std::string comment_block(std::string_view text) {
  std::string out = "\x21\xFE";
  for (size_t i = 0; i < text.size(); i += 255) {
    const std::string_view part = text.substr(i, 255);
    out += char(part.size());
    out += part;
  }
  return out + '\0';
}

// Walks the blocks after the header; `each` gets the kind of block (the
// extension label, 0x2C for a picture) and its raw bytes.
void walk(std::string_view d, const std::function<void(std::string_view head, uint8_t kind, std::string_view raw, size_t body)>& each) {
  if (d.size() < 13 || (d.substr(0, 6) != "GIF87a" && d.substr(0, 6) != "GIF89a")) throw Error("not a GIF", ErrorKind::damaged);
  const uint8_t flags = at(d, 10);
  size_t i = 13 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0u);
  if (i > d.size()) bad();
  each(d.substr(0, i), 0, {}, 0);
  while (i < d.size()) {
    const uint8_t b = at(d, i);
    if (b == 0x3B) return;
    if (b == 0x21) {
      const uint8_t label = at(d, i + 1);
      const size_t end = sub_blocks_end(d, i + 2);
      each({}, label, d.substr(i, end - i), i + 2);
      i = end;
    } else if (b == 0x2C) {
      const uint8_t f = at(d, i + 9);
      size_t j = i + 10 + ((f & 0x80) ? 3u * (2u << (f & 7)) : 0u);
      (void)at(d, j);  // the LZW code size
      const size_t end = sub_blocks_end(d, j + 1);
      each({}, 0x2C, d.substr(i, end - i), 0);
      i = end;
    } else {
      bad();
    }
  }
  bad();  // no trailer: the stream was cut
}

}  // namespace

void check_gif_blocks(std::string_view gif) {
  walk(gif, [](std::string_view, uint8_t, std::string_view, size_t) {});
}

std::string gif_with_metadata(std::string_view image, std::string_view source, TextRedactor& redactor) {
  std::string comments;
  walk(source, [&](std::string_view, uint8_t kind, std::string_view, size_t body) {
    if (kind != 0xFE) return;
    const std::string text = redact_bytes(sub_blocks_data(source, body), redactor);
    if (!text.empty()) comments += comment_block(text);
  });
  std::string out;
  walk(image, [&](std::string_view head, uint8_t kind, std::string_view raw, size_t body) {
    if (!head.empty()) {
      out += head;
      return;
    }
    if (kind == 0x2C || kind == 0xF9) {
      out += raw;
      return;
    }
    // The loop count of an animation is kept; other applications' data is not.
    if (kind == 0xFF && at(image, body) == 11) {
      const std::string_view id = image.substr(body + 1, 11);
      if (id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") out += raw;
    }
  });
  return out + comments + '\x3B';
}

}  // namespace tw::pictures
