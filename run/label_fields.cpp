// The label and register conventions' reading of text: where a label cuts a
// name, which lines put a name before a label, the name field that begins a
// register line and its layout, and the values of person-ID labels.
#include "run/label_fields.h"

#include <map>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/cells.h"
#include "formats/columns.h"

namespace tw {
namespace {

// Short field labels, lower case, that end a name when written in capitals
// after it.
const std::set<std::u32string> FIELD_LABELS = {
    U"dl",    U"id",    U"ni",    U"ph",    U"a/c",   U"abn",   U"ahv",   U"bic",   U"bsn",    U"cpf",
    U"dni",   U"dob",   U"ein",   U"fax",   U"mob",   U"mrn",   U"nhs",   U"nie",   U"nif",    U"nip",
    U"npi",   U"pan",   U"rfc",   U"rut",   U"sin",   U"ssn",   U"tel",   U"tfn",   U"tin",    U"utr",
    U"vat",   U"инн",   U"тел",   U"acct",  U"cuit",  U"curp",  U"iban",  U"itin",  U"nino",   U"ppsn",
    U"svnr",  U"d.o.b", U"email", U"pesel", U"swift", U"снилс", U"e-mail", U"паспорт"};

// Particles of names in register rows ("van", "de la").
const std::set<std::u32string> PARTICLES = {U"e",   U"y",   U"al",  U"da",  U"de",  U"di",  U"du",  U"el",  U"la",
                                            U"le",  U"ni",  U"zu",  U"bin", U"das", U"del", U"den", U"der", U"dos",
                                            U"ibn", U"mac", U"nic", U"ten", U"ter", U"van", U"von", U"della"};

const std::set<std::string_view> ID_ETYPES = {SSN,      IBAN,      EMAIL,       TAX_ID,         PASSPORT,
                                         USERNAME, ID_NUMBER, CREDIT_CARD, ACCOUNT_NUMBER, DRIVER_LICENSE};

// A capitalised word, then blanks ending in one blank (where the match ends)
// before a label that splits a line after a name, and the label's value. An
// NHS trust's name ("West Birmingham NHS Trust") holds no label.
const Regex& SPLIT_RX() {
  static const Regex rx(
      UR"((?<!\p{L})([A-ZÀ-ÞА-ЯЁ]\p{L}*[a-zß-ÿа-яё'])[ \t]*(?= (?:SSN|SIN|TIN|ITIN|EIN|NINO|NI|DOB|D\.O\.B\.|IBAN)"
      UR"(|DL|ID|PAN|NHS(?![ \t]+(?:Trust|Foundation)(?!\p{L}))|MRN|TFN|UTR|PESEL|NIF|NIE|DNI|CPF|BSN|ИНН|СНИЛС))"
      UR"((?![\p{L}\p{N}])[ \t]*[:#№.]?[ \t]*[\w(]))");
  return rx;
}

// A label token at the end of a name: optional punctuation, blanks, then a
// capital and up to six capitals, dots, slashes, "#" or hyphens.
const Regex& CUT_RX() {
  static const Regex rx(UR"([,;:]?[ \t]*([A-ZА-ЯЁ][A-ZА-ЯЁ./#-]{0,6}[#:.]?)$)");
  return rx;
}

// The label boundary: a label ending in a letter or digit is no prefix of a
// longer word; one ending in "." or "#" may be followed by anything.
#define TW_LABEL_END UR"((?:(?<![\p{L}\p{N}])|(?![\p{L}\p{N}])))"
#define TW_VALUE_AFTER UR"([ \t]*[:#№.]?[ \t]*)"

const Regex& PERSON_ID_RX() {
  static const Regex rx(
      UR"((?i)(?<![\p{L}\p{N}])(?:)"
      UR"((?:employee|staff|personnel|payroll|worker|associate|badge|clock|emp\.?|membership|member|patient|student)"
      UR"(|pupil|matriculation|enrolment|enrollment|applicant|candidate|beneficiary|policyholder|cardholder|tenant)"
      UR"(|resident)[ \t]*[-.]?[ \t]*(?:identifier|i\.d\.?|id\.?|number|num\.?|no\.?|nr\.?|#|№|code))"
      UR"(|badge|personalnummer|personal[ \t]*-?[ \t]*nr\.?|mitarbeiternummer|mitarbeiter[ \t]*-?[ \t]*(?:nr\.?|id))"
      UR"(|matrikelnummer|matrikel[ \t]*-?[ \t]*nr\.?|табельн(?:ый|ого)[ \t]+(?:номер|№)|таб\.[ \t]*(?:номер|№))"
      UR"(|номер[ \t]+(?:сотрудника|работника)|(?:№|номер)[ \t]+пропуска))" TW_LABEL_END TW_VALUE_AFTER
      UR"(((?>(?-i:[A-ZА-ЯЁ0-9][A-ZА-ЯЁ0-9/-]{0,19})))(?![\w/-]|[.,]\d))");
  return rx;
}

const Regex& BARE_ID_RX() {
  static const Regex rx(
      UR"((?<![\p{L}\p{N}])(?:ID|I\.D\.|Id)(?:[ \t]*(?:Number|number|No\.?|Nr\.?|no\.?|#))?)" TW_LABEL_END
          TW_VALUE_AFTER UR"(((?>[A-Z0-9][A-Z0-9/-]{0,19}))(?![\w/-]|[.,]\d))");
  return rx;
}

bool holds_digit(std::u32string_view s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); }); }

std::u32string bare(std::u32string_view token, std::u32string_view trailing) {
  while (!token.empty() && trailing.find(token.back()) != std::u32string_view::npos) token.remove_suffix(1);
  return std::u32string(token);
}

bool all_capitals(std::u32string_view s) {
  bool letter = false;
  for (char32_t c : s) {
    if (!is_letter(c)) continue;
    if (!is_upper(c)) return false;
    letter = true;
  }
  return letter;
}

bool field_label_in_capitals(std::u32string_view token, std::u32string_view trailing) {
  const std::u32string b = bare(token, trailing);
  return b.size() > 1 && all_capitals(b) && FIELD_LABELS.count(to_lower(b));
}

// A name-shaped register token: letters, groups of an apostrophe or hyphen
// and letters, an optional "." and an optional ",".
const Regex& NAME_TOKEN_RX() {
  static const Regex rx(UR"(\p{L}+(?:['’-]\p{L}+)*\.?,?)");
  return rx;
}

std::vector<Extent> lines_of(std::u32string_view text) {
  std::vector<Extent> out;
  size_t a = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U'\n') continue;
    size_t b = i;
    if (b > a && text[b - 1] == U'\r') --b;
    out.emplace_back(a, b);
    a = i + 1;
  }
  return out;
}

}  // namespace

std::optional<Extent> label_cut(std::u32string_view text, size_t a, size_t b) {
  if (b > text.size() || a >= b) return std::nullopt;
  const std::u32string_view piece = text.substr(a, b - a);
  Match m;
  if (!CUT_RX().search(piece, m) || m.start(1) == 0) return std::nullopt;
  if (!field_label_in_capitals(m.str(piece, 1), U"#:.")) return std::nullopt;
  size_t end = m.start();
  while (end > 0) {
    const char32_t c = piece[end - 1];
    if (is_letter(c) || is_decimal(c)) break;
    if ((c == U'.' || c == U'\'' || c == U'’') && end > 1 && is_letter(piece[end - 2])) break;
    --end;
  }
  if (std::none_of(piece.begin(), piece.begin() + end, [](char32_t c) { return is_letter(c); })) return std::nullopt;
  return Extent{a, a + end};
}

std::optional<Extent> LabelLines::to_text(size_t a, size_t b) const {
  auto line = std::partition_point(lines.begin(), lines.end(), [&](const Line& l) { return l.view_start <= a; });
  if (line == lines.begin()) return std::nullopt;
  --line;
  if (b > line->view_start + line->size) return std::nullopt;
  return Extent{line->text_start + (a - line->view_start), line->text_start + (b - line->view_start)};
}

std::optional<LabelLines> label_lines(std::u32string_view text) {
  std::vector<size_t> ends;
  for (const Match& m : SPLIT_RX().find_all(text))
    if (!generic_word(m.str(text, 1))) ends.push_back(m.end());
  if (ends.empty()) return std::nullopt;
  LabelLines out;
  size_t next = 0;
  for (const auto& [a, b] : lines_of(text)) {
    if (next >= ends.size()) break;
    if (ends[next] >= b) continue;
    if (!out.view.empty()) out.view += U'\n';
    out.lines.push_back({a, out.view.size(), b - a});
    const size_t at = out.view.size();
    out.view.append(text.substr(a, b - a));
    for (; next < ends.size() && ends[next] < b; ++next) out.view[at + ends[next] - a] = U'\n';
  }
  return out;
}

std::optional<RegisterHead> register_head(std::u32string_view line) {
  struct Token {
    size_t start, end;
  };
  // A head of more than four tokens is none, so five tokens tell: a register
  // line is read no further, nor a line whose first word is not capitalised.
  constexpr size_t MOST_READ = 5;
  std::vector<Token> tokens;
  for (size_t i = 0; i < line.size() && tokens.size() < MOST_READ;) {
    while (i < line.size() && is_space(line[i])) ++i;
    const size_t a = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (a < i) tokens.push_back({a, i});
  }
  if (tokens.empty() || !is_upper(line[tokens[0].start])) return std::nullopt;
  std::vector<Token> head;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const auto token = line.substr(tokens[k].start, tokens[k].end - tokens[k].start);
    if (k > 0 && !(tokens[k].start == tokens[k - 1].end + 1 && line[tokens[k - 1].end] == U' ')) break;
    if (!NAME_TOKEN_RX().full_match(token)) break;
    const std::u32string plain = bare(token, U".,");
    if (field_label_in_capitals(token, U".,")) break;
    const bool particle = PARTICLES.count(to_lower(plain)) > 0;
    if (k > 0 && !particle && generic_word(plain)) break;
    if (!is_upper(token[0]) && !(k > 0 && particle)) break;
    head.push_back(tokens[k]);
    if (token.back() == U',') break;
  }
  if (head.empty() || head.size() > 4) return std::nullopt;
  RegisterHead out{head.front().start, head.back().end, {}};
  const bool comma_end = line[out.end - 1] == U',';
  // Trailing commas and dots are no part of the name, but an initial keeps its dot.
  const bool initial = bare(line.substr(head.back().start, head.back().end - head.back().start), U".,").size() == 1;
  while (out.end > out.start && line[out.end - 1] == U',') --out.end;
  if (out.end > out.start && line[out.end - 1] == U'.' && !initial) --out.end;
  const std::u32string_view rest = line.substr(head.back().end);
  const bool wide = comma_end || rest.starts_with(U"  ") || rest.starts_with(U"\t") ||
                    (!rest.empty() && std::u32string_view(U",|;").find(rest[0]) != std::u32string_view::npos);
  if (!wide && !rest.empty()) {
    // One blank between a name and more text is a register only before a
    // number, a label in capitals or a capitalised ordinary word.
    size_t a = 0;
    while (a < rest.size() && is_space(rest[a])) ++a;
    size_t b = a;
    while (b < rest.size() && !is_space(rest[b])) ++b;
    const std::u32string_view word = rest.substr(a, b - a);
    const std::u32string plain = bare(word, U"#:.,");
    const bool ok = word.empty() || is_decimal(word[0]) || field_label_in_capitals(word, U"#:.,") ||
                    (!plain.empty() && is_upper(plain[0]) && generic_word(plain));
    if (!ok) return std::nullopt;
  }
  out.key = wide ? U"wide" : U"single";
  std::u32string_view after = line.substr(out.end);
  size_t digit = 0;
  while (digit < after.size() && !is_decimal(after[digit])) ++digit;
  after = after.substr(0, digit);
  int words = 0;
  for (size_t i = 0; i < after.size() && words < 3;) {
    if (!is_letter(after[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < after.size() && is_letter(after[j])) ++j;
    out.key += U'\x1f';
    out.key += to_lower(after.substr(i, j - i));
    ++words;
    i = j;
  }
  return out;
}

std::vector<Extent> register_name_extents(std::u32string_view text, const std::vector<Extent>& persons) {
  const std::vector<Extent> lines = lines_of(text);
  if (lines.size() < NAME_COLUMN_MIN) return {};
  std::map<std::u32string, std::vector<Extent>> groups;
  for (const auto& [a, b] : lines)
    if (auto head = register_head(text.substr(a, b - a))) groups[head->key].emplace_back(a + head->start, a + head->end);
  std::vector<Extent> out;
  for (const auto& [key, heads] : groups) {
    if (heads.size() < NAME_COLUMN_MIN) continue;
    std::vector<Cell> cells(heads.size());
    for (size_t i = 0; i < heads.size(); ++i) {
      const auto [a, b] = heads[i];
      cells[i].text = std::u32string(text.substr(a, b - a));
      cells[i].ref = i;
      for (const auto& [s, e] : persons)
        if (s < b && a < e) cells[i].spans.push_back({std::max(s, a) - a, std::min(e, b) - a, std::string(PERSON)});
    }
    std::vector<Cell*> column;
    for (Cell& c : cells) column.push_back(&c);
    const auto names = name_column(column);
    if (!names) continue;
    for (const Cell* c : *names) out.push_back(heads[std::any_cast<size_t>(c->ref)]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool holds_person_id_label(std::u32string_view text) { return PERSON_ID_RX().contains(text); }

bool identifier_type(std::string_view etype) { return ID_ETYPES.count(etype) > 0; }

std::vector<Extent> person_id_values(std::u32string_view text, const std::vector<size_t>& person_ends) {
  std::vector<Extent> out;
  for (const Match& m : PERSON_ID_RX().find_all(text))
    if (holds_digit(m.str(text, 1))) out.emplace_back(m.start(1), m.end(1));
  auto after_person = [&](size_t p) {
    auto back_over_blanks = [&](size_t q) {
      while (q > 0 && (text[q - 1] == U' ' || text[q - 1] == U'\t')) --q;
      return q;
    };
    auto ends_person = [&](size_t q) { return std::binary_search(person_ends.begin(), person_ends.end(), q); };
    p = back_over_blanks(p);
    if (ends_person(p)) return true;
    if (p == 0 || std::u32string_view(U",;(").find(text[p - 1]) == std::u32string_view::npos) return false;
    return ends_person(back_over_blanks(p - 1));
  };
  if (!person_ends.empty())
    for (const Match& m : BARE_ID_RX().find_all(text))
      if (holds_digit(m.str(text, 1)) && after_person(m.start())) out.emplace_back(m.start(1), m.end(1));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tw
