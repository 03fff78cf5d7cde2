// The user's TW_OCR setting reaches text recognition when the program hands
// its settings down.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ocr/vision.h"

namespace tw {
namespace {

TEST(HandDownSettings, TheBuiltInReaderAskReachesRecognition) {
  struct Case {
    const char* value;  // nullptr: unset
    bool asked;
  };
  // How the value is read is the environment's own test; here only that it arrives.
  const Case cases[] = {{"rapid", true}, {nullptr, false}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("TW_OCR", c.value, 1);
    else
      ::unsetenv("TW_OCR");
    // The opposite first, so that a call that hands nothing down shows.
    ocr::set_built_in_reader_requested(!c.asked);
    hand_down_settings();
    EXPECT_EQ(ocr::built_in_reader_requested(), c.asked) << (c.value ? c.value : "unset");
  }
  ::unsetenv("TW_OCR");
  ocr::set_built_in_reader_requested(false);
}

}  // namespace
}  // namespace tw
