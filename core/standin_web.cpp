// Web addresses and passwords. A personal web address changes only the part
// that names the person (a handle in its path, query or fragment, else the
// main label of a personal domain), rewritten by the same local-part rule as
// an e-mail address so that it agrees with the person's name elsewhere. A
// password keeps its length, its white space and the class of every
// character, and shares no long run with the password it replaces.
#include <algorithm>
#include <set>

#include <sodium.h>

#include "core/case_style.h"
#include "core/name_split.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/name_context.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

using Set = std::set<std::u32string, std::less<>>;

// Path segments that _t_url leaves alone unless they start with "@" or "~". Unlike url_generic(),
// this set is not consulted by _namey, so a word listed only here can still count as a name in a
// query value or fragment.
const Set& url_keep() {
  static const Set s = {
      U"about", U"aspx", U"author", U"authors", U"bio", U"blog", U"c", U"channel", U"company", U"contact", U"cv",
      U"details", U"en", U"en-gb", U"en-us", U"feed", U"followers", U"following", U"gb", U"home", U"htm", U"html",
      U"id", U"in", U"index", U"info", U"m", U"member", U"members", U"p", U"page", U"pages", U"people", U"person",
      U"photo", U"photos", U"php", U"portfolio", U"post", U"posts", U"profile", U"profiles", U"pub", U"public", U"r",
      U"repos", U"repositories", U"resume", U"s", U"settings", U"share", U"sharer", U"staff", U"stars", U"status",
      U"team", U"timeline", U"u", U"uk", U"us", U"user", U"users", U"video", U"videos", U"view", U"watch", U"wiki",
      U"www", U"x"};
  return s;
}

// Consulted in two places: _t_url keeps a path segment found here, and _namey refuses a lone word
// found here and counts it as weak evidence among several. Entries must be in casefolded form,
// since both callers fold before the lookup.
const Set& url_generic() {
  static const Set s = {
      U"about", U"account", U"accounts", U"admin", U"api", U"archive", U"assets", U"badge", U"badges", U"blob",
      U"blog", U"calendar", U"careers", U"cart", U"categories", U"category", U"channel", U"channels", U"checkout",
      U"clips", U"commit", U"commits", U"communities", U"community", U"contact", U"content", U"cookies",
      U"dashboard", U"data", U"default", U"doc", U"docs", U"document", U"documents", U"download", U"downloads",
      U"drafts", U"drive", U"edit", U"embed", U"event", U"events", U"explore", U"feed", U"file", U"files", U"folder",
      U"folders", U"forms", U"friends", U"gist", U"gists", U"group", U"groups", U"hashtag", U"help", U"highlights",
      U"home", U"hr", U"image", U"images", U"img", U"imgs", U"inbox", U"index", U"intranet", U"issues", U"jobs",
      U"legal", U"libraries", U"library", U"likes", U"list", U"lists", U"live", U"login", U"logout", U"mail",
      U"main", U"marketplace", U"media", U"messages", U"new", U"news", U"notifications", U"old", U"org", U"orgs",
      U"page", U"pages", U"personal", U"photo", U"photos", U"pics", U"pictures", U"playlist", U"playlists",
      U"portal", U"post", U"posts", U"press", U"privacy", U"product", U"products", U"project", U"projects",
      U"public", U"pull", U"pulls", U"reel", U"reels", U"register", U"releases", U"report", U"reports", U"rss",
      U"saved", U"search", U"sent", U"settings", U"share", U"shared", U"shop", U"shorts", U"signin", U"signup",
      U"site", U"sitemap", U"sites", U"static", U"status", U"store", U"stories", U"support", U"tag", U"tags",
      U"team", U"teams", U"terms", U"topics", U"tree", U"upload", U"uploads", U"view", U"watch", U"wiki"};
  return s;
}

// Name words that are everyday words too. Alone they prove nothing to _namey, and in a longer stem
// they only support a stronger word: "mark-hill" has no strong run, so it is not taken for a name.
const Set& url_namewords() {
  static const Set s = {U"april", U"art", U"august", U"autumn", U"baker", U"bell", U"bill", U"black", U"brown",
                        U"carter", U"case", U"chase", U"cook", U"cooper", U"dean", U"faith", U"fall", U"fisher",
                        U"ford", U"grace", U"gray", U"green", U"grey", U"hall", U"hill", U"hope", U"hunter", U"joy",
                        U"june", U"king", U"lane", U"law", U"love", U"mark", U"mason", U"may", U"miller", U"park",
                        U"parker", U"porter", U"price", U"rich", U"rider", U"rose", U"sharp", U"smith", U"spring",
                        U"summer", U"taylor", U"turner", U"walker", U"white", U"will", U"winter", U"wood",
                        U"wright", U"young"};
  return s;
}

// A path segment that follows one of these is taken for a handle whatever it looks like, unless
// url_keep() or url_generic() lists it. In "/in/jsmith" the word "in" stays, as url_keep() has it,
// and makes "jsmith" a handle.
const Set& profile_keys() {
  static const Set s = {U"@", U"agent", U"agents", U"author", U"authors", U"bio", U"bios", U"by", U"contributor",
                        U"contributors", U"directory", U"doctor", U"doctors", U"employee", U"employees", U"faculty",
                        U"in", U"lawyer", U"lawyers", U"member", U"members", U"people", U"person", U"profile",
                        U"profiles", U"provider", U"providers", U"pub", U"staff", U"student", U"students",
                        U"therapist", U"therapists", U"u", U"user", U"users", U"~"};
  return s;
}

// Parameter names whose value is rewritten even when _namey sees no name in it. A value with "@"
// or "%40" has gone to _t_email before this test, so "email" and "to" matter here for values
// without an address.
const Set& query_keys() {
  static const Set s = {U"author", U"contact", U"email", U"employee", U"first", U"firstname", U"full_name",
                        U"fullname", U"handle", U"last", U"lastname", U"login", U"mail", U"member", U"name",
                        U"person", U"profile", U"recipient", U"to", U"u", U"uid", U"uname", U"user", U"user_id",
                        U"user_name", U"userid", U"username"};
  return s;
}

// Hosts where the first path segment is a person's handle: social networks
// and microblogs, a messenger's link host, photo, video, music and streaming
// sites, code hosts and developer sites, blogs and newsletters, portfolios,
// job sites for start-ups, link pages, an avatar service, payment and
// membership pages, scheduling, product launches, fitness, book and film diaries.
const Set& social_hosts() {
  static const Set s = {
      U"facebook.com",   U"instagram.com",  U"twitter.com",     U"x.com",          U"threads.net",
      U"tiktok.com",     U"t.me",           U"flickr.com",      U"500px.com",      U"youtube.com",
      U"vimeo.com",      U"twitch.tv",      U"soundcloud.com",  U"bandcamp.com",   U"mixcloud.com",
      U"github.com",     U"gitlab.com",     U"bitbucket.org",   U"npmjs.com",      U"stackoverflow.com",
      U"kaggle.com",     U"huggingface.co", U"codepen.io",      U"replit.com",     U"keybase.io",
      U"medium.com",     U"substack.com",   U"tumblr.com",      U"dribbble.com",   U"behance.net",
      U"angel.co",       U"wellfound.com",  U"linktr.ee",       U"about.me",       U"gravatar.com",
      U"paypal.me",      U"ko-fi.com",      U"buymeacoffee.com", U"patreon.com",   U"calendly.com",
      U"producthunt.com", U"strava.com",    U"goodreads.com",   U"letterboxd.com", U"pinterest.com",
      U"reddit.com"};
  return s;
}

constexpr std::u32string_view PW_SYMBOLS = U"!@#$%^&*-_=+?.";

// Group 1 is the stem and group 2 the extension with its dot. The whole text must match and group
// 2 holds a single dot, so just the last extension comes off: "cv.tar.gz" gives "cv.tar" and
// ".gz". A bare ".pdf" does not match, since the stem needs a character.
const Regex& file_ext() {
  static const Regex rx(
      U"(?i)(.+)(\\.(?:jpg|jpeg|png|gif|webp|svg|bmp|tif|tiff|heic|ico|pdf|doc|docx|xls|xlsx|ppt|pptx|odt|ods|odp|"
      U"rtf|txt|csv|tsv|json|xml|yml|yaml|htm|html|php|asp|aspx|jsp|cgi|md|zip|gz|tar|7z|rar|mp3|mp4|mov|avi|wav|"
      U"m4a|vcf|ics|eml|msg|key|pages|numbers))");
  return rx;
}
// Groups 1 to 6 are leading space, scheme with its colon, "//", host with any user part and port,
// the rest from the first "/", "?" or "#", and trailing space. White space inside the address
// makes the match fail, and _t_url then falls back to _shape.
const Regex& url_shape() {
  static const Regex rx(U"(\\s*)(?:([A-Za-z][A-Za-z0-9_+.-]*:))?(//)?([^/?#\\s]*)([^\\s]*)(\\s*)");
  return rx;
}

// Both parts joined give the input back. A non-empty input always has a non-empty stem, which lets
// _t_url read stem[0] unchecked.
std::pair<std::u32string, std::u32string> split_ext(std::u32string_view s) {
  Match m;
  if (file_ext().full_match(s, &m)) return {std::u32string(m.str(s, 1)), std::u32string(m.str(s, 2))};
  return {std::u32string(s), U""};
}

// Keeps empty parts, so n separators give n + 1 parts and join() with the same separator restores
// the text: "/in/jo" gives "", "in" and "jo".
std::vector<std::u32string> split_on(std::u32string_view s, char32_t sep) {
  std::vector<std::u32string> out(1);
  for (char32_t c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::u32string join(const std::vector<std::u32string>& parts, char32_t sep) {
  std::u32string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would match everywhere and the
// loop would not end.
std::u32string replace_all(std::u32string s, std::u32string_view from, std::u32string_view to) {
  for (size_t at = s.find(from); at != std::u32string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// Decides whether a piece of an address reads like a person's name. It cuts the text into letter
// runs, drops runs of one character and asks the lexicon: a lone run must convince by itself,
// while several runs may support each other.
bool Pseudonymizer::_namey(std::u32string_view stem) {
  const auto& lex = detail::_lex();
  std::vector<std::u32string> runs;
  std::u32string cur;
  for (char32_t c : stem) {
    // Digits and underscores end a run just as punctuation does, so "john_smith42" gives "john"
    // and "smith".
    if (is_word_char(c) && !is_digit(c) && c != U'_') cur += c;
    else if (!cur.empty()) runs.push_back(std::exchange(cur, U""));
  }
  if (!cur.empty()) runs.push_back(cur);
  std::vector<std::u32string> longs;
  for (auto& r : runs)
    if (r.size() >= 2) longs.push_back(casefold(r));
  // Two-letter runs count further down but cannot carry a name without a longer one: "al-jo" stops
  // here, while "al-jones" goes on.
  if (longs.empty() || std::none_of(longs.begin(), longs.end(), [](const auto& r) { return r.size() >= 3; }))
    return false;
  auto company = [&](const std::u32string& r) { return lex.company_words.count(r) > 0; };
  auto street = [&](const std::u32string& r) { return name_context::STREET_SUFFIXES->count(to_utf8(r)) > 0; };
  auto url_word = [&](const std::u32string& r) { return url_generic().count(r) || url_namewords().count(r); };
  // A lone run that is also a URL word, a company word or a street suffix is refused even if the
  // lexicon knows it.
  if (longs.size() == 1) {
    const std::u32string& r = longs[0];
    if (url_word(r) || company(r) || street(r)) return false;
    return lex.known(r) || detail::_segment(r).has_value();
  }
  size_t strong = 0, weak = 0;
  for (const auto& r : longs)
    if (lex.known(r) && !company(r) && !street(r)) (url_word(r) ? weak : strong) += 1;
  // Two runs need one hit, three need two, and from four on each run must hit. Company words and
  // street suffixes add no hit but still raise the need. If "john" is a strong hit, "john-smith"
  // passes whether or not "smith" counts.
  const size_t need = longs.size() <= 3 ? longs.size() - 1 : longs.size();
  return strong >= 1 && strong + weak >= need;
}

// Rewrites the handle inside a segment and leaves leading marks and file extension in place:
// "@jsmith.html" sends only "jsmith" to _local. It sets changed but never clears it, so _t_url can
// pass one flag through many calls.
std::u32string Pseudonymizer::_map_stem(std::u32string_view segment, bool& changed) {
  auto [stem, ext] = split_ext(segment);
  size_t p = 0;
  while (p < stem.size() && (stem[p] == U'@' || stem[p] == U'~' || stem[p] == U'+' || stem[p] == U'!')) ++p;
  const std::u32string rest = stem.substr(p);
  if (std::none_of(rest.begin(), rest.end(), [](char32_t c) { return is_letter(c) || is_numeric(c); }))
    return std::u32string(segment);
  // Set even if _local should return the same text: the flag says that a personal part was found,
  // which keeps _t_url from rewriting the host as well.
  changed = true;
  return stem.substr(0, p) + _local(rest) + ext;
}

std::u32string Pseudonymizer::_t_url(const std::u32string& value) {
  Match m;
  if (!url_shape().full_match(value, &m)) return _shape(value, tags::URL_SHAPE);
  const std::u32string lead(m.str(value, 1)), scheme(m.str(value, 2)), slashes(m.str(value, 3)),
      trail(m.str(value, 6));
  std::u32string host(m.str(value, 4)), rest(m.str(value, 5));
  if (casefold(scheme) == U"mailto:") return lead + scheme + _t_email(host + rest) + trail;
  // With no scheme and no dot before the first "/", "?" or "#", the value is treated as a bare
  // handle and goes through _local whole.
  if (scheme.empty() && host.find(U'.') == std::u32string::npos) return lead + slashes + _local(host + rest) + trail;
  std::u32string hk = casefold(host);
  hk = hk.substr(0, hk.find(U':'));
  // At most one prefix is cut, and only from hk, the copy used for the social_hosts() lookup; the
  // host that is written out keeps it.
  for (std::u32string_view pre : {U"www.", U"m.", U"mobile.", U"uk.", U"us.", U"en."})
    if (hk.starts_with(pre)) {
      hk = hk.substr(pre.size());
      break;
    }
  if (size_t at = host.rfind(U'@'); at != std::u32string::npos) host = _local(host.substr(0, at)) + host.substr(at);

  // The first "?" or "#" ends the path. If "#" comes first, a later "?" belongs to the fragment
  // and the query stays empty. Query and fragment keep their leading mark, which the code below
  // skips with substr(1).
  const size_t q = rest.find_first_of(U"?#");
  std::u32string path = rest.substr(0, q), query, fragment;
  if (q != std::u32string::npos) {
    const std::u32string after = rest.substr(q);
    const size_t hash = after.find(U'#');
    query = after.substr(0, hash);
    if (hash != std::u32string::npos) fragment = after.substr(hash);
  }
  bool changed = false;
  std::vector<std::u32string> segs = split_on(path, U'/');
  std::u32string prev;
  bool first = true;
  for (auto& seg : segs) {
    // Skipped before prev and first are touched, so the empty part ahead of the leading "/" does
    // not use up the first place that counts on social hosts.
    if (seg.empty()) continue;
    const std::u32string stem = split_ext(seg).first;
    const std::u32string fs = casefold(stem);
    // A mark with something after it makes a handle by itself and outranks the keep lists.
    bool handle = (stem[0] == U'@' || stem[0] == U'~') && stem.size() > 1;
    if (!handle && !url_keep().count(fs) && !url_generic().count(fs))
      handle = (!prev.empty() && profile_keys().count(prev)) || (first && social_hosts().count(hk)) || _namey(stem);
    prev = casefold(seg);
    first = false;
    if (handle) seg = _map_stem(seg, changed);
  }
  path = join(segs, U'/');
  if (!query.empty()) {
    std::vector<std::u32string> items = split_on(std::u32string_view(query).substr(1), U'&');
    for (auto& item : items) {
      const size_t eq = item.find(U'=');
      if (eq == std::u32string::npos || eq + 1 == item.size()) continue;
      const std::u32string name = item.substr(0, eq), val = item.substr(eq + 1);
      if (val.find(U"%40") != std::u32string::npos) {
        // _t_email gets a plain "@" to work on, and the result is encoded again so that the query
        // keeps its form.
        item = name + U"=" + replace_all(_t_email(replace_all(val, U"%40", U"@")), U"@", U"%40");
        changed = true;
      } else if (val.find(U'@') != std::u32string::npos) {
        item = name + U"=" + _t_email(val);
        changed = true;
      } else if (query_keys().count(casefold(name)) || _namey(val)) {
        item = name + U"=" + _map_stem(val, changed);
      }
    }
    query = U"?" + join(items, U'&');
  }
  if (fragment.size() > 1 && _namey(std::u32string_view(fragment).substr(1)))
    fragment = U"#" + _map_stem(std::u32string_view(fragment).substr(1), changed);
  rest = path + query + fragment;
  if (!changed) {
    std::vector<std::u32string> labels = split_on(host, U'.');
    const size_t main = labels.size() > 2 && casefold(labels[0]) == U"www" ? 1 : 0;
    if (labels.size() >= 2 && !labels[main].empty()) {
      labels[main] = to_lower(_local(labels[main]));
      host = join(labels, U'.');
    } else if (!rest.empty()) {
      // The run of characters other than "/", "?" and "#" right after the last "/".
      const size_t slash = rest.rfind(U'/');
      // In "/files/a7?x=1" start is 7 and stop becomes 9, so just "a7" is mapped.
      const size_t start = slash == std::u32string::npos ? 0 : slash + 1;
      size_t stop = start;
      while (stop < rest.size() && rest[stop] != U'/' && rest[stop] != U'?' && rest[stop] != U'#') ++stop;
      if (stop > start) rest = rest.substr(0, start) + _map_stem(rest.substr(start, stop - start), changed) + rest.substr(stop);
    }
  }
  return lead + scheme + slashes + host + rest + trail;
}

std::u32string Pseudonymizer::_t_password(const std::u32string& value) {
  const size_t n = value.size();
  auto cls = [](char32_t c) { return is_digit(c) ? 0 : is_upper(c) ? 1 : is_lower(c) ? 2 : 3; };
  std::set<int> classes;
  for (char32_t c : value) classes.insert(cls(c));
  std::u32string out, last_differing;
  for (int j = 0; j < 12; ++j) {
    const u128 h = _h({tags::PASSWORD, value, 0, j});
    unsigned char seed[16];
    // Most significant byte first, so the seed does not depend on the machine's byte order.
    for (int k = 0; k < 16; ++k) seed[k] = static_cast<unsigned char>(h >> (8 * (15 - k)));
    std::vector<unsigned char> stream(64);
    crypto_generichash(stream.data(), 64, seed, 16, _sk.data(), _sk.size());
    // One block covers 64 characters. Longer passwords get further blocks, each hashed from the
    // last 16 bytes so far, until stream[i] exists for each character: 100 characters need 128
    // bytes.
    while (stream.size() < n) {
      unsigned char next[64];
      crypto_generichash(next, 64, stream.data() + stream.size() - 16, 16, _sk.data(), _sk.size());
      stream.insert(stream.end(), next, next + 64);
    }
    out.assign(n, U' ');
    for (size_t i = 0; i < n; ++i) {
      const char32_t c = value[i];
      // The byte picks within the class of c: 37 gives "7" for a digit, "L" for an upper-case
      // letter, "l" for a lower-case one and "_" for a symbol.
      const unsigned b = stream[i];
      if (is_digit(c)) out[i] = U'0' + b % 10;
      else if (is_upper(c)) out[i] = U'A' + b % 26;
      else if (is_lower(c)) out[i] = U'a' + b % 26;
      else if (is_space(c)) out[i] = c;
      else out[i] = PW_SYMBOLS[b % PW_SYMBOLS.size()];
    }
    std::set<int> got;
    for (char32_t c : out) got.insert(cls(c));
    if (out != value) last_differing = out;
    // The limit on a common run is five or, for shorter values, the whole length: eight characters
    // may share four in a row, three may share two. Above 64 characters the run test is skipped.
    if (out != value && got == classes && (n > 64 || detail::_lcs_len(out, value) < std::min<size_t>(5, n))) return out;
  }
  // No try was accepted (a long run of spaces always stays common): any try
  // that differs still hides the password; failing that, a same-shape scramble.
  if (!last_differing.empty()) return last_differing;
  // Reached when no try differed, as with an empty value or one of white space alone.
  return _shape(value, tags::PASSWORD);
}

}  // namespace tw
