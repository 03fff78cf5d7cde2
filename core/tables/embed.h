// Access to the generated table files embedded into the program by the
// assembler (see embed.S.in and tw_embed in this folder's CMakeLists.txt).
#pragma once

#include <string_view>

// Declares the bytes of the embedded file registered as NAME.
#define TW_EMBEDDED(NAME)                              \
  extern "C" const char tw_embed_##NAME##_start[];     \
  extern "C" const char tw_embed_##NAME##_end[];       \
  namespace {                                          \
  std::string_view embedded_##NAME() {                 \
    return std::string_view(tw_embed_##NAME##_start,   \
                            static_cast<std::size_t>(  \
                                tw_embed_##NAME##_end - tw_embed_##NAME##_start)); \
  }                                                    \
  }
