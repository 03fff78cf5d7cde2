// Streaming compression and decompression of zip member data: stored,
// deflate (zlib raw streams), bzip2 (libbz2) and LZMA in the zip framing
// (a 4-byte version and properties header before a raw LZMA1 stream).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tw::zip {

using Out = std::function<void(const char*, size_t)>;

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Feeds compressed bytes; unpacked bytes go to `out`.
  virtual void feed(std::string_view in, const Out& out) = 0;
  // True once the compressed stream has reached its end.
  virtual bool done() const = 0;
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void feed(std::string_view in, const Out& out) = 0;
  virtual void finish(const Out& out) = 0;
};

// Raise ZipError(method) for a method other than the four read here.
std::unique_ptr<Decoder> make_decoder(uint16_t method);
std::unique_ptr<Encoder> make_encoder(uint16_t method);

}  // namespace tw::zip
