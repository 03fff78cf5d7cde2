// The built-in OCR engine: PP-OCR text detection, text-angle classification
// and CTC text recognition run over ONNX Runtime, fully offline.
#pragma once

#include <memory>
#include <string>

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

// Throws tw::Error "text recognition models could not be loaded" when a model
// or the dictionary is missing or does not fit.
std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings = {});

}  // namespace tw::ocr
