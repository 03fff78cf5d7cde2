// The scratch folder, the registry and the engine the handler targets share;
// built once per process, since a fuzzer calls a target millions of times.
// Pictures are decoded, covered and written back as in the program, but read
// by a recogniser that finds no text: recognition takes about a second a
// picture, which held the targets whose seeds hold pictures to an input a
// second.
#include "fuzz/handlers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/format_handlers.h"
#include "app/pictures.h"
#include "core/errors.h"
#include "formats/text/mail_headers.h"
#include "fuzz/engine.h"
#include "ocr/engine.h"
#include "run/registry.h"

namespace tw::fuzz {
namespace fs = std::filesystem;
namespace {

class NoText : public ocr::OcrEngine {
 public:
  std::vector<ocr::Quad> detect(const ocr::Picture&) override { return {}; }
  std::vector<ocr::AngleLabel> classify(const std::vector<ocr::Picture>& crops) override {
    return std::vector<ocr::AngleLabel>(crops.size());
  }
  std::vector<ocr::Recognition> recognise(const std::vector<ocr::Picture>& crops) override {
    return std::vector<ocr::Recognition>(crops.size());
  }
};

struct Bench {
  NoText reader;
  std::unique_ptr<Pictures> pictures = pictures_read_by(reader);
  Registry registry;
  RuleEngine engine;
  fs::path dir;

  Bench() {
    install_format_handlers(registry, *pictures, reader);
    registry.load();
    // Memory-backed when the system has it: a fuzzer writes a file per input.
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = base / ("tw-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
  }
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

}  // namespace

fs::path scratch_file(std::string_view bytes, const std::string& ext) {
  fs::path src = bench().dir / ("in" + ext);
  std::ofstream out(src, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return src;
}

InnerFiles& handler_types() { return bench().registry; }

void run_handler(std::string_view bytes, const std::string& ext) {
  Bench& b = bench();
  FormatHandler* handler = b.registry.handler_for(ext);
  if (!handler) std::abort();  // a handler that did not load tests nothing
  fs::path src = scratch_file(bytes, ext), dst = b.dir / "out" / ("in" + ext);
  try {
    b.registry.process(*handler, src, dst, b.engine);
  } catch (const Error&) {
  } catch (const AttachmentError&) {
  }
  std::error_code ignored;
  fs::remove_all(b.dir / "out", ignored);
  fs::create_directories(b.dir / "out");
}

void run_handler_as_each(const uint8_t* data, size_t size, std::initializer_list<const char*> exts) {
  for (const char* ext : exts) run_handler(std::string_view(reinterpret_cast<const char*>(data), size), ext);
}

}  // namespace tw::fuzz
