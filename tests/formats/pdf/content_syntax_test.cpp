// Content-stream parsing: operator ranges, operand decoding, strictness, and
// that splicing nothing (or each operator over itself) gives back the bytes.
#include "formats/pdf/content_syntax.h"

#include <gtest/gtest.h>

namespace tw::pdf {
namespace {

// Exercises the content-stream parser cs_parse and the functions that write its results back.
// Parsing yields operators in stream order, each with decoded operands and a byte range into the
// source, and splice uses those ranges to rebuild the stream with chosen operators replaced.
// Malformed input raises CSError; the helper here turns that into its reason, or an empty string
// when parsing succeeds, so tables can compare both outcomes. The last tests cover number and
// operand formatting and the order of matrix products.
std::string reason_of(std::string_view data) {
  try {
    cs_parse(data);
  } catch (const CSError& e) {
    return e.reason;
  }
  return "";
}

TEST(ContentParse, TextObjectGivesFourOperatorsWithRanges) {
  std::string data = "BT /F1 12 Tf (a\\(b\\)c) Tj ET";
  auto ops = cs_parse(data);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[1].op, "Tf");
  // An operator's range runs from its first operand to the end of its keyword, leaving out the
  // blanks on either side, so replacing the range replaces the operands too.
  EXPECT_EQ(data.substr(ops[1].start, ops[1].end - ops[1].start), "/F1 12 Tf");
  EXPECT_EQ(ops[2].op, "Tj");
  EXPECT_EQ(ops[2].args.at(0).bytes, "a(b)c");
  // The range points at the string as written, while the operand holds the decoded bytes: the two
  // escaped parentheses take four bytes in the data but two in the operand.
  EXPECT_EQ(ops[2].start, data.find('('));
  EXPECT_EQ(data.substr(ops[0].start, ops[0].end - ops[0].start), "BT");
}

TEST(ContentParse, LiteralStringEscapes) {
  struct Case {
    std::string written, bytes;
  } cases[] = {
      {"(\\101)", "A"},
      {"(\\q)", "q"},                 // unknown letter: backslash dropped
      {"(ab\\\ncd)", "abcd"},         // line continuation
      {"(ab\\\r\ncd)", "abcd"},
      {"(a(b)c)", "a(b)c"},           // balanced parentheses stay
      {"(100%)", "100%"},             // a percent sign is data
      {"(\\n\\t\\\\)", "\n\t\\"},
      {"(\\0053)", std::string("\005") + "3"},  // at most three octal digits
      {"(\\501)", "A"},               // octal value modulo 256
      {"(a\nb)", "a\nb"},
  };
  for (const auto& c : cases) {
    // The string needs an operator after it, since operands left without one are dropped. For the
    // octal row, \501 is 5*64 + 1 = 321, and 321 - 256 = 65, the letter A.
    auto ops = cs_parse(c.written + " Tj");
    ASSERT_EQ(ops.size(), 1u) << c.written;
    EXPECT_EQ(ops[0].args.at(0).bytes, c.bytes) << c.written;
  }
}

TEST(ContentParse, HexStringWithOddDigitsAndBlanks) {
  auto ops = cs_parse("<41 42 43 4> Tj");
  // Blanks between digits are ignored and a missing last digit counts as 0, so the lone 4 becomes
  // 0x40.
  EXPECT_EQ(ops[0].args.at(0).bytes, std::string("ABC\x40", 4));
}

TEST(ContentParse, OperatorRanges) {
  std::string data = "q 1 0 0 1 10 20 cm Q";
  auto ops = cs_parse(data);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(data.substr(ops[0].start, ops[0].end - ops[0].start), "q");
  EXPECT_EQ(data.substr(ops[1].start, ops[1].end - ops[1].start), "1 0 0 1 10 20 cm");
  EXPECT_EQ(ops[1].args.size(), 6u);
}

TEST(ContentParse, InlineImageIsOneBlock) {
  // The literal is split after \x01 because E is a hex digit and would otherwise be read as part
  // of the escape. The image data holds "EIx", which must not end the image: only an EI standing
  // on its own does.
  std::string data = "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01" "EIx EI Q";
  auto ops = cs_parse(data);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1].op, "BI");
  // The image's keys and data are not given as operands; they can be reached only through the byte
  // range.
  EXPECT_TRUE(ops[1].args.empty());
  EXPECT_EQ(data.substr(ops[1].start, ops[1].end - ops[1].start), "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01" "EIx EI");
  // "EI" at the very end of the data closes the image too.
  std::string tail = "BI /W 1 /H 1 ID x EI";
  EXPECT_EQ(cs_parse(tail)[0].end, tail.size());
}

TEST(ContentParse, ArraysAndDictionaries) {
  auto ops = cs_parse("[(a) -120 (b)] TJ /Span <</ActualText (x) /N [1 2]>> BDC");
  ASSERT_EQ(ops.size(), 2u);
  ASSERT_EQ(ops[0].args.size(), 1u);
  const Operand& arr = ops[0].args[0];
  ASSERT_TRUE(arr.is_array());
  ASSERT_EQ(arr.items.size(), 3u);
  EXPECT_EQ(arr.items[1].number, -120);
  ASSERT_EQ(ops[1].args.size(), 2u);
  EXPECT_EQ(ops[1].args[0].bytes, "/Span");
  // A dictionary is reduced to the placeholder keyword <<>>, its entries not kept, yet it still
  // counts as one operand so that the positions of the others hold.
  EXPECT_EQ(ops[1].args[1].kind, Operand::Kind::keyword);
  EXPECT_EQ(ops[1].args[1].bytes, "<<>>");
}

TEST(ContentParse, NamesNumbersAndKeywords) {
  // The unknown operator x is accepted and collects all eight operands; a slash alone is an empty
  // name, and numbers may lack digits on one side of the point.
  auto ops = cs_parse("/ 1.5 -.5 +3 5. true null /A#20B x");
  ASSERT_EQ(ops.size(), 1u);
  const auto& a = ops[0].args;
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0].bytes, "/");
  EXPECT_EQ(a[1].number, 1.5);
  EXPECT_EQ(a[2].number, -0.5);
  EXPECT_EQ(a[3].number, 3);
  EXPECT_EQ(a[4].number, 5);
  EXPECT_EQ(a[5].bytes, "true");
  EXPECT_EQ(a[6].bytes, "null");
  EXPECT_EQ(a[7].kind, Operand::Kind::name);
  // A name keeps its escapes as written; operands left without an operator are dropped.
  auto tail = cs_parse("/A#20B Do 1 2");
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].args[0].bytes, "/A#20B");
}

TEST(ContentParse, CommentsAreSkipped) {
  auto ops = cs_parse("% a comment (not a string\nq %another\rQ");
  // A comment ends at either a line feed or a carriage return, and the open parenthesis inside the
  // first one must not start a string.
  ASSERT_EQ(ops.size(), 2u);
}

TEST(ContentParse, MalformedStreamsRaiseWithReason) {
  struct Case {
    std::string data, reason;
  } cases[] = {
      {"(abc Tj", "unterminated string"},
      {"(abc\\", "unterminated string"},
      {"BI /W 1 Q", "inline image"},
      {"BI /W 1 ID xyz", "inline image end"},
      {"<414 Tj", "hex string"},
      {"<< /A 1 > BDC", "dict"},
      {"[1 2 >> TJ", "dict"},
      {"1 2 ] TJ", "array"},
      {"{ q }", "unexpected delimiter"},
      {"a) Tj", "unexpected delimiter"},
      {"[(a) Tj] TJ", "operator inside an array"},
      {"<< /A q >> BDC", "operator inside an array"},
      {"[(a) 1", "unclosed array"},
      {"<< /A 1", "unclosed array"},
  };
  // An empty reason means the stream parsed, so a row also fails if its malformed data is
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.data), c.reason) << c.data;
}

TEST(ContentParse, HostileNestingIsBounded) {
  // These brackets are never closed either, so the expected reason shows that depth is checked as
  // each one opens, before the end of the data is reached. Exactly MAX_OPERAND_NESTING levels
  // still parse.
  std::string deep(MAX_OPERAND_NESTING + 1, '[');
  EXPECT_EQ(reason_of(deep), "operands nested too deep");
  std::string ok(MAX_OPERAND_NESTING, '[');
  ok += std::string(MAX_OPERAND_NESTING, ']') + " TJ";
  EXPECT_EQ(reason_of(ok), "");
}

TEST(ContentParse, SpliceReproducesAndReplacesRanges) {
  std::string data =
      "%head\nq 0.5 0 0 0.5 0 0 cm\nBT /F1 9.5 Tf 72 700 Td [(Hel) -20 (lo)] TJ\n"
      "(x) ' 1 2 (y) \" ET BI /W 1 /H 1 ID \xff EI Q\n% tail";
  auto ops = cs_parse(data);
  // Bytes outside the operator ranges, such as the comments and line breaks here, must be copied
  // through unchanged.
  EXPECT_EQ(splice(data, ops, {}), data);
  // Each operator written over itself from its own bytes changes nothing.
  std::map<size_t, std::string> same;
  // Replacements are keyed by the operator's index in ops, not by its byte offset.
  for (size_t k = 0; k < ops.size(); ++k) same[k] = data.substr(ops[k].start, ops[k].end - ops[k].start);
  EXPECT_EQ(splice(data, ops, same), data);
  // Operands written back by the writer parse to the same operands.
  for (const COp& op : ops) {
    // An inline image has no operands to write back, so it cannot be rebuilt this way.
    if (op.op == "BI") continue;
    std::string written;
    for (const Operand& a : op.args) written += cs_value(a) + " ";
    written += op.op;
    auto again = cs_parse(written);
    ASSERT_EQ(again.size(), 1u) << written;
    // Operands are compared rather than bytes, because the writer turns literal strings into hex:
    // (x) comes back as <78>.
    EXPECT_EQ(again[0].args, op.args) << written;
  }
  // A replacement touches only its own range.
  size_t tj = 5;
  // Index 5 counts q, cm, BT, Tf and Td before it; the check stops the test if the sample stream
  // is changed and the index no longer fits.
  ASSERT_EQ(ops[tj].op, "TJ");
  std::string edited = splice(data, ops, {{tj, "[(Bye)] TJ"}});
  EXPECT_EQ(edited, data.substr(0, ops[tj].start) + "[(Bye)] TJ" + data.substr(ops[tj].end));
}

TEST(ContentWrite, Numbers) {
  struct Case {
    double v;
    std::string text;
  } cases[] = {
      {100.123456, "100.12346"}, {12.0, "12"}, {1.0 / 3, "0.33333"}, {0.5, "0.5"},
      {2.9999996, "3"},         {-1.5, "-1.5"}, {0.000001, "0"},      {-0.000004, "0"}, {-7, "-7"},
  };
  // Values are rounded to five decimals and trailing zeros dropped, so 2.9999996 becomes 3. A tiny
  // negative such as -0.000004 must give 0, without a minus sign.
  for (const auto& c : cases) EXPECT_EQ(num(c.v), c.text) << c.v;
}

TEST(ContentWrite, OperandsAreHexStringsAndBracketedLists) {
  Operand arr;
  arr.kind = Operand::Kind::array;
  arr.items = {Operand::str("A)"), Operand::num(-250), Operand::name("/F1"), Operand::keyword("true")};
  // Hex needs no escaping: the closing parenthesis in the string is simply written as 29.
  EXPECT_EQ(cs_value(arr), "[<4129> -250 /F1 true]");
}

TEST(ContentMatrices, ProductAppliesFirstThenSecond) {
  Matrix6 translate{1, 0, 0, 1, 10, 20};
  Matrix6 scale{2, 0, 0, 3, 0, 0};
  // Translate, then scale: the translation is scaled too.
  EXPECT_EQ(mul6(translate, scale), (Matrix6{2, 0, 0, 3, 20, 60}));
  // In the other order the offset is added after scaling and stays 10, 20, which shows that the
  // left argument is applied first.
  EXPECT_EQ(mul6(scale, translate), (Matrix6{2, 0, 0, 3, 10, 20}));
  // Two quarter turns make a half turn, negating both axes.
  EXPECT_EQ(mul2({0, 1, -1, 0}, {0, 1, -1, 0}), (Matrix2{-1, 0, 0, -1}));
}

}  // namespace
}  // namespace tw::pdf
