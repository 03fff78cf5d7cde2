// The program's answer to a picture handed over for redaction: the picture
// file road of text recognition, with the built-in recogniser.
#include "app/pictures.h"

#include "core/errors.h"
#include "ocr/image_files.h"
#include "ocr/reader.h"

namespace tw {
namespace {

PictureRedaction unavailable(std::string reason) {
  PictureRedaction r;
  r.status = PictureStatus::unavailable;
  r.reason = std::move(reason);
  return r;
}

class RecognisedPictures : public Pictures {
 public:
  PictureRedaction redact(std::string_view bytes, const std::string&, HandlerEngine& engine) override {
    ocr::OcrEngine* reader = nullptr;
    try {
      reader = &ocr::rapid();
    } catch (const Error&) {
      return unavailable("text in pictures is not read: the recogniser could not be loaded");
    }
    try {
      ocr::PictureFile file = ocr::redact_picture_file(bytes, engine, reader);
      PictureRedaction r;
      r.status = PictureStatus::redacted;
      r.bytes = std::move(file.bytes);
      r.stats = std::move(file.stats);
      return r;
    } catch (const Error& e) {
      // A damaged or oversized picture is the holder's to report; a kind of
      // picture that is not written back stays unchecked. The reasons are
      // the codecs' own and hold no personal data.
      if (e.kind == ErrorKind::damaged || e.tw_reason == "picture too large") throw;
      return unavailable(e.tw_reason);
    }
  }
};

}  // namespace

Pictures& program_pictures() {
  static RecognisedPictures pictures;
  return pictures;
}

}  // namespace tw
