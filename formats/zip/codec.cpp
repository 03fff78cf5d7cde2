// Streaming codecs of zip member data over zlib, libbz2 and liblzma.
#include "formats/zip/codec.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tw::zip {
namespace {

// Packs and unpacks member data piece by piece behind the Decoder and Encoder interfaces; the
// method number picks the class in make_decoder or make_encoder. In the classes backed by a
// library, a call points the library stream at the caller's bytes, runs it until they are used up
// and passes the output on through a stack buffer to the caller's sink. The stream state stays in
// the object between calls, so pieces must come in order, and an encoder needs finish after its
// last feed. inflate_whole stands apart: it unpacks one buffer already in memory and reports
// failure as an empty optional instead of throwing.
constexpr size_t BLOCK = 1 << 16;

[[noreturn]] void damaged() { throw ZipError(ZipError::Kind::damaged, "damaged compressed data"); }

// Hands the input on unchanged. Stored data has no end mark, so done() is true from the start and
// the caller has to tell the end from the recorded size.
class StoredDecoder : public Decoder {
 public:
  void feed(std::string_view in, const Out& out) override {
    if (!in.empty()) out(in.data(), in.size());
  }
  bool done() const override { return true; }
};

class InflateDecoder : public Decoder {
 public:
  InflateDecoder() {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits make zlib expect a bare deflate stream, with no zlib header or trailing
    // checksum.
    if (inflateInit2(&z_, -15) != Z_OK) throw std::bad_alloc();
  }
  ~InflateDecoder() override { inflateEnd(&z_); }
  void feed(std::string_view in, const Out& out) override {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char buf[BLOCK];
    // A buffer filled to the brim may mean that zlib still holds unpacked bytes, so the loop goes
    // on even with no input left. If the output ended exactly at 65536 bytes, the next pass gives
    // Z_BUF_ERROR with nothing written, which means no progress and not damage. Once done_ is set,
    // further input is ignored.
    while (!done_ && (z_.avail_in > 0 || z_.avail_out == 0)) {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t got = sizeof buf - z_.avail_out;
      if (got) out(buf, got);
      if (rc == Z_STREAM_END) done_ = true;
      else if (rc == Z_BUF_ERROR && got == 0) break;
      else if (rc != Z_OK) damaged();
    }
  }
  bool done() const override { return done_; }

 private:
  z_stream z_;
  bool done_ = false;
};

class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder() {
    std::memset(&s_, 0, sizeof s_);
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&s_); }
  void feed(std::string_view in, const Out& out) override {
    s_.next_in = const_cast<char*>(in.data());
    s_.avail_in = static_cast<unsigned>(in.size());
    char buf[BLOCK];
    while (!done_) {
      s_.next_out = buf;
      s_.avail_out = sizeof buf;
      int rc = BZ2_bzDecompress(&s_);
      size_t got = sizeof buf - s_.avail_out;
      if (got) out(buf, got);
      if (rc == BZ_STREAM_END) done_ = true;
      else if (rc != BZ_OK) damaged();
      // Both conditions are needed: with the input gone but the buffer full, libbz2 may have more
      // to give, and stopping there would hold those bytes back.
      if (s_.avail_in == 0 && got < sizeof buf) break;
    }
  }
  bool done() const override { return done_; }

 private:
  bz_stream s_;
  bool done_ = false;
};

// LZMA as zip frames it: version (2 bytes), properties size (2 bytes), the
// properties, then the raw stream.
class LzmaDecoder : public Decoder {
 public:
  explicit LzmaDecoder(uint64_t size_bound) : size_bound_(size_bound) {}
  ~LzmaDecoder() override {
    if (started_) lzma_end(&s_);
  }
  void feed(std::string_view in, const Out& out) override {
    // The header may arrive split over several feeds, so bytes gather in head_ until the four
    // fixed bytes and the properties are all there. With a properties size of 5, decoding starts
    // once 9 bytes have come in. The version bytes are not looked at.
    if (!started_) {
      head_.append(in);
      if (head_.size() < 4) return;
      size_t props = static_cast<unsigned char>(head_[2]) | (static_cast<unsigned char>(head_[3]) << 8);
      if (head_.size() < 4 + props) return;
      lzma_filter filters[2];
      filters[0].id = LZMA_FILTER_LZMA1;
      filters[0].options = nullptr;
      filters[1].id = LZMA_VLI_UNKNOWN;
      if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(head_.data() + 4), props) !=
          LZMA_OK)
        damaged();
      // The header's dictionary size is only an allocation request: back
      // references never reach past the data itself, so a dictionary the
      // size of the data decodes the same without letting a few bytes of
      // header allocate gigabytes.
      auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
      // With a bound of 1000 bytes and a header asking for 1 GiB, the dictionary becomes 4096
      // bytes, the least liblzma takes. The default bound of UINT64_MAX is above any 32-bit size
      // and leaves the header's value alone.
      if (options->dict_size > size_bound_)
        options->dict_size = static_cast<uint32_t>(std::max<uint64_t>(size_bound_, LZMA_DICT_SIZE_MIN));
      lzma_ret rc = lzma_raw_decoder(&s_, filters);
      // lzma_properties_decode allocated the options with malloc, as it was given no allocator.
      // They are released before the result is tested, so that the throw below does not leak them.
      free(filters[0].options);
      if (rc != LZMA_OK) damaged();
      started_ = true;
      // The feed that completes the header can also carry the first compressed bytes. They are
      // copied out before head_ is cleared, because the stream reads straight from the memory it
      // is given.
      std::string rest = head_.substr(4 + props);
      head_.clear();
      run(rest, out);
      return;
    }
    run(in, out);
  }
  bool done() const override { return done_; }

 private:
  void run(std::string_view in, const Out& out) {
    s_.next_in = reinterpret_cast<const uint8_t*>(in.data());
    s_.avail_in = in.size();
    uint8_t buf[BLOCK];
    while (!done_) {
      s_.next_out = buf;
      s_.avail_out = sizeof buf;
      lzma_ret rc = lzma_code(&s_, LZMA_RUN);
      size_t got = sizeof buf - s_.avail_out;
      if (got) out(reinterpret_cast<const char*>(buf), got);
      // LZMA_BUF_ERROR only says that a call could make no progress, as when the previous pass
      // used up the input and filled the buffer exactly, so it is not taken for damage.
      if (rc == LZMA_STREAM_END) done_ = true;
      else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) damaged();
      if (s_.avail_in == 0 && got < sizeof buf) break;
    }
  }
  lzma_stream s_ = LZMA_STREAM_INIT;
  std::string head_;
  uint64_t size_bound_;
  bool started_ = false, done_ = false;
};

class StoredEncoder : public Encoder {
 public:
  void feed(std::string_view in, const Out& out) override {
    if (!in.empty()) out(in.data(), in.size());
  }
  void finish(const Out&) override {}
};

class DeflateEncoder : public Encoder {
 public:
  DeflateEncoder() {
    std::memset(&z_, 0, sizeof z_);
    // Window bits of -15 leave out the zlib header and checksum, matching what InflateDecoder
    // expects.
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~DeflateEncoder() override { deflateEnd(&z_); }
  void feed(std::string_view in, const Out& out) override { run(in, Z_NO_FLUSH, out); }
  void finish(const Out& out) override { run({}, Z_FINISH, out); }

 private:
  // zlib may hold input back to compress it better, so a feed can produce no output at all. With
  // Z_FINISH the loop ends only at Z_STREAM_END, since the remaining data can fill several
  // buffers.
  void run(std::string_view in, int flush, const Out& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char buf[BLOCK];
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      int rc = deflate(&z_, flush);
      size_t got = sizeof buf - z_.avail_out;
      if (got) out(buf, got);
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
      if (flush == Z_NO_FLUSH && z_.avail_in == 0 && got < sizeof buf) return;
    }
  }
  z_stream z_;
};

class Bzip2Encoder : public Encoder {
 public:
  Bzip2Encoder() {
    std::memset(&s_, 0, sizeof s_);
    // Block size 9 stands for blocks of 900,000 bytes, the largest bzip2 has.
    if (BZ2_bzCompressInit(&s_, 9, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Encoder() override { BZ2_bzCompressEnd(&s_); }
  void feed(std::string_view in, const Out& out) override { run(in, BZ_RUN, out); }
  void finish(const Out& out) override { run({}, BZ_FINISH, out); }

 private:
  void run(std::string_view in, int action, const Out& out) {
    s_.next_in = const_cast<char*>(in.data());
    s_.avail_in = static_cast<unsigned>(in.size());
    char buf[BLOCK];
    for (;;) {
      s_.next_out = buf;
      s_.avail_out = sizeof buf;
      int rc = BZ2_bzCompress(&s_, action);
      size_t got = sizeof buf - s_.avail_out;
      if (got) out(buf, got);
      if (rc == BZ_STREAM_END) return;
      if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK) throw std::runtime_error("bzip2 failed");
      // For a feed it is enough that the input was taken: what libbz2 still holds comes out in a
      // later call, at the latest in finish, which goes round until BZ_STREAM_END.
      if (action == BZ_RUN && s_.avail_in == 0) return;
    }
  }
  bz_stream s_;
};

class LzmaEncoder : public Encoder {
 public:
  LzmaEncoder() {
    lzma_options_lzma opt;
    // This call returns true on failure, unlike the liblzma calls that return LZMA_OK on success.
    if (lzma_lzma_preset(&opt, 6)) throw std::bad_alloc();
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&s_, filters) != LZMA_OK) throw std::bad_alloc();
    uint32_t size = 0;
    lzma_properties_size(&size, &filters[0]);
    // Builds the zip framing that LzmaDecoder reads: version 9.20, the properties size in two
    // little-endian bytes, then the properties. LZMA1 properties take 5 bytes, so head_ is 9 bytes
    // long and the high byte of the size stays zero.
    head_.assign(4 + size, '\0');
    head_[0] = 9;
    head_[1] = 20;
    head_[2] = static_cast<char>(size);
    lzma_properties_encode(&filters[0], reinterpret_cast<uint8_t*>(head_.data() + 4));
  }
  ~LzmaEncoder() override { lzma_end(&s_); }
  void feed(std::string_view in, const Out& out) override { run(in, LZMA_RUN, out); }
  void finish(const Out& out) override { run({}, LZMA_FINISH, out); }

 private:
  void run(std::string_view in, lzma_action action, const Out& out) {
    // The constructor has no sink, so the header waits for the first run, be it a feed or finish.
    // Clearing head_ keeps it from being written twice.
    if (!head_.empty()) {
      out(head_.data(), head_.size());
      head_.clear();
    }
    s_.next_in = reinterpret_cast<const uint8_t*>(in.data());
    s_.avail_in = in.size();
    uint8_t buf[BLOCK];
    for (;;) {
      s_.next_out = buf;
      s_.avail_out = sizeof buf;
      lzma_ret rc = lzma_code(&s_, action);
      size_t got = sizeof buf - s_.avail_out;
      if (got) out(reinterpret_cast<const char*>(buf), got);
      if (rc == LZMA_STREAM_END) return;
      if (rc != LZMA_OK) throw std::runtime_error("lzma failed");
      if (action == LZMA_RUN && s_.avail_in == 0) return;
    }
  }
  lzma_stream s_ = LZMA_STREAM_INIT;
  std::string head_;
};

}  // namespace

// This list must match the cases in make_decoder and make_encoder, or a method reported as
// supported would still make them throw.
bool method_supported(uint16_t method) {
  return method == STORED || method == DEFLATED || method == BZIP2 || method == LZMA;
}

std::unique_ptr<Decoder> make_decoder(uint16_t method, uint64_t size_bound) {
  switch (method) {
    case STORED: return std::make_unique<StoredDecoder>();
    case DEFLATED: return std::make_unique<InflateDecoder>();
    case BZIP2: return std::make_unique<Bzip2Decoder>();
    case LZMA: return std::make_unique<LzmaDecoder>(size_bound);
  }
  throw ZipError(ZipError::Kind::method, "unsupported compression method");
}

std::string compress(uint16_t method, std::string_view data) {
  std::string out;
  auto enc = make_encoder(method);
  // The sink appends to the result, so the framing, the data and what finish flushes end up in one
  // string. Without finish a deflate stream would lack its end and could not be unpacked whole.
  Out sink = [&](const char* p, size_t n) { out.append(p, n); };
  enc->feed(data, sink);
  enc->finish(sink);
  return out;
}

std::unique_ptr<Encoder> make_encoder(uint16_t method) {
  switch (method) {
    case STORED: return std::make_unique<StoredEncoder>();
    case DEFLATED: return std::make_unique<DeflateEncoder>();
    case BZIP2: return std::make_unique<Bzip2Encoder>();
    case LZMA: return std::make_unique<LzmaEncoder>();
  }
  throw ZipError(ZipError::Kind::method, "unsupported compression method");
}

std::optional<std::string> inflate_whole(std::string_view in, int window_bits, uint64_t cap) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[BLOCK];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // Tested after each block, so the output passes the cap by at most 65536 bytes before the loop
    // stops. Exactly `cap` bytes are accepted; one more turns even a finished stream into a
    // failure.
    if (out.size() > cap) rc = Z_MEM_ERROR;
    // All input taken and room left over: the stream was cut short.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  // Only a stream that reached its own end counts. Bytes after that end are left unread and do not
  // make the call fail.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace tw::zip
