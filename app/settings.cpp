// Settings read by the run's environment and handed to text recognition.
#include "app/settings.h"

#include "ocr/vision.h"
#include "run/environment.h"

namespace tw {

void hand_down_settings() { ocr::set_built_in_reader_requested(env::built_in_reader_requested()); }

}  // namespace tw
