// Tokenizer, parser and writer of content streams: one forward pass that
// keeps every operator's byte range, so an edit splices a few ranges and
// copies every other byte unchanged.
#include "formats/pdf/content_syntax.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "formats/text/decoding.h"

namespace tw::pdf {

namespace {

// Turns content stream bytes into operators with operands and byte ranges, and turns changed
// operators back into bytes. cs_parse walks the data once, handing literal strings to cs_literal
// and inline images to cs_inline_image_end; both take an index and return the one where reading
// resumes. Callers build replacement text with num and cs_value, then pass it to splice with the
// same data and operator list, since the ranges fit no other bytes. Input that breaks the expected
// syntax raises CSError, so no partial result is returned.
bool is_delimiter(unsigned char b) {
  switch (b) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

bool is_regular(unsigned char b) { return !is_cs_space(b) && !is_delimiter(b); }

// Accepts an optional sign, digits and one point, with at least one digit: "-.5" and "4." are
// numbers, while ".", "--5" and "1e5" are not and fall through to the operator branch of cs_parse.
bool is_number_text(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == t.size();
}

// An array or dictionary still open. is_array lets the closing bracket be matched to its kind, and
// start becomes the start of the finished value.
struct Container {
  bool is_array;
  size_t start;
  std::vector<Operand> items;
};

}  // namespace

bool is_show_op(std::string_view op) {
  for (auto s : SHOW_OPS)
    if (op == s) return true;
  return false;
}

bool is_cs_space(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f' || b == 0; }

std::pair<std::string, size_t> cs_literal(std::string_view data, size_t i) {
  std::string out;
  // Counts open parentheses including the outer pair, which is not part of the result: "(a(b)c)"
  // yields "a(b)c". The index must be at the opening one.
  int depth = 0;
  size_t n = data.size();
  while (i < n) {
    unsigned char b = data[i];
    if (b == '\\') {
      ++i;
      if (i >= n) break;  // a backslash at the very end is dropped; the string is unterminated
      unsigned char e = data[i];
      switch (e) {
        case 'n': out += '\n'; ++i; continue;
        case 'r': out += '\r'; ++i; continue;
        case 't': out += '\t'; ++i; continue;
        case 'b': out += '\b'; ++i; continue;
        case 'f': out += '\f'; ++i; continue;
        case '(': case ')': case '\\': out += static_cast<char>(e); ++i; continue;
        // A backslash before a line end joins the lines and adds no byte; CR LF counts as one line
        // end.
        case '\r':
          ++i;
          if (i < n && data[i] == '\n') ++i;
          continue;
        case '\n': ++i; continue;
        default: break;
      }
      if (e >= '0' && e <= '7') {
        int v = 0;
        // Takes at most three octal digits, so "\0053" is byte 5 followed by the character 3. The
        // mask keeps the low eight bits: "\777" is 511 and becomes 255.
        for (int k = 0; k < 3 && i < n && data[i] >= '0' && data[i] <= '7'; ++k, ++i) v = v * 8 + (data[i] - '0');
        out += static_cast<char>(v & 0xFF);
        continue;
      }
      if (std::isalpha(e)) {  // an unknown escape letter: the backslash goes, the letter stays
        out += static_cast<char>(e);
        ++i;
      }
      continue;  // anything else is read as usual after dropping the backslash
    }
    if (b == '(') {
      ++depth;
      if (depth > 1) out += '(';
    } else if (b == ')') {
      --depth;
      if (depth == 0) return {out, i + 1};
      out += ')';
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  throw CSError("unterminated string");
}

size_t cs_inline_image_end(std::string_view data, size_t i) {
  size_t n = data.size();
  size_t id = std::string_view::npos;
  for (size_t k = i; k + 2 < n + 0 && k + 1 < n; ++k) {
    if (data[k] != 'I' || data[k + 1] != 'D') continue;
    // ID must stand as its own token, so the same letters inside a longer word are passed over.
    bool before = k == 0 || is_cs_space(data[k - 1]) || data[k - 1] == ']' || data[k - 1] == '>' ||
                  data[k - 1] == ')';
    bool after = k + 2 < n && is_cs_space(data[k + 2]);
    if (before && after) {
      id = k;
      break;
    }
  }
  if (id == std::string_view::npos) throw CSError("inline image");
  // Starts past "ID" and its one white-space byte. EI needs white space before it and white space
  // or the end of the data after it; k is that leading space, so k + 3 is just past the "I".
  for (size_t k = id + 3; k + 2 < n; ++k) {
    if (!is_cs_space(data[k]) || data[k + 1] != 'E' || data[k + 2] != 'I') continue;
    if (k + 3 == n || is_cs_space(data[k + 3])) return k + 3;
  }
  throw CSError("inline image end");
}

std::vector<COp> cs_parse(std::string_view data) {
  std::vector<COp> ops;
  std::vector<Operand> pending;
  size_t pending_start = 0;
  std::vector<Container> stack;
  size_t n = data.size();
  size_t i = 0;

  // A finished value goes into the innermost open container, else onto the
  // pending operands.
  auto put = [&](Operand v, size_t start) {
    if (!stack.empty()) {
      stack.back().items.push_back(std::move(v));
      return;
    }
    // Only the first pending operand sets the start, so "12 0 Td" at the beginning of the data
    // gets the range [0, 7).
    if (pending.empty()) pending_start = start;
    pending.push_back(std::move(v));
  };
  auto open = [&](bool is_array, size_t start) {
    // Finished operands nest inside each other and are written and destroyed recursively, so this
    // limit also bounds that recursion.
    if (stack.size() >= static_cast<size_t>(MAX_OPERAND_NESTING)) throw CSError("operands nested too deep");
    stack.push_back(Container{is_array, start, {}});
  };

  while (i < n) {
    unsigned char b = data[i];
    if (is_cs_space(b)) {
      ++i;
      continue;
    }
    if (b == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
      continue;
    }
    if (b == '(') {
      size_t start = i;
      auto [bytes, next] = cs_literal(data, i);
      put(Operand::str(std::move(bytes)), start);
      i = next;
      continue;
    }
    if (b == '<') {
      if (i + 1 < n && data[i + 1] == '<') {
        open(false, i);
        i += 2;
        continue;
      }
      size_t start = i;
      size_t close = data.find('>', i + 1);
      if (close == std::string_view::npos) throw CSError("hex string");
      std::string digits;
      for (size_t k = i + 1; k < close; ++k)
        if (hex_value(data[k]) >= 0) digits += data[k];
      // An odd last digit is padded with zero: "<48 6>" gives the bytes 0x48 and 0x60. Characters
      // that are not hex digits were already skipped.
      if (digits.size() % 2) digits += '0';
      std::string bytes;
      for (size_t k = 0; k < digits.size(); k += 2)
        bytes += static_cast<char>(hex_value(digits[k]) * 16 + hex_value(digits[k + 1]));
      put(Operand::str(std::move(bytes)), start);
      i = close + 1;
      continue;
    }
    if (b == '>') {
      if (i + 1 >= n || data[i + 1] != '>' || stack.empty() || stack.back().is_array) throw CSError("dict");
      size_t start = stack.back().start;
      stack.pop_back();
      // cs_value would write this back as an empty dictionary, so an operator with such an operand
      // cannot be rebuilt from its args; its original bytes must be copied.
      put(Operand::keyword("<<>>"), start);
      i += 2;
      continue;
    }
    if (b == '[') {
      open(true, i);
      ++i;
      continue;
    }
    if (b == ']') {
      if (stack.empty() || !stack.back().is_array) throw CSError("array");
      Container c = std::move(stack.back());
      stack.pop_back();
      Operand arr;
      arr.kind = Operand::Kind::array;
      arr.items = std::move(c.items);
      put(std::move(arr), c.start);
      ++i;
      continue;
    }
    if (b == '/') {
      size_t start = i++;
      while (i < n && is_regular(data[i])) ++i;
      // Any # escapes stay as written; lookups in a resource map go through decode_name.
      put(Operand::name(std::string(data.substr(start, i - start))), start);
      continue;
    }
    if (b == '{' || b == '}' || b == ')') throw CSError("unexpected delimiter");

    size_t start = i;
    while (i < n && is_regular(data[i])) ++i;
    std::string_view tok = data.substr(start, i - start);
    if (is_number_text(tok)) {
      put(Operand::num(std::strtod(std::string(tok).c_str(), nullptr)), start);
      continue;
    }
    if (tok == "true" || tok == "false" || tok == "null") {
      put(Operand::keyword(std::string(tok)), start);
      continue;
    }
    // This also rejects a bare word inside a dictionary, as both kinds of container share the
    // stack.
    if (!stack.empty()) throw CSError("operator inside an array");
    if (ops.size() >= MAX_OPERATORS) throw CSError("too many operators");
    COp op;
    op.op = std::string(tok);
    op.start = pending.empty() ? start : pending_start;
    op.end = i;
    if (tok == "BI") {
      // The image's entries and data are skipped unparsed, and the range grows to cover them, so
      // splice copies or replaces the image as a whole.
      op.end = cs_inline_image_end(data, i);
      i = op.end;
    }
    op.args = std::move(pending);
    // A moved-from vector has no guaranteed contents, and put() relies on an empty one to set the
    // next start.
    pending.clear();
    ops.push_back(std::move(op));
  }
  // Catches open dictionaries as well. Operands left over with no operator produce no entry, but
  // their bytes survive in splice.
  if (!stack.empty()) throw CSError("unclosed array");
  return ops;
}

std::string num(double v) {
  // A non-finite operand would throw the rest of a line off the page while a
  // check that compares characters still passes.
  if (!std::isfinite(v)) throw CSError("number not finite");
  double r = std::nearbyint(v);
  if (std::fabs(v - r) <= 0.000001) {
    // Returning here avoids "-0" for tiny negative values.
    if (r == 0) return "0";
    char buf[32];
    // Fixed notation is needed because PDF numbers have no exponent form.
    std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A value such as -0.000002 is too far from zero for the whole-number branch, prints as
  // "-0.00000" and is trimmed to "-0".
  if (s.empty() || s == "-" || s == "-0") return "0";
  return s;
}

std::string cs_value(const Operand& v) {
  static const char* HEX = "0123456789abcdef";
  switch (v.kind) {
    case Operand::Kind::number:
      return num(v.number);
    case Operand::Kind::string: {
      std::string out = "<";
      // The unsigned type matters: a negative char would index outside HEX for bytes from 0x80 up.
      for (unsigned char b : v.bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
      }
      return out + ">";
    }
    case Operand::Kind::name:
    case Operand::Kind::keyword:
      return v.bytes;
    case Operand::Kind::array: {
      std::string out = "[";
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ' ';
        out += cs_value(v.items[k]);
      }
      return out + "]";
    }
  }
  throw CSError("operand");
}

std::string splice(std::string_view data, const std::vector<COp>& ops, const std::map<size_t, std::string>& edits) {
  std::string out;
  out.reserve(data.size());
  size_t at = 0;
  // The map yields indexes in ascending order, which matches stream order, so one forward pass is
  // enough. In "q 1 0 Td Q", an edit of operator 1 replaces bytes 2 to 7 and keeps the spaces
  // around them. An empty edit deletes the operator with its operands.
  for (const auto& [index, bytes] : edits) {
    if (index >= ops.size()) throw CSError("edit of an unknown operator");
    const COp& op = ops[index];
    if (op.start < at) throw CSError("overlapping edits");
    out.append(data.substr(at, op.start - at));
    out += bytes;
    at = op.end;
  }
  out.append(data.substr(at));
  return out;
}

Matrix6 mul6(const Matrix6& m, const Matrix6& n) {
  auto [a, b, c, d, e, f] = m;
  auto [A, B, C, D, E, F] = n;
  // m's translation passes through n's linear part before n's own is added. Order matters: a shift
  // of 10 followed by a scale of 2 moves by 20, the reverse by 10.
  return {a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F};
}

// The same product without translation, enough for directions and lengths.
Matrix2 mul2(const Matrix2& m, const Matrix2& n) {
  auto [a, b, c, d] = m;
  auto [A, B, C, D] = n;
  return {a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D};
}

}  // namespace tw::pdf
