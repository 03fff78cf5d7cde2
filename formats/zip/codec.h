// Streaming compression and decompression of zip member data: stored,
// deflate (zlib raw streams), bzip2 (libbz2) and LZMA in the zip framing
// (a 4-byte version and properties header before a raw LZMA1 stream).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tw::zip {

// Why an archive or a member cannot be read. The reason holds no name or content.
class ZipError : public Error {
 public:
  enum class Kind { damaged, method, too_large, encrypted, io };
  ZipError(Kind kind, const std::string& reason) : Error(reason), kind(kind) {}
  Kind kind;
};

inline constexpr uint16_t STORED = 0, DEFLATED = 8, BZIP2 = 12, LZMA = 14;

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
// `size_bound` is the most bytes the caller will take out: an LZMA stream's
// dictionary is never made larger than that, whatever its header asks for.
std::unique_ptr<Decoder> make_decoder(uint16_t method, uint64_t size_bound = UINT64_MAX);
std::unique_ptr<Encoder> make_encoder(uint16_t method);
bool method_supported(uint16_t method);
// Compresses bytes with one of the four methods (deflate at the default level).
std::string compress(uint16_t method, std::string_view data);
// Unpacks one whole deflate stream held in memory: `window_bits` as zlib
// takes them (15 a zlib header, 15 + 32 a zlib or gzip header, -15 none).
// None when the stream is damaged, ends early or would unpack past `cap` bytes.
std::optional<std::string> inflate_whole(std::string_view in, int window_bits, uint64_t cap);

}  // namespace tw::zip
