// Hidden layers read like the rest: every optional-content layer is switched
// on in MuPDF's view of the document while the pages are read, and switched
// off again afterwards.
#pragma once

#include <vector>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// Every layer on for the object's lifetime; the layers it switched are off
// again afterwards. Only MuPDF's state changes: the file's own layer
// settings are not written, so the saved copy shows the layers it showed.
class AllLayersShown {
 public:
  explicit AllLayersShown(const Document& doc);
  ~AllLayersShown();
  AllLayersShown(const AllLayersShown&) = delete;
  AllLayersShown& operator=(const AllLayersShown&) = delete;
  // Whether the layers could not be read or some could not be switched on.
  bool failed() const { return failed_; }

 private:
  const Document& doc_;
  std::vector<int> switched_;
  bool failed_ = false;
};

}  // namespace tw::pdf
