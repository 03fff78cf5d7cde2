// The program's answer to a picture handed over for redaction.
#include "app/pictures.h"

namespace tw {
namespace {

class UnavailablePictures : public Pictures {
 public:
  PictureRedaction redact(std::string_view, const std::string&, HandlerEngine&) override {
    PictureRedaction r;
    r.status = PictureStatus::unavailable;
    r.reason = "text in pictures is not read";
    return r;
  }
};

}  // namespace

Pictures& program_pictures() {
  static UnavailablePictures pictures;
  return pictures;
}

}  // namespace tw
