// Layers switched on through MuPDF's layer list and off again.
#include "formats/pdf/layers.h"

#include <algorithm>

namespace tw::pdf {

// States are read in full before the first switch. An error ends the loop and sets failed_, but
// layers already switched stay listed in switched_ for the destructor.
AllLayersShown::AllLayersShown(const Document& doc) : doc_(doc) {
  fz_context* ctx = doc.ctx();
  int n = 0;
  try {
    guarded(ctx, "the PDF's layers cannot be read", [&] { n = pdf_count_layers(ctx, doc.raw()); });
    std::vector<char> off(static_cast<size_t>(std::max(n, 0)), 0);
    guarded(ctx, "the PDF's layers cannot be read", [&] {
      for (int i = 0; i < n; ++i) off[static_cast<size_t>(i)] = !pdf_layer_is_enabled(ctx, doc.raw(), i);
    });
    for (int i = 0; i < n; ++i) {
      if (!off[static_cast<size_t>(i)]) continue;
      guarded(ctx, "a layer cannot be switched on", [&] { pdf_enable_layer(ctx, doc.raw(), i, 1); });
      switched_.push_back(i);
    }
  } catch (const PdfError&) {
    failed_ = true;
  }
}

// Errors are swallowed layer by layer, so one failure neither leaves the destructor nor keeps the
// remaining layers from being switched off.
AllLayersShown::~AllLayersShown() {
  fz_context* ctx = doc_.ctx();
  for (int i : switched_) {
    try {
      guarded(ctx, "a layer cannot be switched off", [&] { pdf_enable_layer(ctx, doc_.raw(), i, 0); });
    } catch (const PdfError&) {
    }
  }
}

}  // namespace tw::pdf
