// Fuzz target: the content-stream tokenizer and parser. Operations lie in
// order inside the stream, a splice without edits gives the stream back, and
// text-showing operations written back from their operands read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "formats/pdf/content_syntax.h"

using tw::pdf::COp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  std::vector<COp> ops;
  try {
    ops = tw::pdf::cs_parse(stream);
  } catch (const tw::pdf::CSError&) {
    return 0;
  }
  size_t last = 0;
  std::map<size_t, std::string> edits;
  for (size_t i = 0; i < ops.size(); ++i) {
    const COp& op = ops[i];
    if (op.start < last || op.end < op.start || op.end > size) std::abort();
    last = op.end;
    if (!tw::pdf::is_show_op(op.op)) continue;
    std::string again;
    for (const auto& a : op.args) again += tw::pdf::cs_value(a) + " ";
    edits[i] = again + op.op;
  }
  if (tw::pdf::splice(stream, ops, {}) != stream) std::abort();
  std::string edited = tw::pdf::splice(stream, ops, edits);
  try {
    if (tw::pdf::cs_parse(edited).size() != ops.size()) std::abort();
  } catch (const tw::pdf::CSError&) {
    std::abort();  // what the editor writes it must be able to read
  }
  return 0;
}
