// The picture seam as this program fills it, for the handlers that hold
// pictures (formats/contract/pictures.h). Covering the text a picture shows
// is not built into this program yet, so every picture is answered
// "unavailable" and its holder reports it as not checked.
#pragma once

#include "formats/contract/pictures.h"

namespace tw {

// The process's picture seam, handed to each handler that holds pictures when
// the handler is made.
Pictures& program_pictures();

}  // namespace tw
