// PP-OCR over ONNX Runtime. Detection scales the page down to the detector's
// size, thresholds its probability map, takes each connected region's
// smallest rotated rectangle and grows it by the unclip ratio; the classifier
// and the recogniser read fixed-height crops. Recognition decodes the CTC
// output greedily and keeps the column of every character, which gives the
// character extents along the line.
#include "ocr/paddle_engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <cmath>
#include <fstream>
#include <numeric>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "core/errors.h"
#include "core/text.h"
#include "ocr/text_boxes.h"

namespace tw::ocr {

PaddleModels pinned_models() {
  const std::string dir = TW_OCR_PINNED_MODELS;
  return {dir + "/ch_PP-OCRv4_det_infer.onnx", dir + "/ch_ppocr_mobile_v2.0_cls_infer.onnx",
          dir + "/ch_PP-OCRv4_rec_infer.onnx", dir + "/ppocr_keys_v1.txt"};
}

PaddleModels default_models() {
  PaddleModels m = pinned_models();
  const std::string dir = TW_OCR_REWRITTEN_MODELS;
  m.detection = dir + "/detector.onnx";
  m.recognition = dir + "/recogniser.onnx";
  return m;
}

PaddleModels int8_models() {
  PaddleModels m = default_models();
  m.detection = std::string(TW_OCR_REWRITTEN_MODELS) + "/detector_int8.onnx";
  m.recognition = std::string(TW_OCR_REWRITTEN_MODELS) + "/recogniser_int8.onnx";
  return m;
}

bool int8_dot_product() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#if defined(__clang__) && __clang_major__ < 17
  // Clang before 17 (the fuzz build's) does not know the name "avxvnni".
  return __builtin_cpu_supports("avx512vnni");
#else
  return __builtin_cpu_supports("avx512vnni") || __builtin_cpu_supports("avxvnni");
#endif
#else
  return false;
#endif
}

PaddleModels program_models() { return default_models(); }

namespace {

constexpr const char* LOAD_FAILED = "text recognition models could not be loaded";

// Kept to the very end of the process: the recogniser, a static built before
// it, is destroyed at exit after any static here would be, and its sessions
// must not outlive the runtime's environment.
Ort::Env& ort_env() {
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "tarnwick-ocr");
  return *env;
}

// One model with its single input and output names.
struct Model {
  std::unique_ptr<Ort::Session> session;
  std::string input, output;

  // `shared_runs`: several threads run the session at once, one run each.
  Model(const std::string& path, int threads, bool shared_runs = false) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    // Threads that spin while waiting for work steal the cores the run's own
    // file threads need; let them sleep instead.
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // A memory plan is made and kept per input shape; pages come in many
    // sizes and crops in nearly as many widths as there are lines, so the
    // plans cost time to make and memory to hold and are seldom used again.
    options.DisableMemPattern();
    // The session's memory arena serves every run under one lock: runs on
    // several threads queue there for each intermediate tensor. Without it
    // each thread takes memory from the C library's own per-thread pools.
    if (shared_runs) options.DisableCpuMemArena();
    session = std::make_unique<Ort::Session>(ort_env(), path.c_str(), options);
    Ort::AllocatorWithDefaultOptions alloc;
    input = session->GetInputNameAllocated(0, alloc).get();
    output = session->GetOutputNameAllocated(0, alloc).get();
  }

  // The output of one run, read where the runtime wrote it.
  struct Output {
    Ort::Value value{nullptr};
    const float* data = nullptr;
    std::vector<int64_t> shape;
  };

  // Runs on an NCHW float tensor.
  Output run_in_place(std::vector<float>& data, const std::vector<int64_t>& shape) {
    auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value in = Ort::Value::CreateTensor<float>(mem, data.data(), data.size(), shape.data(), shape.size());
    const char* in_names[] = {input.c_str()};
    const char* out_names[] = {output.c_str()};
    auto outs = session->Run(Ort::RunOptions{nullptr}, in_names, &in, 1, out_names, 1);
    Output out;
    out.value = std::move(outs[0]);
    out.shape = out.value.GetTensorTypeAndShapeInfo().GetShape();
    out.data = out.value.GetTensorData<float>();
    return out;
  }

  // Runs on an NCHW float tensor; gives a copy of the output values and its shape.
  std::pair<std::vector<float>, std::vector<int64_t>> run(std::vector<float>& data, const std::vector<int64_t>& shape) {
    Output out = run_in_place(data, shape);
    const size_t n = out.value.GetTensorTypeAndShapeInfo().GetElementCount();
    return {std::vector<float>(out.data, out.data + n), std::move(out.shape)};
  }
};

// Writes a picture scaled bilinearly to (w, h) into planes of a CHW tensor
// of width `plane_w` (the rest stays as it was), in blue-green-red order as
// the models were trained, each sample normalised as (v / 255 - mean) / std.
void fill_tensor(const Picture& rgb, int w, int h, float* dst, int plane_w, int plane_h, const float mean[3],
                 const float stdev[3]) {
  const double sx = double(rgb.width) / w, sy = double(rgb.height) / h;
  std::vector<int> x0(w), x1(w);
  std::vector<float> ax(w);
  for (int x = 0; x < w; ++x) {
    const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(rgb.width - 1));
    x0[x] = static_cast<int>(fx);
    x1[x] = std::min(x0[x] + 1, rgb.width - 1);
    ax[x] = static_cast<float>(fx - x0[x]);
  }
  const size_t plane = static_cast<size_t>(plane_w) * plane_h;
  for (int y = 0; y < h; ++y) {
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(rgb.height - 1));
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, rgb.height - 1);
    const float ay = static_cast<float>(fy - y0);
    const uint8_t* r0 = rgb.row(y0);
    const uint8_t* r1 = rgb.row(y1);
    for (int c = 0; c < 3; ++c) {
      const int src_c = 2 - c;  // blue first
      float* o = dst + c * plane + static_cast<size_t>(y) * plane_w;
      const float scale = 1.0f / (255.0f * stdev[c]);
      const float shift = mean[c] / stdev[c];
      for (int x = 0; x < w; ++x) {
        const float top = r0[x0[x] * 3 + src_c] * (1 - ax[x]) + r0[x1[x] * 3 + src_c] * ax[x];
        const float bottom = r1[x0[x] * 3 + src_c] * (1 - ax[x]) + r1[x1[x] * 3 + src_c] * ax[x];
        o[x] = (top * (1 - ay) + bottom * ay) * scale - shift;
      }
    }
  }
}

// The place of the first largest of n values. A line's output holds a few
// thousand classes at each of a hundred or more columns; the largest is found
// sixteen lanes at a time, a loop the compiler turns into vector steps, and
// then looked for from the start, so ties keep the first place. Class 0 is
// the CTC blank.
int64_t first_largest(const float* row, int64_t n) {
  constexpr int LANES = 16;
  if (n < LANES) return std::max_element(row, row + n) - row;
  float lanes[LANES];
  std::copy(row, row + LANES, lanes);
  int64_t i = LANES;
  for (; i + LANES <= n; i += LANES)
    for (int k = 0; k < LANES; ++k) lanes[k] = std::max(lanes[k], row[i + k]);
  float best = *std::max_element(lanes, lanes + LANES);
  for (; i < n; ++i) best = std::max(best, row[i]);
  // Not found only when the output holds no number: read as the blank.
  const float* at = std::find(row, row + n, best);
  return at == row + n ? 0 : at - row;
}

class PaddleEngine final : public OcrEngine {
 public:
  PaddleEngine(const PaddleModels& m, int threads, const DetectionSettings& s)
      : det_(m.detection, threads), cls_(m.classification, threads), rec_(m.recognition, 1, threads > 1), settings_(s),
        threads_(threads) {
    load_dictionary(m);
  }

  std::vector<Quad> detect(const Picture& rgb) override;
  std::vector<AngleLabel> classify(const std::vector<Picture>& crops) override;
  std::vector<Recognition> recognise(const std::vector<Picture>& crops) override;

 private:
  void load_dictionary(const PaddleModels& m);
  void recognise_one(const Picture& crop, Recognition& out);

  Model det_, cls_, rec_;
  DetectionSettings settings_;
  int threads_;
  std::vector<std::u32string> chars_;  // class k + 1 is chars_[k]; class 0 is the CTC blank
};

void PaddleEngine::load_dictionary(const PaddleModels& m) {
  std::string all;
  if (m.dictionary.empty()) {
    Ort::AllocatorWithDefaultOptions alloc;
    auto meta = rec_.session->GetModelMetadata();
    auto value = meta.LookupCustomMetadataMapAllocated("character", alloc);
    if (value) all = value.get();
  } else {
    std::ifstream in(m.dictionary, std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    chars_.push_back(from_utf8(entry));
    start = end + 1;
  }
  chars_.push_back(U" ");  // the models are trained with the blank as their last class
  if (chars_.size() < 2) throw Error(LOAD_FAILED);
}

std::vector<Quad> PaddleEngine::detect(const Picture& rgb) {
  ModelInput in = detection_input(rgb, settings_);
  const int w = in.width, h = in.height;
  auto [prob, shape] = det_.run(in.data, {1, 3, h, w});
  if (shape.size() != 4 || shape[2] != h || shape[3] != w) throw Error("text detection gave an unexpected map");
  return text_boxes(prob, w, h, rgb.width, rgb.height, settings_);
}

constexpr int CROP_H = 48;
constexpr int CLS_W = 192;
const float HALF[3] = {0.5f, 0.5f, 0.5f};

int scaled_width(const Picture& crop, int limit) {
  const double ratio = double(crop.width) / std::max(1, crop.height);
  return std::clamp(static_cast<int>(std::ceil(CROP_H * ratio)), 1, limit);
}

std::vector<AngleLabel> PaddleEngine::classify(const std::vector<Picture>& crops) {
  std::vector<AngleLabel> out;
  constexpr size_t BATCH = 16;
  for (size_t from = 0; from < crops.size(); from += BATCH) {
    const size_t n = std::min(BATCH, crops.size() - from);
    std::vector<float> input(n * 3 * CROP_H * CLS_W, 0.0f);
    for (size_t i = 0; i < n; ++i) {
      const Picture& c = crops[from + i];
      fill_tensor(c, scaled_width(c, CLS_W), CROP_H, input.data() + i * 3 * CROP_H * CLS_W, CLS_W, CROP_H, HALF, HALF);
    }
    auto [scores, shape] = cls_.run(input, {static_cast<int64_t>(n), 3, CROP_H, CLS_W});
    if (shape.size() != 2 || shape[1] != 2) throw Error("text angle classification gave an unexpected result");
    for (size_t i = 0; i < n; ++i) {
      const float up = scores[i * 2], down = scores[i * 2 + 1];
      out.push_back(down > up ? AngleLabel{"180", down} : AngleLabel{"0", up});
    }
  }
  return out;
}

std::vector<Recognition> PaddleEngine::recognise(const std::vector<Picture>& crops) {
  std::vector<Recognition> out(crops.size());
  // One crop a run: padded batches measured slower on the CPU (columns spent
  // on padding). The crops are shared among the engine's threads instead,
  // each run on one thread, longest crops first so the threads end together.
  std::vector<size_t> order(crops.size());
  std::iota(order.begin(), order.end(), 0);
  auto ratio = [&](size_t i) { return double(crops[i].width) / std::max(1, crops[i].height); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ratio(a) > ratio(b); });
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (size_t k; (k = next++) < order.size();) {
      try {
        recognise_one(crops[order[k]], out[order[k]]);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = order.size();
      }
    }
  };
  const size_t helpers = std::min<size_t>(static_cast<size_t>(threads_), order.size()) - (order.empty() ? 0 : 1);
  std::vector<std::thread> pool;
  for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return out;
}

void PaddleEngine::recognise_one(const Picture& crop, Recognition& out) {
  ModelInput in = recognition_input(crop);
  // The output holds a probability for every class at every column, some
  // megabytes a line: it is read in place.
  const Model::Output result = rec_.run_in_place(in.data, {1, 3, CROP_H, in.width});
  const std::vector<int64_t>& shape = result.shape;
  const float* p = result.data;
  if (shape.size() != 3 || shape[0] != 1) throw Error("text recognition gave an unexpected result");
  const int64_t T = shape[1], C = shape[2];
  if (C != static_cast<int64_t>(chars_.size()) + 1) throw Error(LOAD_FAILED);
  Recognition r;
  RecognitionDetail d;
  // Columns past the crop's own width only see padding.
  d.columns = std::max<int>(1, static_cast<int>(std::lround(double(T) * in.used / in.width)));
  std::vector<int> cols;
  int64_t prev = -1;
  for (int64_t t = 0; t < T; ++t) {
    const float* row = p + t * C;
    const int64_t best = first_largest(row, C);
    if (best != 0 && best != prev) {
      r.text += chars_[best - 1];
      for (size_t k = 0; k < chars_[best - 1].size(); ++k) {
        d.char_conf.push_back(row[best]);
        cols.push_back(std::min<int>(static_cast<int>(t), d.columns - 1));
      }
    }
    prev = best;
  }
  r.conf = d.char_conf.empty() ? 0.0
                               : std::accumulate(d.char_conf.begin(), d.char_conf.end(), 0.0) / d.char_conf.size();
  // Words: runs of non-blank characters, each blank a word of its own.
  for (size_t k = 0; k < r.text.size(); ++k) {
    const bool blank = r.text[k] == U' ';
    if (k == 0 || blank || r.text[k - 1] == U' ') {
      d.words.emplace_back();
      d.word_columns.emplace_back();
    }
    d.words.back() += r.text[k];
    d.word_columns.back().push_back(cols[k]);
  }
  if (!r.text.empty()) r.detail = std::move(d);
  out = std::move(r);
}

}  // namespace

ModelInput detection_input(const Picture& rgb, const DetectionSettings& settings) {
  const int W = rgb.width, H = rgb.height;
  const double ratio = std::max(W, H) > settings.longer_side ? double(settings.longer_side) / std::max(W, H) : 1.0;
  auto round32 = [](double v) { return std::max(32, static_cast<int>(std::lround(v / 32)) * 32); };
  ModelInput in;
  in.width = round32(W * ratio);
  in.height = in.used = round32(H * ratio);
  in.data.resize(static_cast<size_t>(3) * in.width * in.height);
  static const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
  fill_tensor(rgb, in.width, in.height, in.data.data(), in.width, in.height, mean, stdev);
  return in;
}

ModelInput recognition_input(const Picture& crop) {
  // A crop wider than this is read at this width: a line of a few thousand
  // characters does not make one tensor of gigabytes.
  constexpr int MAX_REC_W = 4800;
  // A short crop is padded only to twice its height. Padding every crop to
  // 320 columns, as the models' own pipeline does, cost a tenth of a page's
  // recognition on short lines (a date, a greeting, a name); without it the
  // text read changes in a few characters, most of them blanks between
  // words now found.
  constexpr int MIN_REC_W = 2 * CROP_H;
  const double ratio = std::max(double(MIN_REC_W) / CROP_H, double(crop.width) / std::max(1, crop.height));
  ModelInput in;
  in.width = std::min(MAX_REC_W, static_cast<int>(CROP_H * ratio));
  in.height = CROP_H;
  in.used = scaled_width(crop, in.width);
  in.data.assign(static_cast<size_t>(3) * CROP_H * in.width, 0.0f);
  fill_tensor(crop, in.used, CROP_H, in.data.data(), in.width, CROP_H, HALF, HALF);
  return in;
}

std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings) {
  for (const std::string* path : {&models.detection, &models.classification, &models.recognition}) {
    std::ifstream probe(*path);
    if (!probe) throw Error(LOAD_FAILED);
  }
  try {
    return std::make_unique<PaddleEngine>(models, std::max(1, intra_op_threads), settings);
  } catch (const Ort::Exception&) {
    throw Error(LOAD_FAILED);
  }
}

}  // namespace tw::ocr
