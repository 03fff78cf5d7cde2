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

// The rewritten detector and recogniser in 8 bits, as tools/gen_ocr_int8.py
// makes them from the float ones and measured tables of activation ranges.
PaddleModels int8_models();

// Whether this processor has the 8-bit dot-product instructions (VNNI) that
// make the 8-bit models faster than the float ones. Without them ONNX
// Runtime's 8-bit kernels are slower than its float ones, so the program reads
// with the float models there.
bool int8_dot_product();

// The models the program reads with: the float ones on every processor. On a
// processor with VNNI the 8-bit ones read a licence's "3 DOB 02/14/1986" as
// "3 DOB02/14/1986", and detection misses the birth date glued to its label;
// speed does not buy a missed value.
PaddleModels program_models();

// The tensor a model reads: 1 x 3 x `height` x `width` in blue-green-red
// planes, the picture scaled over the first `used` columns (the rest zero).
// For tools that run the models themselves (the 8-bit models' calibration).
struct ModelInput {
  std::vector<float> data;
  int width = 0;
  int height = 0;
  int used = 0;
};
// The detector's: the whole picture scaled to sides that are multiples of 32,
// the longer at most `settings.longer_side`, normalised by ImageNet's means.
ModelInput detection_input(const Picture& rgb, const DetectionSettings& settings);
// The recogniser's for one upright crop: scaled to the line height of 48,
// padded to at least twice its height, each sample (v / 255 - 0.5) / 0.5.
ModelInput recognition_input(const Picture& crop);

// Throws tw::Error "text recognition models could not be loaded" when a model
// or the dictionary is missing or does not fit.
std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings = {});

}  // namespace tw::ocr
