// The built-in OCR engine: PP-OCR text detection, text-angle classification
// and CTC text recognition run over ONNX Runtime, fully offline.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ocr/engine.h"
#include "ocr/text_boxes.h"

namespace tw::ocr {

struct PaddleModels {
  std::string detection;       // DB text detector
  std::string classification;  // 0/180 degree text-angle classifier
  std::string recognition;     // CTC recogniser
  std::string dictionary;      // its characters, one a line; empty when the model carries them
};

// The pinned package's models as published.
PaddleModels pinned_models();

// What the program reads: the pinned classifier and character list, with the
// detector and recogniser rewritten by tools/gen_ocr_models.py into the same
// functions computed in fewer passes (ocr/models/).
PaddleModels default_models();

// The rewritten models with the recogniser in 8 bits, as tools/gen_ocr_int8.py
// makes it from the float one and a measured table of activation ranges.
PaddleModels int8_models();

// Whether this processor has the 8-bit dot-product instructions (VNNI) that
// make the 8-bit recogniser faster than the float one. Without them ONNX
// Runtime's 8-bit kernels are slower than its float ones, so the program reads
// with the float recogniser there.
bool int8_dot_product();

// The models the program reads with: the 8-bit recogniser where
// int8_dot_product(), else the float one.
PaddleModels program_models();

// What the recogniser reads for one upright crop: a 1 x 3 x 48 x `width`
// tensor in blue-green-red planes, each sample (v / 255 - 0.5) / 0.5, the crop
// scaled to the line height over its first `used` columns and the rest zero.
struct RecognitionInput {
  std::vector<float> data;
  int width = 0;
  int used = 0;
};
RecognitionInput recognition_input(const Picture& crop);

// Throws tw::Error "text recognition models could not be loaded" when a model
// or the dictionary is missing or does not fit.
std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings = {});

}  // namespace tw::ocr
