// Picture files: decode, cover, and write back in the source's own format,
// with the file's metadata redacted by the same engine as its pixels.
#include "ocr/image_files.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/files.h"
#include "formats/pictures/exif.h"
#include "formats/pictures/jpeg_meta.h"
#include "formats/pictures/png_meta.h"
#include "ocr/codecs.h"
#include "ocr/reader.h"
#include "ocr/redaction.h"

namespace tw::ocr {

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> EXTENSIONS = {".jpg", ".jpeg", ".png"};
constexpr int JPEG_QUALITY = 92;

std::u32string xml_escaped(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    switch (c) {
      case U'&': out += U"&amp;"; break;
      case U'<': out += U"&lt;"; break;
      case U'>': out += U"&gt;"; break;
      case U'"': out += U"&quot;"; break;
      case U'\'': out += U"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// One to five words of a letter and then letters, digits, "_", ".", "'" or
// "-", commas read as blanks, at most 60 characters.
bool namelike(std::u32string_view s) {
  if (s.empty() || s.size() > 60) return false;
  std::u32string t(s);
  std::replace(t.begin(), t.end(), U',', U' ');
  const auto words = blank_words(t);
  if (words.empty() || words.size() > 5) return false;
  for (auto w : words) {
    if (!is_letter(w[0])) return false;
    for (char32_t c : w.substr(1))
      if (!is_letter(c) && !is_digit(c) && c != U'_' && c != U'.' && c != U'\'' && c != U'-') return false;
  }
  return true;
}

// Sorted by start, longer first at the same start (the earlier list first on
// a full tie); each kept when it starts at or after the end of the last kept.
std::vector<Replacement> united(std::vector<Replacement> plain, const std::vector<Replacement>& labelled) {
  plain.insert(plain.end(), labelled.begin(), labelled.end());
  std::stable_sort(plain.begin(), plain.end(), [](const Replacement& a, const Replacement& b) {
    if (a.start() != b.start()) return a.start() < b.start();
    return a.end() - a.start() > b.end() - b.start();
  });
  std::vector<Replacement> out;
  for (auto& r : plain)
    if (out.empty() || r.start() >= out.back().end()) out.push_back(std::move(r));
  return out;
}

// The metadata redactor of one file: values through the engine, counted by type.
class MetaRedactor : public pictures::TextRedactor {
 public:
  explicit MetaRedactor(HandlerEngine& engine) : engine_(engine) {}
  std::string text(std::string_view value, bool person) override { return redact(value, person, false); }
  std::string markup(std::string_view value) override { return redact(value, false, true); }
  const TypeCounts& counts() const { return counts_; }
  long long total() const {
    long long n = 0;
    for (const auto& [t, c] : counts_) n += c;
    return n;
  }

 private:
  std::string redact(std::string_view value, bool person, bool xml) {
    const std::u32string v = from_utf8(value);
    if (is_blank(v)) return std::string(value);
    std::vector<Replacement> reps = engine_.plan(v);
    if (person) reps = person_field(v, std::move(reps));
    if (reps.empty()) return std::string(value);
    std::u32string out;
    size_t at = 0;
    for (const Replacement& r : reps) {
      if (r.start() < at || r.end() > v.size()) continue;
      out += v.substr(at, r.start() - at);
      out += xml ? xml_escaped(r.replacement()) : r.replacement();
      at = r.end();
      count(r.etype());
    }
    out += v.substr(at);
    return to_utf8(out);
  }

  // A field that names a person is read a second time behind a label; when
  // neither reading replaced most of a name-like value, it is replaced whole.
  std::vector<Replacement> person_field(const std::u32string& v, std::vector<Replacement> reps) {
    static const std::u32string LABEL = U"Name: ";
    std::vector<Replacement> labelled;
    for (const Replacement& r : engine_.plan(LABEL + v))
      if (r.start() >= LABEL.size())
        labelled.emplace_back(r.start() - LABEL.size(), r.end() - LABEL.size(), r.original(), r.replacement(),
                              r.etype());
    reps = united(std::move(reps), labelled);
    size_t replaced = 0;
    for (const Replacement& r : reps) replaced += r.end() - r.start();
    const size_t letters = static_cast<size_t>(std::count_if(v.begin(), v.end(), [](char32_t c) { return is_letter(c); }));
    const std::u32string_view whole = trim(v);
    if ((reps.empty() || 2 * replaced < letters) && namelike(whole)) {
      const size_t start = static_cast<size_t>(whole.data() - v.data());
      const std::u32string stand_in = engine_.pseudo_replace(whole, "PERSON");
      return {Replacement(start, start + whole.size(), std::u32string(whole), stand_in, "PERSON")};
    }
    return reps;
  }

  void count(const std::string& etype) {
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& p) { return p.first == etype; });
    if (it == counts_.end()) counts_.emplace_back(etype, 1);
    else ++it->second;
  }

  HandlerEngine& engine_;
  TypeCounts counts_;
};

Decoded decoded(std::string_view bytes) {
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Decoded d;
  try {
    d = decode_picture(span);
  } catch (const Error& e) {
    if (e.tw_reason == "picture too large") throw;
    throw Error(e.tw_reason, ErrorKind::damaged);
  }
  // A picture read only in part fails: its unread part must not pass as checked.
  if (d.damaged) throw Error("picture could not be decoded", ErrorKind::damaged);
  return d;
}

std::string as_string(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

FileStats file_stats(const OcrStats& frame, const MetaRedactor& meta) {
  FileStats st;
  st.status = FileStatus::ok;
  for (const auto& [etype, n] : meta.counts()) st.count(etype, n);
  for (const auto& [etype, n] : frame.pii) st.count(etype, n);
  st.seconds = frame.seconds;
  st.ocr = true;
  st.boxes = frame.boxes;
  if (!frame.text_found) st.notes.push_back("no text found in the picture");
  if (frame.uncertain_lines > 0)
    st.notes.push_back(std::to_string(frame.uncertain_lines) + " hard-to-read line(s) covered to be safe");
  if (!st.notes.empty()) {
    std::string m;
    for (const auto& n : st.notes) m += (m.empty() ? "" : "; ") + n;
    st.message = m;
  }
  st.extra["pages"] = 1;
  st.extra["text_found"] = frame.text_found;
  st.extra["metadata_replacements"] = meta.total();
  st.extra["covered_fraction"] = frame.covered_fraction;
  st.extra["ocr_pages"] = Json::array({frame.to_json()});
  return st;
}

class ImageHandler : public FormatHandler {
 public:
  std::string name() const override { return "images"; }
  std::vector<std::string> extensions() const override { return EXTENSIONS; }

  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    if (!dst.parent_path().empty()) fs::create_directories(dst.parent_path());
    const std::string bytes = read_bytes(src);
    if (bytes.empty()) {
      write_bytes(dst, "");
      FileStats st;
      st.notes = {"empty file"};
      st.message = "empty file";
      st.extra["pages"] = 0;
      return st;
    }
    PictureFile out = redact_picture_file(bytes, engine);
    // Written beside the destination and renamed over it: never half written.
    const fs::path tmp = dst.parent_path() / (".tw-" + dst.filename().string());
    try {
      write_bytes(tmp, out.bytes);
      fs::rename(tmp, dst);
    } catch (...) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw;
    }
    return out.stats;
  }
};

}  // namespace

PictureFile redact_picture_file(std::string_view bytes, HandlerEngine& engine, OcrEngine* reader) {
  const Decoded source = decoded(bytes);
  if (source.format != "jpeg" && source.format != "png")
    throw Error("pictures of this kind are not redacted yet");
  RedactedPicture red =
      reader ? redact_image(source.picture, engine, *reader, true) : redact_image(source.picture, engine, true);
  MetaRedactor meta(engine);
  PictureFile out;
  const bool boxed = red.stats.boxes > 0;
  if (source.format == "jpeg") {
    std::optional<std::string> exif;
    if (auto raw = pictures::jpeg_exif(bytes)) exif = pictures::rebuild_exif(*raw, meta);
    if (!boxed) {
      out.bytes = pictures::rewrite_jpeg_metadata(bytes, exif, meta);
    } else {
      const auto fresh = encode_jpeg(red.picture, source.jpeg ? &*source.jpeg : nullptr, JPEG_QUALITY,
                                     pictures::jpeg_progressive(bytes));
      out.bytes = pictures::carry_jpeg_metadata(as_string(fresh), bytes, exif, meta);
    }
  } else {
    out.bytes = boxed ? pictures::carry_png_metadata(as_string(encode_png(red.picture)), bytes, meta)
                      : pictures::rewrite_png_metadata(bytes, meta);
  }
  out.stats = file_stats(red.stats, meta);
  return out;
}

std::unique_ptr<FormatHandler> make_image_handler() { return std::make_unique<ImageHandler>(); }

}  // namespace tw::ocr
