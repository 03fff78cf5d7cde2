// The property list is edited as bytes, so its other entries and the tag
// keep exactly what the producer wrote.
#include "formats/pdf/actual_text.h"

#include <algorithm>
#include <set>

#include "formats/pdf/content_syntax.h"

namespace tw::pdf {

// Finds the marked-content operators whose replacement text covers given shows, and cuts that
// entry out of one operator's bytes. The first function walks the operators in order with a stack
// of open sequences and returns ascending indices into `cs.ops` without repeats. The second works
// on the bytes of a single operation and hands them back unchanged unless it finds where the value
// ends.
std::vector<size_t> actualtext_ops(const Content& cs, const std::vector<size_t>& shows) {
  if (shows.empty() || cs.data.find("ActualText") == std::string::npos) return {};
  std::set<size_t> wanted(shows.begin(), shows.end()), found;
  struct Mark {
    size_t op;
    bool actual;
  };
  std::vector<Mark> stack;
  for (size_t i = 0; i < cs.ops.size(); ++i) {
    const COp& o = cs.ops[i];
    if (o.op == "BDC") {
      std::string_view bytes(cs.data.data() + o.start, o.end - o.start);
      stack.push_back({i, bytes.find("/ActualText") != std::string_view::npos});
    } else if (o.op == "BMC") {
      // Pushed although it has no property list, so that its "EMC" does not close the "BDC" around
      // it.
      stack.push_back({i, false});
    } else if (o.op == "EMC") {
      if (!stack.empty()) stack.pop_back();
    } else if (wanted.count(i)) {
      // Every open level counts, not just the innermost: a show inside two flagged sequences
      // reports both.
      for (const Mark& m : stack)
        if (m.actual) found.insert(m.op);
    }
  }
  return {found.begin(), found.end()};
}

std::string strip_actualtext(std::string_view bytes) {
  const std::string_view key = "/ActualText";
  size_t at = bytes.find(key);
  if (at == std::string_view::npos) return std::string(bytes);
  size_t i = at + key.size();
  while (i < bytes.size() && is_cs_space(static_cast<unsigned char>(bytes[i]))) ++i;
  // Stays npos unless a whole string value is found.
  size_t end = std::string_view::npos;
  if (i < bytes.size() && bytes[i] == '(') {
    try {
      end = cs_literal(bytes, i).second;
    } catch (const std::exception&) {
      return std::string(bytes);
    }
  } else if (i < bytes.size() && bytes[i] == '<' && (i + 1 >= bytes.size() || bytes[i + 1] != '<')) {
    // A single "<" opens a hex string; "<<" would open a dictionary, which is left alone.
    size_t close = bytes.find('>', i);
    if (close != std::string_view::npos) end = close + 1;
  }
  if (end == std::string_view::npos || end > bytes.size()) return std::string(bytes);
  // "<</ActualText (Hi) /MCID 3>>" becomes "<< /MCID 3>>".
  return std::string(bytes.substr(0, at)) + std::string(bytes.substr(end));
}

}  // namespace tw::pdf
