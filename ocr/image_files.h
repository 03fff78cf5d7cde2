// The handler of picture files (JPEG, PNG, TIFF, GIF and WebP, animated
// ones too, BMP, HEIC and HEIF): every page or frame goes through `redact_image`, the
// metadata is redacted as text with the run's engine, and the copy is
// written in the same format, size and mode (16-bit, CMYK, palette and
// bilevel pictures included). A JPEG, PNG, GIF or WebP on which no box was
// drawn keeps its compressed picture data byte for byte; only its metadata
// changes. An animation's frames are covered as they are shown and, once
// one is boxed, written whole, each with its own delay.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contract/format_handler.h"
#include "ocr/engine.h"

namespace tw::ocr {

struct PictureFile {
  std::string bytes;  // the redacted copy in the source's format
  FileStats stats;
};

// One picture file's bytes redacted. Throws a tw::Error (damaged for data the
// codecs cannot read, with a short reason without personal data) for a
// picture that cannot be read, is read only in part, or is of a kind this
// handler does not write; an error of the recogniser or of detection passes.
// `reader` replaces the built-in recogniser when given. With `jpeg_quality`
// a covered JPEG is written at that quality instead of with its own tables
// (its resolution is carried either way).
PictureFile redact_picture_file(std::string_view bytes, HandlerEngine& engine, OcrEngine* reader = nullptr,
                                std::optional<int> jpeg_quality = std::nullopt);

// The "images" handler for the registry; `reader` replaces the built-in
// recogniser when given and must outlive the handler.
std::unique_ptr<FormatHandler> make_image_handler(OcrEngine* reader = nullptr);

}  // namespace tw::ocr
