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

// The models of the pinned package the build found.
PaddleModels default_models();

// Throws tw::Error "text recognition models could not be loaded" when a model
// or the dictionary is missing or does not fit.
std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings = {});

}  // namespace tw::ocr
