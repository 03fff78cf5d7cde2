// The picture seam as this program fills it, for the handlers that hold
// pictures (formats/contract/pictures.h): pictures of the kinds the picture
// files handler writes back are covered through text recognition; other
// kinds, and every picture when the recogniser cannot load, are answered
// "unavailable" and their holder reports them as not checked.
#pragma once

#include <memory>

#include "formats/contract/pictures.h"

namespace tw {

namespace ocr {
class OcrEngine;
}

// The process's picture seam, handed to each handler that holds pictures when
// the handler is made.
Pictures& program_pictures();

// The same seam reading pictures with `reader` in place of the built-in
// recogniser; `reader` must outlive it.
std::unique_ptr<Pictures> pictures_read_by(ocr::OcrEngine& reader);

}  // namespace tw
