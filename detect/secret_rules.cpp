// User names, passwords and secret-shaped tokens, and the token tests they
// stand on. Patterns and word sets are built once, on first use.
#include "detect/secret_rules.h"
#include "detect/id_labels.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/text.h"
#include "core/types.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/language_seam.h"
#include "detect/match_starts.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_answers.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;
using WordSet = std::unordered_set<S>;
using namespace std::string_view_literals;

// Short pieces that file-style names use besides words.
const WordSet& FILEISH_SHORT() {
  static const WordSet w{U"p",  U"q",  U"v",  U"w",  U"ct", U"fy", U"hr", U"id",
                         U"it", U"no", U"pg", U"po", U"pt", U"sa", U"vs"};
  return w;
}

// Words of file and folder names.
const WordSet& FILEISH_WORDS() {
  static const WordSet w{
      U"pg",         U"po",        U"att",       U"bak",       U"bug",       U"day",       U"dir",       U"doc",
      U"img",        U"inv",       U"irs",       U"job",       U"log",       U"lot",       U"new",       U"old",
      U"pic",        U"rev",       U"rpt",       U"run",       U"ssa",       U"tab",       U"tax",       U"tmp",
      U"vat",        U"ver",       U"bill",      U"book",      U"call",      U"case",      U"clip",      U"copy",
      U"data",       U"deck",      U"docs",      U"file",      U"form",      U"hmrc",      U"item",      U"logs",
      U"memo",       U"note",      U"page",      U"part",      U"plan",      U"proj",      U"room",      U"scan",
      U"site",       U"stub",      U"task",      U"temp",      U"test",      U"unit",      U"week",      U"year",
      U"annex",      U"audio",     U"audit",     U"batch",     U"bills",     U"build",     U"chart",     U"draft",
      U"files",      U"final",     U"floor",     U"image",     U"issue",     U"month",     U"notes",     U"order",
      U"photo",      U"quote",     U"sales",     U"sheet",     U"slide",     U"store",     U"story",     U"table",
      U"taxes",      U"track",     U"video",     U"agenda",    U"backup",    U"budget",    U"client",    U"export",
      U"folder",     U"import",    U"income",    U"ledger",    U"letter",    U"report",    U"return",    U"review",
      U"sample",     U"screen",    U"ticket",    U"vendor",    U"account",   U"archive",   U"capture",   U"chapter",
      U"exhibit",    U"expense",   U"invoice",   U"journal",   U"meeting",   U"minutes",   U"payroll",   U"payslip",
      U"paystub",    U"project",   U"receipt",   U"release",   U"returns",   U"section",   U"summary",   U"version",
      U"accounts",   U"appendix",  U"contract",  U"customer",  U"document",  U"estimate",  U"expenses",  U"proposal",
      U"purchase",   U"schedule",  U"supplier",  U"untitled",  U"workbook",  U"purchases", U"recording", U"statement",
      U"timesheet",  U"attachment", U"screenshot", U"transcript"};
  return w;
}

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A word of a file-style name that reads as ordinary writing.
bool plain_word(const S& w) {
  if (FILEISH_WORDS().count(w) || FILEISH_SHORT().count(w) || NAMEY_FIRST().count(w) || COMMON_LOWER().count(w) ||
      tables_seam::NOT_NAMES().count(w))
    return true;
  return w.size() >= 3 && !is_given(w) && !is_family(w) && _wordlike(w);
}

bool oov(SV w) { return lang_seam::is_oov(w); }

// Every user-name label opens with a word that starts with one of these, or
// right after an underscore inside a word.
constexpr SV USER_LABEL_OPENERS = U"user|login|handle|screen|alias|nick|account|profile";
const Regex& USER_LABEL_RX() {
  static const Regex rx = ci(
      UR"((?<![\p{L}\p{N}])(user[ _]?name|user[ _]?id|login(?:[ _]?(?:id|name))?|handle|screen ?name|alias|nick(?:name)?|user|account ?name|profile)(?:[ \t]+(?:user name|user id|id|name|handle))?(?![\p{L}\p{N}])'?[ \t]*(?::|=|-|\bis\b)?[ \t]*(?:\r?\n[ \t]*|\([ \t]*)?'?(?:<[^>]*>)*[ \t]*@?(\w[\w.-]{2,40})(?![\w@]))");
  return rx;
}
const Regex& STRONG_USER_LABEL_RX() {
  static const Regex rx = ci(UR"(\A(?:user[ _]?name|user[ _]?id|login(?:[ _]?(?:id|name))?|handle|screen ?name))");
  return rx;
}
// Payment and code-hosting handles join their parts with hyphens ("@kayla-smith-22"):
// cut at the first one, the rest of the name would stay in the copy.
const Regex& HANDLE_RX() {
  static const Regex rx(UR"((?<![\w.@\[])@[A-Za-z0-9_][A-Za-z0-9_.]{2,30}(?:-[A-Za-z0-9_]+){0,4}(?![\w@]))");
  return rx;
}
const Regex& HOME_DIR_RX() {
  static const Regex rx(
      UR"((?:(?<![\w.])/(?:Users|home|var/home|export/home)/|(?<!\w)[A-Za-z]:[/\\]+(?:Users|Documents and Settings)[/\\]+)([^/\\\s`'"<>|:*?{}$%()\[\]]{2,64}?)(?=[/\\]))");
  return rx;
}
const WordSet& SYSTEM_ACCOUNTS() {
  static const WordSet w{U"shared",    U"public",   U"default",  U"all",       U"administrator", U"admin",
                         U"root",      U"guest",    U"user",     U"users",     U"runner",        U"ubuntu",
                         U"ec2-user",  U"www-data", U"nobody",   U"me",        U"you",           U"username",
                         U"name",      U"your-name", U"yourname", U"someone",  U"somebody",      U"example",
                         U"test",      U"tester",   U"demo",     U"build",     U"builder",       U"ci",
                         U"jenkins",   U"vagrant",  U"docker",   U"postgres",  U"git",           U"app",
                         U"service",   U"localuser", U"local",   U"defaultuser0", U"desktop"};
  return w;
}
// A mailbox of a large free-mail service written without its "@".
const Regex& AT_LESS_MAILBOX_RX() {
  static const Regex rx(
      UR"([A-Za-z0-9][A-Za-z0-9._-]{1,40}?(?:gmail|yahoo|hotmail|outlook|aol|icloud|yandex|protonmail|gmx)\.(?:com|ru|co\.uk|de|fr|es|it|ca|com\.au))");
  return rx;
}
const Regex& AFFIX_NAME_RX() {
  static const Regex rx(UR"((?<![\w-])[a-z]{2,5}-([A-Z][a-z]{2,})(?![\w-]))");
  return rx;
}
const WordSet& PASSWORD_STOP_WORDS() {
  static const WordSet w{U"to",       U"is",         U"and",       U"or",       U"for",          U"the",
                         U"of",       U"with",       U"reset",     U"change",   U"changed",      U"policy",
                         U"policies", U"manager",    U"protection", U"protected", U"security",    U"strength",
                         U"requirement", U"requirements", U"expire", U"expired"};
  return w;
}
const Regex& TOKEN_RX() {
  static const Regex rx(UR"((?:\A|(?<=[\s(\[{"'“‘,;>|*]))[^\s<>]{3,48}?(?=[.,;:!?)\]}"'”’*]*(?:\s|\z|<)))");
  return rx;
}
constexpr SV STRONG_SPECIAL = U"{}|\\<>~^%*#&+=!?;:()[]`$";
// Asked of every character of a text: a table of the (ASCII) marks, not a search of the list.
bool strong(char32_t c) {
  static const std::array<bool, 128> marks = [] {
    std::array<bool, 128> t{};
    for (char32_t m : STRONG_SPECIAL) t[m] = true;
    return t;
  }();
  return c < marks.size() && marks[c];
}
const Regex& SECRET_KEY_RX() {
  static const Regex rx = ci(UR"(pass|pwd|secret|token|auth|api[_-]?key|\A(?:pw|key|pin)\z)");
  return rx;
}
const Regex& MONEY_TOKEN_RX() {
  static const Regex rx(
      UR"([*(\[~≈+-]*(?:[A-Z]{3})?[$£€¥₽]?[0-9][0-9.,]*[kmbKMB]?(?:[–-][*(\[~≈+-]*(?:[A-Z]{3})?[$£€¥₽]?[0-9][0-9.,]*[kmbKMB]?)?[)\]*.,;:]*)");
  return rx;
}
const Regex& COMPOUND_PART_RX() {
  static const Regex rx(UR"([\p{L}\p{N}]+|[0-9]+(?:[.,][0-9]+)?%|\p{L}{1,3}&\p{L}{1,3}|[0-9]+\)|)");
  return rx;
}
const WordSet& TECH_WORDS() {
  static const WordSet w{U"covid-19", U"3g",     U"4g",     U"4k",     U"5g",     U"es6",    U"ios",    U"md5",
                         U"mp3",      U"mp4",    U"ps4",    U"ps5",    U"720p",   U"css3",   U"h264",   U"h265",
                         U"i386",     U"i686",   U"ipv4",   U"ipv6",   U"sha1",   U"utf8",   U"web3",   U"1080p",
                         U"amd64",    U"arm64",  U"html5",  U"http2",  U"macos",  U"utf16",  U"wifi6",  U"win32",
                         U"win64",    U"base64", U"es2015", U"oauth2", U"sha256", U"sha512", U"x86_64", U"aarch64",
                         U"covid19",  U"python3"};
  return w;
}
const Regex& FILE_EXT() {
  static const Regex rx = ci(
      UR"(\.(?:pdf|doc|docx|docm|dot|dotx|dotm|xls|xlsx|xlsm|xlsb|xlt|xltx|xltm|ppt|pptx|pptm|pps|ppsx|pot|potx|odt|ods|odp|odg|rtf|msg|eml|csv|txt|jpg|jpeg|png|gif|tif|tiff|bmp|webp|heic|svg|zip|rar|7z|htm|html|xml|json|js|py|exe|com|org|net|edu|gov|io|co|uk|biz|info|de|fr|us|ca|au|app|dev|me)\z)");
  return rx;
}
const WordSet& TLDS() {
  static const WordSet w{U"com",  U"net",    U"org",   U"io",     U"ai",    U"co",    U"app",   U"dev",
                         U"me",   U"info",   U"biz",   U"us",     U"uk",    U"eu",    U"de",    U"fr",
                         U"es",   U"it",     U"nl",    U"ru",     U"ua",    U"by",    U"kz",    U"ge",
                         U"am",   U"cy",     U"lt",    U"lv",     U"ee",    U"pl",    U"cz",    U"ch",
                         U"at",   U"be",     U"se",    U"no",     U"fi",    U"dk",    U"ie",    U"pt",
                         U"ca",   U"au",     U"nz",    U"in",     U"sg",    U"hk",    U"jp",    U"cn",
                         U"tech", U"xyz",    U"so",    U"gg",     U"ly",    U"to",    U"tv",    U"cc",
                         U"site", U"online", U"store", U"shop",   U"cloud", U"studio", U"agency", U"media"};
  return w;
}

std::vector<Match> user_labels(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(USER_LABEL_OPENERS), {});
  const size_t underscore = find_char(text, U'_');
  if (!gate.open(words, text) && underscore == SV::npos) return {};
  std::vector<size_t> starts = gate.starts(words, text);
  for (size_t i = underscore; i != SV::npos; i = find_char(text, U'_', i + 1))
    if (gate.word_at(text, i + 1)) starts.push_back(i + 1);
  std::sort(starts.begin(), starts.end());
  return find_all_at(USER_LABEL_RX(), text, starts);
}

bool has_upper(SV s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_upper(c); }); }
bool has_lower_letter(SV s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_lower(c); }); }
size_t count_letters(SV s) { return std::count_if(s.begin(), s.end(), [](char32_t c) { return is_letter(c); }); }
bool any_digit(SV s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return ascii_digit(c) || is_decimal(c); }); }
SV strip_both(SV s, SV chars) {
  while (!s.empty() && chars.find(s.front()) != SV::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != SV::npos) s.remove_suffix(1);
  return s;
}
constexpr SV QUOTES = U"`\"'“”‘’«»";

}  // namespace

// A bare token that may be a handle; the look-ahead skips tokens without a
// digit, dot or underscore, which the handle test never takes.
const Regex& BARE_TOKEN_RX() {
  static const Regex rx(
      UR"((?<![\w@.:/+#&=?-])(?=[\w.]*[0-9_.])(?:[^\W_A-Z](?:[\w.]*[^\W_])?|[0-9]+[^\W_0-9A-Z][\w.]*)(?![\w@])(?![./-]\w))");
  return rx;
}

std::vector<Match> run_matches(const Regex& rx, SV text, bool (*wanted)(SV run)) {
  std::vector<Match> out;
  // The runs lie between the places of white space, found a block at a time.
  const std::vector<size_t> spaces = space_places(text);
  for (size_t k = 0; k <= spaces.size(); ++k) {
    const size_t i = k == 0 ? 0 : spaces[k - 1] + 1;
    const size_t j = k < spaces.size() ? spaces[k] : text.size();
    if (j > i && wanted(text.substr(i, j - i))) {
      // The window keeps the white space after the run, which the patterns' look-aheads read.
      const size_t end = std::min(text.size(), j + 1);
      for (Match m : rx.find_all(text.substr(i, end - i))) {
        for (auto& g : m.groups)
          if (g.first != Match::npos) g = {g.first + i, g.second + i};
        out.push_back(std::move(m));
      }
    }
  }
  return out;
}

const Regex& BIZ_REF_PREFIX() {
  static const Regex rx = ci(
      UR"(\A(?:INV|INVOICE|DOC|ORDER|ORD|REF|PO|SO|SKU|TKT|TICKET|CASE|CLM|CLAIM|ITEM|PART|PROJ|PRJ|REQ|RFQ|QUOTE|QT|BILL|RCPT|RECEIPT|TXN|TRX|BATCH|LOT|MODEL|SERIAL|SN|ISO|EN|IEC|ANSI|RFC|FORM|SCHEDULE|BOX|LINE|PAGE|REV|VER|V|VERSION|BUILD|RELEASE|CHAPTER|SECTION|TABLE|FIG|ACT|HR|S|SB|AB|HB)[-_ ])");
  return rx;
}

const Regex& UNIT_TAIL() {
  static const Regex rx = ci(
      UR"([0-9]+(?:[.,][0-9]+)?(?:st|nd|rd|th|am|pm|kg|g|mg|mcg|ml|l|cl|cm|mm|m|km|k|bn|b|x|s|sec|h|hr|hrs|min|mins|yr|yrs|px|pt|gb|mb|kb|tb|ghz|mhz|hz|kw|kwh|w|v|mah|lb|lbs|oz|ft|in|mi|mph|kph|p|d|y|q|gbp|usd|eur))");
  return rx;
}

bool _word_number_token(SV t) {
  std::vector<S> words;
  bool any_part = false;
  size_t i = 0;
  while (i < t.size()) {
    char32_t c = t[i];
    if (c == U'.' || c == U'_' || c == U'-') {
      ++i;
      continue;
    }
    any_part = true;
    if (ascii_digit(c)) {
      size_t j = i;
      while (j < t.size() && ascii_digit(t[j])) ++j;
      if (j - i > 8) return false;
      i = j;
    } else if (is_letter(c)) {
      size_t j = i;
      while (j < t.size() && is_letter(t[j])) ++j;
      words.push_back(lower_word(t.substr(i, j - i)));
      i = j;
    } else {
      return false;
    }
  }
  if (!any_part) return false;
  if (std::none_of(words.begin(), words.end(), [](const S& w) { return w.size() >= 3; })) return false;
  for (const S& w : words) {
    if (w.size() < 3 && !FILEISH_SHORT().count(w)) return false;
    if (plain_word(w)) continue;
    bool halves = false;
    for (size_t cut = 3; w.size() >= 6 && cut + 3 <= w.size() && !halves; ++cut)
      halves = plain_word(w.substr(0, cut)) && plain_word(w.substr(cut));
    if (!halves) return false;
  }
  return true;
}

std::vector<UrlCredentials> _url_credentials(SV text) {
  std::vector<UrlCredentials> out;
  if (text.find(U"://") == SV::npos) return out;
  // The scheme, the user (which may be empty), ":", the password, "@" and
  // the host; the user and password cannot hold a blank, "/" or "@".
  static const Regex rx(UR"((?<![\w.+-])[A-Za-z][A-Za-z0-9+.-]{1,15}://[^\s:/@?#]*+:([^\s/@?#]++)@(?=[\w\[]))");
  for (const Match& m : rx.find_all(text))
    out.push_back({{m.start(1), m.end(1)}, m.end(1)});
  return out;
}

std::vector<Range> _home_dir_logins(SV text) {
  std::vector<Range> out;
  // The folder words are looked for at the places of their first letters,
  // found in one pass, rather than by three reads of the whole text.
  bool folder_word = false;
  for (size_t p : char_places(text, U"UhD")) {
    const SV rest = text.substr(p);
    static constexpr SV folders[] = {U"Users", U"home", U"Documents and Settings"};
    if (std::any_of(std::begin(folders), std::end(folders), [&](SV f) { return rest.starts_with(f); })) {
      folder_word = true;
      break;
    }
  }
  if (!folder_word) return out;
  static const Regex placeholder(UR"([xX.\-_*]+)");
  for (const Match& m : HOME_DIR_RX().find_all(text)) {
    SV name = m.str(text, 1);
    S lower = to_lower(name);
    S no_blanks;
    for (char32_t c : lower)
      if (c != U' ') no_blanks += c;
    if (SYSTEM_ACCOUNTS().count(lower) || SYSTEM_ACCOUNTS().count(no_blanks)) continue;
    if (count_letters(name) == 0 || placeholder.full_match(name)) continue;
    out.emplace_back(m.start(1), m.end(1));
  }
  return out;
}

std::vector<Range> _affix_given_names(SV text) {
  std::vector<Range> out;
  if (!has_ascii_capital(text)) return out;
  for (const Match& m : AFFIX_NAME_RX().find_all(text)) {
    SV word = m.str(text, 1);
    S lw = lower_word(word);
    if (tables_seam::RELIGION_NATION_NAMES().count(lw)) continue;
    if (!tables_seam::en_first_names().count(lw) && !is_given(lw)) continue;
    if (tables_seam::non_personal_places().count(lw) || tables_seam::PLACES().count(lw) ||
        tables_seam::english().count(lw) || _common_given(word) || _ordinary_word(word))
      continue;
    out.emplace_back(m.start(1), m.end(1));
  }
  return out;
}

bool _looks_handle(SV tok, bool loose) {
  static const Regex hex_long(UR"(0x[0-9a-fA-F]+|[0-9a-f]{12,})");
  static const Regex hex_short(UR"([0-9a-f]{6,11})");
  static const Regex clock_zone = ci(UR"([0-9]{1,2}(?:gmt|utc|msk|cet|cest|est|edt|pst|pdt|bst|am|pm))");
  static const Regex cyr_lower(U"[а-яёіїє]");
  static const Regex short_code(UR"([a-z]{1,3}[0-9]{1,2})");
  SV t = strip_both(tok, U".");
  // "she's", "we'll", "isn't": a word with an apostrophe is a contraction, and
  // no common service allows one in a user name.
  if (t.find_first_of(U"'\u2019") != SV::npos) return false;
  // Without a digit, dot or underscore only the loose reading can take a token; the tests below only refuse.
  if (!loose && t.find_first_of(U"0123456789._") == SV::npos) return false;
  S lower = to_lower(t);
  if (t.size() < 4 || TECH_WORDS().count(lower) || tables_seam::NOT_NAMES().count(lower)) return false;
  if (has_upper(t) && !loose) return false;
  if (count_letters(t) < 3) return false;
  if (UNIT_TAIL().full_match(t) || FILE_EXT().contains(t)) return false;
  if (hex_long.full_match(t)) return false;
  if (hex_short.full_match(t)) {
    // A hash fragment: digits and letters a-f alternating in four or more runs.
    int runs = 0;
    for (size_t i = 0; i < t.size(); ++i)
      if (i == 0 || ascii_digit(t[i]) != ascii_digit(t[i - 1])) ++runs;
    if (runs >= 4) return false;
  }
  if (clock_zone.full_match(t)) return false;
  const bool dotted = t.find(U'.') != SV::npos;
  if (dotted && cyr_lower.contains(t)) return false;
  if (dotted && TLDS().count(lower.substr(lower.rfind(U'.') + 1))) return false;
  if (short_code.full_match(t)) return false;
  if (_word_number_token(t)) return false;
  if (any_digit(t) && count_letters(t) > 0) return true;
  if (dotted || t.find(U'_') != SV::npos) {
    std::vector<SV> parts;
    size_t from = 0;
    for (size_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || t[i] == U'.' || t[i] == U'_') {
        if (i > from) parts.push_back(t.substr(from, i - from));
        from = i + 1;
      }
    }
    if (parts.size() < 2) return false;
    // "hannah.k", "j.smith": a given name and an initial, or an initial and
    // a family name, joined as a login (a one-letter part is otherwise an
    // abbreviation: "e.g", "a.m").
    if (parts.size() == 2 && !has_upper(t) && (parts[0].size() == 1) != (parts[1].size() == 1)) {
      const bool initial_first = parts[0].size() == 1;
      const SV letter = initial_first ? parts[0] : parts[1], word = initial_first ? parts[1] : parts[0];
      const S lw = lower_word(word);
      if (is_letter(letter[0]) && word.size() >= 3 && all_letters(word) &&
          (initial_first ? is_family(lw) && !lang_seam::stop_words().count(lw)
                         : is_given(lw) && !tables_seam::english().count(lw)))
        return true;
    }
    if (std::any_of(parts.begin(), parts.end(), [](SV p) { return p.size() < 2; })) return false;
    // "priya.raman": a given name and a family name joined as a login.
    if (parts.size() == 2 && is_given(lower_word(parts[0])) && is_family(lower_word(parts[1]))) return true;
    return oov(parts.front()) || oov(parts.back());
  }
  return loose && oov(t) && !has_upper(t) && has_lower_letter(t);
}

bool _structured_token(SV tok) {
  static const Regex assignment(UR"(([A-Za-z_][\w.-]*)=(.*))");
  static const Regex abbreviation(UR"(\p{L}{1,3}&\p{L}{1,3})");
  static const Regex label_value(UR"((\p{L}{1,12})#?:(.*))");
  static const Regex compound_forbidden(UR"([#!?$^~=|\\<>{}\[\];:*`])");
  static const Regex descriptor(UR"(\p{L}{2,10}_? ?\*_?\p{L}[\w.-]*)");
  static const Regex dotted_words(UR"(\p{L}+(?:[.-]\p{L}+)*)");
  static const Regex attribute(UR"(\w=")");
  auto no_strong = [](SV v) { return std::none_of(v.begin(), v.end(), strong); };
  const SV t = strip_both(tok, QUOTES);
  Match m;
  if (assignment.full_match(t, &m) && !SECRET_KEY_RX().contains(m.str(t, 1))) {
    SV value = m.str(t, 2);
    if (!value.empty() && value.front() == U'-') value.remove_prefix(1);
    S cleaned;
    size_t pos = 0;
    for (const Match& a : abbreviation.find_all(value)) {
      cleaned += value.substr(pos, a.start() - pos);
      pos = a.end();
    }
    cleaned += value.substr(pos);
    if (no_strong(cleaned)) return true;
  }
  if (label_value.full_match(t, &m) && !SECRET_KEY_RX().contains(m.str(t, 1)) && no_strong(m.str(t, 2))) return true;
  // A list of settings ("Server=db01;Database=Sales;User", a connection
  // string cut at its first blank) or a setting's list of values
  // ("FLAGS=beta;darkmode;export") is no secret when it opens with a plain
  // assignment and every other piece is one too or a plain word: replacing
  // it as one value breaks the list. A setting under a secret's key leaves
  // the whole token to the tests below.
  if (t.find(U';') != SV::npos) {
    bool plain = true, opened = false;
    for (size_t from = 0, i = 0; i <= t.size() && plain; ++i) {
      if (i < t.size() && t[i] != U';') continue;
      const SV piece = t.substr(from, i - from);
      from = i + 1;
      if (piece.empty()) continue;
      Match a;
      if (assignment.full_match(piece, &a))
        plain = !SECRET_KEY_RX().contains(a.str(piece, 1)) && no_strong(a.str(piece, 2));
      else
        plain = opened && no_strong(piece);
      opened = true;
    }
    if (plain) return true;
  }
  if (MONEY_TOKEN_RX().full_match(strip_both(tok, U"*"))) return true;
  if (t.find_first_of(U"-–/") != SV::npos && !compound_forbidden.contains(t)) {
    bool all_parts = true;
    size_t from = 0;
    for (size_t i = 0; i <= t.size() && all_parts; ++i) {
      if (i == t.size() || t[i] == U'-' || t[i] == U'–' || t[i] == U'/') {
        all_parts = COMPOUND_PART_RX().full_match(t.substr(from, i - from));
        from = i + 1;
      }
    }
    if (all_parts) return true;
  }
  if (tok.find(U'`') != SV::npos) {
    static const Regex quoted(UR"(`[^`]*`)");
    S rest;
    size_t pos = 0;
    for (const Match& q : quoted.find_all(tok)) {
      rest += tok.substr(pos, q.start() - pos);
      pos = q.end();
    }
    rest += tok.substr(pos);
    if (std::all_of(rest.begin(), rest.end(), [](char32_t c) { return c == U' ' || c == U'.' || c == U'…'; }))
      return true;
  }
  if (descriptor.full_match(tok)) return true;
  if (dotted_words.full_match(strip_both(tok, U"*_~`«»\"'“”‘’()[]{}<>.,;:!?"))) return true;
  return attribute.contains(tok);
}

namespace {
bool looks_password_uncached(SV tok) {
  static const Regex plain_word(UR"(\p{L}[\p{L}\p{N}_.-]*(?:[&+]\p{L}[\p{L}\p{N}_.-]*)?)");
  static const Regex hardware_or_clock = ci(
      UR"([0-9a-f]{2}(?:[:-][0-9a-f]{2}){5}|[0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?(?:am|pm)?|[0-9:./-]+\p{L}{0,2})");
  static const Regex path_like(UR"(\A[A-Za-z]:[\\/]|\A~?/\w|\\\w[^\\]*\\)");
  static const Regex versioned(UR"(\w/[0-9]+(?:\.[0-9]+)*)");
  static const Regex mail_host(UR"(@[\p{L}\p{N}-]+\.)");
  static const Regex one_group(UR"(\[[^\]]*\]|<[^>]*>|\([^)]*\)|\{[^}]*\})");
  static const Regex tag(UR"(<[A-Za-z/!][^>]*>)");
  static const Regex plain_number = ci(UR"([$£€¥]?[0-9.,]+[kmb%]?|[0-9.,:/+()%-]+)");
  static const Regex amount(UR"((?:[$£€¥]|\p{L}{3})?[0-9][0-9.,]*[kmbKMB]?(?:/\p{L}{1,8}\.?|%)?[.,;:!?)]*)");
  static const Regex list_commas(UR"(,[0-9]{2}|\),|,\(|,\p{L}+,)");
  static const Regex joined_words(UR"(\p{L}+[&+]\p{L}+|\p{L}\+\+?|\p{L}+[!?]+|\p{L}+:\p{L}+)");
  static const Regex reference_hash(UR"(#[A-Z]{2,}-)");
  static const Regex numbered_label(UR"(\p{L}+(?:#|No\.?)[:.]?)");
  static const Regex wordy(UR"(\p{L}+['’]\p{Ll}{1,2}|\p{L}+\)['’]s|\p{Lu}\p{L}*\$|[0-9]+(?:[.,][0-9]+)?\p{L}?%)");
  static const Regex label_case(UR"(\p{Ll}{3}:\p{Lu})");

  if (tok.size() < 4 || tok.size() > 40) return false;
  // Only a token with a strong symbol can pass; the later tests cost more.
  if (std::none_of(tok.begin(), tok.end(), strong)) return false;
  const SV inner = strip_both(tok, U"*`«»\"'“”‘’_~");
  if (inner != tok && (std::none_of(inner.begin(), inner.end(), strong) || plain_word.full_match(inner))) return false;
  if (U"([{<"sv.find(tok.front()) != SV::npos || tok.find(U'|') != SV::npos || tok.find(U'\t') != SV::npos ||
      tok.find(U"\\t") != SV::npos || tok.find(U"\\n") != SV::npos)
    return false;
  if (hardware_or_clock.full_match(tok)) return false;
  // A file path (C:\Users\..., ~/docs/x) is no secret, whatever its symbols.
  if (path_like.contains(tok)) return false;
  if (versioned.contains(tok)) return false;
  if (std::count(tok.begin(), tok.end(), U':') >= 2 && tok.front() != U':') return false;
  if (tok.find(U"://") != SV::npos || tok.starts_with(U"www.") || mail_host.contains(tok)) return false;
  if (one_group.full_match(tok)) return false;
  if (tag.contains(tok) || (tok.front() == U'&' && tok.back() == U';')) return false;
  if (plain_number.full_match(tok) || amount.full_match(tok)) return false;
  if (list_commas.contains(tok)) return false;
  if (std::all_of(tok.begin(), tok.end(), [](char32_t c) { return !strong(c) || U"()[]{}"sv.find(c) != SV::npos; }))
    return false;
  if (_structured_token(tok)) return false;
  if (count_letters(tok) == 0) return false;
  bool lower = false, upper = false, digit = false, special = false;
  for (char32_t c : tok) {
    if (is_lower(c)) lower = true;
    else if (is_upper(c)) upper = true;
    else if (is_decimal(c)) digit = true;
    else if (!is_letter(c)) special = true;
  }
  if (int(lower) + int(upper) + int(digit) + int(special) < 3) return false;
  const SV core = strip_both(tok, U"()[]{}!?;:");
  if (joined_words.full_match(core)) return false;
  if (!lower && !(tok.size() >= 8 && std::count_if(tok.begin(), tok.end(), strong) >= 2)) return false;
  if (tok.front() == U'#' || BIZ_REF_PREFIX().contains(core) || reference_hash.contains(tok) ||
      numbered_label.full_match(tok))
    return false;
  if (wordy.full_match(tok)) return false;
  return !label_case.contains(tok);
}
}  // namespace

bool _looks_password(SV tok) {
  if (tok.size() < 4 || tok.size() > 40) return false;
  // Asked of every token after a secret's label or in a line of credentials; tables repeat them.
  thread_local WordAnswers<> answers;
  return answers.get(tok, looks_password_uncached);
}

std::vector<Range> _bare_handles(SV text) {
  // A handle holds a digit, an underscore or a dot between two word
  // characters; most runs with a digit are plain numbers, dates and times.
  // A token lies inside one piece of word characters and dots, which opens
  // after no "@", ":", "/", "+", "#", "&", "=", "?" or "-" (the pattern's
  // look-behind), and the handle test wants three letters and a digit,
  // underscore or dot in it: a run without such a piece (an e-mail address's
  // host, "x0@", a date) is left without a pattern call. A piece holding a
  // character beyond ASCII may open anywhere.
  auto handle_run = [](SV run) {
    bool shaped = false;
    for (size_t k = 0; k < run.size() && !shaped; ++k) {
      char32_t c = run[k];
      shaped = (c >= U'0' && c <= U'9') || c == U'_' ||
               (c == U'.' && k > 0 && k + 1 < run.size() && word_char(run[k - 1]) && word_char(run[k + 1]));
    }
    if (!shaped) return false;
    auto piece_char = [](char32_t c) { return c == U'.' || pattern_word_char(c); };
    for (size_t a = 0; a < run.size();) {
      if (!piece_char(run[a])) {
        ++a;
        continue;
      }
      size_t b = a, letters = 0;
      bool marked = false, beyond = false;
      for (; b < run.size() && piece_char(run[b]); ++b) {
        const char32_t c = run[b];
        letters += is_letter(c) ? 1 : 0;
        marked = marked || (c >= U'0' && c <= U'9') || c == U'_' || c == U'.';
        beyond = beyond || c >= 0x80;
      }
      const bool opens = a == 0 || beyond || SV(U"@:/+#&=?-").find(run[a - 1]) == SV::npos;
      if (opens && marked && letters >= 3) return true;
      a = b;
    }
    return false;
  };
  std::vector<Range> out;
  for (const Match& m : run_matches(BARE_TOKEN_RX(), text, handle_run))
    if (_looks_handle(m.str(text), false)) out.emplace_back(m.start(), m.end());
  return out;
}

std::vector<ScanCheck> _secret_scans() { return {{"user label", &USER_LABEL_RX(), user_labels}}; }

void secret_rules(ChunkState& st) {
  const SV text = st.text;
  static const std::unordered_set<S> not_a_user{U"name", U"id", U"is", U"and", U"or", U"the"};
  // Labelled user names.
  for (const Match& m : user_labels(st.words, text)) {
    size_t vs = m.start(2), ve = m.end(2);
    while (ve > vs && text[ve - 1] == U'.') --ve;
    SV value = text.substr(vs, ve - vs);
    S lower = to_lower(value);
    if (value.empty() || tables_seam::NOT_NAMES().count(lower) || not_a_user.count(lower)) continue;
    SV gap = text.substr(m.start(1), vs - m.start(1));
    const bool strong_label = STRONG_USER_LABEL_RX().contains(gap);
    if ((gap.find(U'\n') != SV::npos || gap.find(U'(') != SV::npos) && !strong_label) continue;
    // A label joined to the value by a bare hyphen is one compound word, the
    // name of a page or a file ("profile-005.html", "login-page"): no user name.
    if (m.end(1) < text.size() && text[m.end(1)] == U'-' && vs == m.end(1) + 1) continue;
    // The last segment of a path, then a blank: a web request's page, then
    // its status ("GET /users/18842/profile 200 12ms"), no label of a value.
    const size_t ls = m.start(1);
    if (ls > 0 && (text[ls - 1] == U'/' || text[ls - 1] == U'\\') && gap.find_first_not_of(U" \t", m.end(1) - ls) == SV::npos)
      continue;
    bool shaped = any_digit(value) || value.find_first_of(U"._") != SV::npos || oov(value);
    bool plain_login = strong_label && gap.find_first_of(U":=\n(\"'") != SV::npos && !has_upper(value) &&
                       value.size() >= 4 && !_ordinary_word(value);
    if (shaped || plain_login) st.cands.push_back({vs, ve, std::string(USERNAME), 0.7, 43, ""});
  }
  // A chat mention by display name ("@Priya Raman") names a person: given name, then family name.
  static const Regex mention_family(
      UR"([ \t]+\p{Lu}(?:['’]\p{Lu}\p{Ll}+|\p{Ll}+(?:\p{Lu}\p{Ll}+)?(?:['’-]\p{Lu}?\p{Ll}+)?)(?![\w@]))");
  for (const Match& m : find_all_at(HANDLE_RX(), text, char_places(text, U"@"))) {
    SV body = text.substr(m.start() + 1, m.end() - m.start() - 1);
    Match fam;
    if (all_letters(body) && is_upper(body[0]) && !has_upper(body.substr(1)) &&
        mention_family.match_at(text, m.end(), &fam)) {
      const S lb = lower_word(body), lw = lower_word(trim(fam.str(text)));
      const bool given = is_given(lb) || (is_family(lw) && !tables_seam::english().count(lb) &&
                                          !tables_seam::NOT_NAMES().count(lb));
      // A common family name that is also a word ("@Lauren White") counts
      // after a listed given name, unless it is a word of grammar ("@Kate
      // Can"), though alone it would name no one.
      const std::optional<int> rank = census_rank_of(lw);
      constexpr int MOST_COMMON_FAMILY_RANK = 400;  // "White", "King"; not "Good", "Monday"
      const bool common_family = is_given(lb) && rank && *rank < MOST_COMMON_FAMILY_RANK &&
                                 !lang_seam::stop_words().count(lw);
      if (given && (common_family || (!tables_seam::NOT_NAMES().count(lw) &&
                                       (is_family(lw) || !tables_seam::english().count(lw))))) {
        st.cands.push_back({m.start() + 1, fam.end(), std::string(PERSON), 0.85, 60, ""});
        continue;
      }
    }
    st.cands.push_back({m.start(), m.end(), std::string(USERNAME), 0.7, 43, ""});
  }
  for (const UrlCredentials& c : st.credentials)
    st.cands.push_back({c.password.first, c.password.second, std::string(PASSWORD), 0.7, 47, ""});
  for (auto [s, e] : _home_dir_logins(text)) {
    bool mailbox = AT_LESS_MAILBOX_RX().full_match(text.substr(s, e - s));
    st.cands.push_back({s, e, std::string(mailbox ? EMAIL : USERNAME), 0.8, 86, ""});
  }
  for (auto [s, e] : _affix_given_names(text)) st.cands.push_back({s, e, std::string(PERSON), 0.6, 60, ""});
  for (auto [s, e] : _bare_handles(text)) st.cands.push_back({s, e, std::string(USERNAME), 0.5, 41, ""});

  // Labelled passwords.
  for (const Match& m : st.pwd_labels ? *st.pwd_labels : PWD_LABEL_RX().find_all(text)) {
    if (!m.matched(1)) continue;
    SV value = m.str(text, 1);
    S lower = to_lower(value);
    if (tables_seam::NOT_NAMES().count(lower) || PASSWORD_STOP_WORDS().count(lower)) continue;
    if (count_letters(value) == value.size() && !oov(value)) continue;
    if (value.back() == U':' || value.front() == U'#') continue;
    if (BIZ_REF_PREFIX().contains(value.substr(std::min(value.find_first_not_of(U'#'), value.size())))) continue;
    st.cands.push_back({m.start(1), m.end(1), std::string(PASSWORD), 0.7, 47, ""});
  }
  // A password holds a strong symbol and a letter.
  auto secret_run = [](SV run) {
    return run.size() >= 4 && std::any_of(run.begin(), run.end(), strong) &&
           std::any_of(run.begin(), run.end(), [](char32_t c) { return is_letter(c); });
  };
  for (const Match& m : run_matches(TOKEN_RX(), text, secret_run))
    if (_looks_password(m.str(text)))
      st.cands.push_back({m.start(), m.end(), std::string(PASSWORD), 0.45, 39, ""});
}

}  // namespace tw::detail
