// Pictures and drawings of old documents through the picture seam and the
// drawing readers the Office packages use, with the old documents' own
// sentences for what was covered, removed or left unchecked.
#include "formats/legacy/pictures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/pictures.h"
#include "formats/legacy/objects.h"
#include "formats/office/emf.h"
#include "formats/office/wmf.h"
#include "formats/pictures/dib_cover.h"
#include "formats/pictures/strip.h"

namespace tw::legacy {
namespace {

constexpr const char* DETAILS_REMOVED = "hidden picture details (author, comments, location) removed";
constexpr const char* OCR_UNAVAILABLE = "embedded pictures not checked (OCR unavailable)";
constexpr const char* PICTURE_REMOVED = "a picture that could not be read was removed";
constexpr const char* DRAWING_REMOVED = "a drawing that could not be read was removed";
constexpr const char* DRAWING_TEXT = "text in a drawing could not be fully checked";
constexpr const char* THUMBNAIL_BLANKED = "document preview thumbnail blanked";
// A covered JPEG is written at this quality, with its resolution.
constexpr int JPEG_QUALITY = 95;

// Kept without being read: the file is then not checked. `why` is a fixed
// kind, never a value from the file.
void picture_unchecked(Context& ctx, const std::string& why) { ctx.unchecked("a picture was not checked (" + why + ")"); }

// The reason a seam gave for not reading a picture, as the warning says it.
void not_read(Context& ctx, const std::string& reason) {
  if (reason == NO_PICTURE_READER) ctx.unchecked(OCR_UNAVAILABLE);
  else picture_unchecked(ctx, reason.empty() ? "not read" : reason);
}

std::string error_kind(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e); err && !err->tw_reason.empty()) return err->tw_reason;
  return "unexpected error";
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The file type the seam is told, by the picture's signature.
std::string picture_ext(std::string_view d) {
  if (starts(d, "\x89PNG")) return ".png";
  if (starts(d, "\xFF\xD8\xFF")) return ".jpg";
  if (starts(d, "GIF8")) return ".gif";
  if (starts(d, "BM")) return ".bmp";
  if (starts(d, std::string_view("II*\0", 4)) || starts(d, std::string_view("MM\0*", 4))) return ".tif";
  if (starts(d, "RIFF") && d.substr(8, 4) == "WEBP") return ".webp";
  return "";
}

// Hidden details removed at the byte level; the input when there is nothing
// to remove, the container is not one that is read, or it is damaged (the
// seam then tells why it cannot be read).
std::string strip_meta(std::string_view data, Context& ctx) {
  try {
    std::optional<pictures::Stripped> s = pictures::strip_picture_meta(data);
    if (s && s->removed) {
      ctx.warn(DETAILS_REMOVED);
      return std::move(s->bytes);
    }
  } catch (const std::exception&) {
  }
  return std::string(data);
}

// A picture the seam wrote anew keeps none of the encoder's own details.
std::string stripped_again(std::string bytes) {
  try {
    if (auto s = pictures::strip_picture_meta(bytes); s && s->removed) return std::move(s->bytes);
  } catch (const std::exception&) {
  }
  return bytes;
}

void add_counts(const FileStats& stats, Context& ctx) {
  for (const auto& [etype, n] : stats.by_type) ctx.count(etype, n);
}

// Covers a device-independent bitmap in place through the seam: true when
// pixels changed, false when not (a failure is reported here), none when
// the bitmap is of a kind that cannot be read.
std::optional<bool> cover_dib(std::string& buffer, const pictures::DibPlace& place, Context& ctx) {
  Pictures* seam = ctx.pictures();
  if (!seam) {
    ctx.unchecked(OCR_UNAVAILABLE);
    return false;
  }
  FileStats stats;
  std::optional<std::string> refused;
  pictures::CoverPixels cover = [&](const Pixels& px) -> std::optional<Pixels> {
    PixelRedaction red = seam->redact_pixels(px, ctx.engine());
    if (red.status != PictureStatus::redacted) {
      refused = red.reason;
      return std::nullopt;
    }
    stats = std::move(red.stats);
    return std::move(red.pixels);
  };
  pictures::DibCover got;
  try {
    got = pictures::dib_redact(buffer, place, cover);
  } catch (const std::exception& e) {
    picture_unchecked(ctx, error_kind(e));
    return false;
  }
  if (refused) {
    not_read(ctx, *refused);
    return false;
  }
  if (got == pictures::DibCover::unreadable) return std::nullopt;
  if (stats.ocr) ctx.pictures_read(stats.boxes.value_or(0));
  if (got == pictures::DibCover::unchanged) return false;
  add_counts(stats, ctx);
  return true;
}

// Whether a text's separator before the next string is a blank: the two
// baselines lie within the larger of 2 units and half the earlier string's
// mean advance.
bool same_line(const office::DrawnText& a, const office::DrawnText& b) {
  double mean = 0;
  if (!a.adv.empty()) {
    for (double d : a.adv) mean += d;
    mean /= static_cast<double>(a.adv.size());
  }
  return std::abs(a.y - b.y) <= std::max(2.0, mean / 2);
}

}  // namespace

std::string_view blank_png() {
  static constexpr std::string_view PNG(
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
      "\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\xDA\x63\xF8\xFF\xFF\x3F\x00\x05\xFE\x02\xFE\x33"
      "\x12\x95\x14\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
      69);
  return PNG;
}

std::string_view empty_wmf() {
  // Type 1 (memory), header of 9 words, version 3.0, 12 words in all, no
  // objects, largest record 3 words, no parameters; then the end record.
  static constexpr std::string_view WMF(
      "\x01\x00\x09\x00\x00\x03\x0C\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00", 24);
  return WMF;
}

std::string ocr_image(std::string_view data, Context& ctx) {
  if (ctx.dry()) return std::string(data);
  std::string working = strip_meta(data, ctx);
  Pictures* seam = ctx.pictures();
  if (!seam) {
    ctx.unchecked(OCR_UNAVAILABLE);
    return working;
  }
  PictureRedaction red;
  try {
    red = seam->redact_at_quality(working, picture_ext(working), ctx.engine(), JPEG_QUALITY);
  } catch (const std::exception& e) {
    // A picture that cannot be opened but whose readable bytes name someone
    // goes; any other failure keeps it, reported.
    const auto* err = dynamic_cast<const Error*>(&e);
    if (err && err->kind == ErrorKind::damaged && ctx.has_pii(printable(working))) {
      ctx.warn(PICTURE_REMOVED);
      return std::string(blank_png());
    }
    picture_unchecked(ctx, error_kind(e));
    return working;
  }
  if (red.status != PictureStatus::redacted) {
    not_read(ctx, red.reason);
    return working;
  }
  if (red.stats.ocr) ctx.pictures_read(red.stats.boxes.value_or(0));
  if (red.stats.boxes.value_or(0) == 0 || red.bytes.empty()) return working;
  add_counts(red.stats, ctx);
  return stripped_again(std::move(red.bytes));
}

void drawn_redact(std::deque<office::DrawnText>& strings, Context& ctx) {
  std::u32string text;
  std::vector<size_t> run_of;
  std::vector<bool> fixed;
  std::vector<std::pair<office::DrawnText*, size_t>> at;  // each string and where it starts in `text`
  const office::DrawnText* prev = nullptr;
  for (office::DrawnText& s : strings) {
    if (s.orig.empty()) continue;
    if (prev) {
      const bool line = same_line(*prev, s);
      const bool blank_edge = is_space(prev->orig.back()) || is_space(s.orig.front());
      if (!line || !blank_edge) {
        text += line ? U' ' : U'\n';
        run_of.push_back(SIZE_MAX);
        fixed.push_back(true);
      }
    }
    at.emplace_back(&s, text.size());
    text += s.orig;
    run_of.insert(run_of.end(), s.orig.size(), at.size() - 1);
    fixed.insert(fixed.end(), s.orig.size(), false);
    prev = &s;
  }
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return is_space(c); })) return;
  Plan plan = ctx.plan(text);
  if (plan.empty()) return;
  auto [fresh, dropped] = plan_runs(text, run_of, fixed, plan);
  (void)dropped;  // separators belong to no string
  for (auto& [s, start] : at) {
    bool changed = false;
    std::u32string out;
    for (size_t i = 0; i < s->orig.size(); ++i) {
      auto it = fresh.find(start + i);
      if (it == fresh.end()) {
        out += s->orig[i];
        continue;
      }
      out += it->second;
      changed = true;
    }
    if (changed) s->text = std::move(out);
  }
}

std::string vector_redact(std::string_view data, Context& ctx, DrawingKind kind) {
  if (ctx.dry()) return std::string(data);
  office::DrawingSink sink;
  sink.picture = [&ctx](std::string_view stream) -> std::optional<std::string> { return ocr_image(stream, ctx); };
  sink.bitmap = [&ctx](std::string& buffer, size_t header, std::optional<size_t> bits,
                       std::optional<size_t> bits_length) { return cover_dib(buffer, {header, bits, bits_length}, ctx); };
  std::string out;
  try {
    std::vector<std::deque<office::DrawnText>*> groups;
    std::unique_ptr<office::Wmf> wmf;
    std::unique_ptr<office::Emf> emf;
    office::Emf* inner = nullptr;
    if (kind == DrawingKind::wmf) {
      wmf = std::make_unique<office::Wmf>(std::string(data), sink);
      groups.push_back(&wmf->items);
      inner = wmf->emf.get();
    } else {
      emf = std::make_unique<office::Emf>(std::string(data), sink);
      inner = emf.get();
    }
    if (inner) {
      groups.push_back(&inner->emf_items);
      groups.push_back(&inner->plus_items);
    }
    for (std::deque<office::DrawnText>* g : groups) drawn_redact(*g, ctx);
    // Each description and comment is read on its own.
    if (inner)
      for (office::DrawnText& d : inner->groups) {
        std::deque<office::DrawnText> one;
        one.push_back(d);
        drawn_redact(one, ctx);
        d.text = one.front().text;
      }
    out = wmf ? wmf->build() : emf->build();
  } catch (const std::exception& e) {
    if (ctx.has_pii(printable(data))) {
      ctx.warn(DRAWING_REMOVED);
      return kind == DrawingKind::wmf ? std::string(empty_wmf()) : std::string();
    }
    // Kept unread: never silently.
    ctx.unchecked("a drawing was not checked (" + error_kind(e) + ")");
    return std::string(data);
  }
  bool text_unchecked = false;
  for (const std::string& r : sink.reports) {
    if (r == "picture") picture_unchecked(ctx, "picture inside a drawing");
    else text_unchecked = true;
  }
  std::vector<std::u32string> probed;
  for (const auto& runs : sink.probes) probed.insert(probed.end(), runs.begin(), runs.end());
  if (text_unchecked || (!probed.empty() && ctx.has_pii(probed))) ctx.unchecked(DRAWING_TEXT);
  return out;
}

std::string pict_redact(std::string_view raw, std::string_view kind, Context& ctx) {
  if (ctx.dry() || raw.empty()) return std::string(raw);
  if (kind == "pngblip" || kind == "jpegblip") return ocr_image(raw, ctx);
  if (kind == "wmetafile") return vector_redact(raw, ctx, DrawingKind::wmf);
  if (kind == "emfblip") return vector_redact(raw, ctx, DrawingKind::emf);
  if (kind == "dibitmap") {
    // A packed bitmap: its header, colour table and rows, covered in place.
    std::string buffer(raw);
    std::optional<bool> covered = cover_dib(buffer, {}, ctx);
    if (!covered) {
      if (ctx.has_pii(printable(raw))) {
        ctx.warn(PICTURE_REMOVED);
        return std::string();
      }
      picture_unchecked(ctx, "bitmap of a kind that is not read");
      return std::string(raw);
    }
    return *covered ? buffer : std::string(raw);
  }
  // Mac pictures, device-dependent bitmaps, OS/2 metafiles and pictures of no
  // named kind are not read: gone when their readable bytes name someone.
  if (ctx.has_pii(printable(raw))) {
    ctx.warn(PICTURE_REMOVED);
    return std::string();
  }
  picture_unchecked(ctx, "picture of a kind that is not read");
  return std::string(raw);
}

std::string blank_image(std::string_view data, Context& ctx) {
  if (ctx.dry()) return std::string(data);
  Pictures* seam = ctx.pictures();
  if (!seam) return std::string(blank_png());
  try {
    std::optional<std::string> white = seam->blank(data);
    if (!white) return std::string(data);
    ctx.warn(THUMBNAIL_BLANKED);
    return std::move(*white);
  } catch (const std::exception&) {
    return std::string(blank_png());
  }
}

}  // namespace tw::legacy
