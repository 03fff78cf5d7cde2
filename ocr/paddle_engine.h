// The built-in OCR engine: PP-OCR text detection, text-angle classification
// and CTC text recognition run over ONNX Runtime, fully offline.
#pragma once

#include <memory>
#include <string>

#include "ocr/engine.h"

namespace tw::ocr {

struct PaddleModels {
  std::string detection;       // DB text detector
  std::string classification;  // 0/180 degree text-angle classifier
  std::string recognition;     // CTC recogniser
  std::string dictionary;      // its characters, one a line; empty when the model carries them
};

// The models of the pinned package the build found.
PaddleModels default_models();

// Detection settings that decide which boxes come out and how far they reach.
struct DetectionSettings {
  int longer_side = 960;      // the detector reads the page scaled to this (never enlarged)
  double threshold = 0.3;     // text probability of a pixel
  double box_threshold = 0.6; // mean probability of a kept box
  double unclip_ratio = 2.0;  // how far a box grows past the text core
};

// Throws tw::Error "text recognition models could not be loaded" when a model
// or the dictionary is missing or does not fit.
std::unique_ptr<OcrEngine> make_paddle_engine(const PaddleModels& models, int intra_op_threads,
                                              const DetectionSettings& settings = {});

}  // namespace tw::ocr
