// Text files come back byte for byte: every character set, byte-order mark,
// line ending and stray byte survives a read and a write, and a replaced
// value changes only its own bytes.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/value.h"

namespace tw {
namespace {

struct Case {
  const char* label;
  const char* codec;  // how the fixture is written
  std::string bom;
  const char* text;   // UTF-8 source of the fixture, lines joined by \n
  const char* name;   // a value the fake replacer swaps
  const char* expect; // codec the reading should name (empty: any lossless reading)
  const char* hint;   // declared charset, if any
};

const Case CASES[] = {
    {"utf8", "utf-8", "", "Grüße aus Köln\nJürgen Müller schrieb: «Ça va?»\n東京 Привет", "Müller", "utf-8", nullptr},
    {"utf8_bom", "utf-8", "\xEF\xBB\xBF", "Grüße aus Köln\nJürgen Müller schrieb", "Müller", "utf-8", nullptr},
    {"utf16le_bom", "utf-16-le", "\xFF\xFE", "Grüße aus Köln\nJürgen Müller", "Müller", "utf-16-le", nullptr},
    {"utf16be_bom", "utf-16-be", "\xFE\xFF", "Grüße aus Köln\nJürgen Müller", "Müller", "utf-16-be", nullptr},
    {"utf16le", "utf-16-le", "", "Hello from Jane Smith\nsecond line", "Smith", "utf-16-le", nullptr},
    {"utf16be", "utf-16-be", "", "Hello from Jane Smith\nsecond line", "Smith", "utf-16-be", nullptr},
    {"cp1252", "cp1252", "",
     "Sehr geehrter Herr Müller,\nich möchte Ihnen für die schöne Zusammenarbeit danken.\nGrüße aus Köln, Jürgen Weiß",
     "Müller", "cp1252", nullptr},
    {"cp1251", "cp1251", "",
     "Уважаемый Иван Петрович Иванов,\nсообщаем вам о переводе средств.\nС уважением, Мария Сидорова", "Иванов",
     "cp1251", nullptr},
    {"koi8r_declared", "koi8-r", "",
     "Уважаемый Иван Петрович Иванов,\nсообщаем вам о переводе средств.\nС уважением, Мария Сидорова", "Иванов",
     "koi8-r", "koi8-r"},
    {"koi8r_guessed", "koi8-r", "", "Уважаемый Иван Петрович Иванов,\nсообщаем вам о переводе средств.", nullptr, "",
     nullptr},
    {"shift_jis", "shift_jis", "",
     "山田太郎様\nいつもお世話になっております。\n東京都千代田区の件でご連絡いたします。", "山田太郎", "shift_jis",
     nullptr},
    {"gb18030", "gb18030", "", "张伟先生您好\n关于北京市朝阳区的合同，请尽快回复。\n谢谢！", "张伟", "gb18030",
     nullptr},
    {"mac_roman", "mac-roman", "",
     "Cher Monsieur Dupré,\nje vous écris au sujet de la réunion à Genève.\nBien à vous, François Lefèvre", "Lefèvre",
     "mac_roman", nullptr},
};

const char* ENDINGS[] = {"\r\n", "\n", "\r"};

std::u32string with_ending(std::string_view utf8, std::u32string_view ending) {
  std::u32string out;
  for (char32_t c : from_utf8(utf8)) {
    if (c == '\n')
      out += ending;
    else
      out += c;
  }
  return out;
}

// A fake replacer: every occurrence of `name` becomes a stand-in longer than
// it and holding letters few code pages can write.
std::vector<Edit> fake_plan(std::u32string_view text, std::u32string_view name) {
  std::vector<Edit> edits;
  for (size_t p = text.find(name); p != std::u32string_view::npos; p = text.find(name, p + name.size()))
    edits.push_back({p, p + name.size(), U"Łukasiewicz-Ødegård", "PERSON"});
  return edits;
}

std::string bytes_of(std::u32string_view text, const Case& c) {
  auto body = encode_codec(text, c.codec);
  EXPECT_TRUE(body) << c.label;
  return c.bom + body.value_or("");
}

void check_round_trip(const std::string& raw, const Case& c, const std::string& what) {
  auto hint = c.hint ? std::optional<std::string_view>(c.hint) : std::nullopt;
  auto [text, enc] = decode_bytes(raw, hint);
  EXPECT_EQ(encode_strict(text, enc), raw) << what;
  EXPECT_EQ(encode_text(text, enc), raw) << what;
}

// The output equals the source outside the replaced values: the bytes before
// the first one and after the last one are untouched, and every stretch
// between them too.
void check_replaced(const std::string& raw, const Case& c, const std::string& what) {
  auto hint = c.hint ? std::optional<std::string_view>(c.hint) : std::nullopt;
  auto [text, enc] = decode_bytes(raw, hint);
  // The name as this reading shows its bytes (a stray byte can send a file
  // to another page, where the name reads differently but is still there).
  std::u32string name = from_utf8(c.name);
  if (!enc.marks && enc.codec != c.codec)
    if (auto shown = decode_codec(encode_codec(name, c.codec).value(), enc.codec)) name = *shown;
  Field f({U(PLAIN, text, text)});
  f.result = fake_plan(text, name);
  ASSERT_FALSE(f.result.empty()) << what << ": the name must be read right";
  std::u32string redacted = f.render();
  std::string out = encode_text(redacted, enc);
  ASSERT_NE(out, raw) << what;
  // Expected: the source's own bytes for every piece between the names, the
  // stand-in written as this code page can write it, nothing else changed.
  Enc plain = enc;
  plain.bom.clear();
  plain.tail.clear();
  std::string expected = enc.bom;
  size_t at = 0;
  for (const Edit& e : f.result) {
    expected += encode_strict(text.substr(at, e.start - at), plain).value();
    expected += encode_text(e.stand_in, plain);
    at = e.end;
  }
  expected += encode_strict(text.substr(at), plain).value() + enc.tail;
  EXPECT_EQ(out, expected) << what;
}

TEST(RoundTrip, EveryCodePageAndLineEndingComesBackByteIdentical) {
  for (const Case& c : CASES) {
    for (const char* ending : ENDINGS) {
      std::u32string text = with_ending(c.text, from_utf8(ending));
      std::string raw = bytes_of(text, c);
      std::string what = std::string(c.label) + " ending " + std::to_string(std::string(ending).size());
      auto hint = c.hint ? std::optional<std::string_view>(c.hint) : std::nullopt;
      auto [decoded, enc] = decode_bytes(raw, hint);
      if (*c.expect) {
        EXPECT_EQ(enc.codec, c.expect) << what;
        EXPECT_EQ(decoded, text) << what;
      }
      check_round_trip(raw, c, what);
      if (c.name) check_replaced(raw, c, what);
    }
  }
}

// Bytes that fit no reading of the rest of the file stay as they were.
TEST(RoundTrip, StrayBytesSurviveReadingAndReplacing) {
  const Case utf8 = CASES[0];
  const Case utf8_bom = CASES[1];
  const Case cp1252 = CASES[6];
  const Case cp1251 = CASES[7];
  struct Stray {
    const Case* c;
    std::string bytes;  // inserted after the first line
  };
  const Stray STRAYS[] = {{&utf8, "\xE9"}, {&utf8, "\xC3\x28\xFF"}, {&utf8_bom, "\x96"}, {&cp1252, "\x81"},
                          {&cp1251, "\x98"}};
  for (const Stray& s : STRAYS) {
    for (const char* ending : ENDINGS) {
      std::u32string text = with_ending(s.c->text, from_utf8(ending));
      std::string raw = bytes_of(text, *s.c);
      raw.insert(raw.find_first_of("\r\n"), s.bytes);
      std::string what = std::string(s.c->label) + " stray " + std::to_string(s.bytes.size());
      check_round_trip(raw, *s.c, what);
      check_replaced(raw, *s.c, what);
    }
  }
}

TEST(RoundTrip, MarkedUtf8KeepsStrayBytesAndNamesThem) {
  std::string raw = "Grüße aus Köln, schöne Grüße, Jürgen Müller, Zürich, Genève, déjà vu\nCaf\xE9 und mehr";
  auto [text, enc] = decode_bytes(raw);
  EXPECT_EQ(enc.codec, "utf-8");
  EXPECT_TRUE(enc.marks);
  EXPECT_EQ(stray_count(text), 1u);
  EXPECT_EQ(encode_strict(text, enc), raw);
}

TEST(RoundTrip, CutOffLastCharacterIsKeptAsTail) {
  std::string raw = "Grüße aus Köln\n\xE2\x82";
  auto [text, enc] = decode_bytes(raw);
  EXPECT_EQ(enc.codec, "utf-8");
  EXPECT_EQ(enc.tail, "\xE2\x82");
  EXPECT_EQ(encode_strict(text, enc), raw);
  Field f({U(PLAIN, text, text)});
  f.result = fake_plan(text, U"Köln");
  std::string out = encode_text(f.render(), enc);
  EXPECT_EQ(out, "Grüße aus Łukasiewicz-Ødegård\n\xE2\x82");
}

TEST(RoundTrip, EmptyAndAsciiFilesComeBackAsTheyWere) {
  for (std::string raw : {std::string(), std::string("plain ascii\r\nline two\r"), std::string("\xEF\xBB\xBF")}) {
    auto [text, enc] = decode_bytes(raw);
    EXPECT_EQ(encode_strict(text, enc), raw);
  }
}

}  // namespace
}  // namespace tw
