// The picture seam as this program fills it, for the handlers that hold
// pictures (formats/contract/pictures.h): pictures of the kinds the picture
// files handler writes back are covered through text recognition; other
// kinds, and every picture when the recogniser cannot load, are answered
// "unavailable" and their holder reports them as not checked.
#pragma once

#include "formats/contract/pictures.h"

namespace tw {

// The process's picture seam, handed to each handler that holds pictures when
// the handler is made.
Pictures& program_pictures();

}  // namespace tw
