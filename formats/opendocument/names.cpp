// Identifiers, style names, sheet references and view settings of
// OpenDocument parts.
#include "formats/opendocument/names.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "formats/office/xml.h"
#include "formats/opendocument/tree.h"
#include "formats/text/mail_transfer.h"

namespace tw::odf {
namespace {

using Renames = std::map<std::u32string, std::u32string>;

// Attributes whose values can mention a declared name inside a longer expression. identifiers runs
// rename_idents over them once the declarations of the part are done.
const std::unordered_set<std::string>& id_use_attrs() {
  static const std::unordered_set<std::string> s = {"table:formula",   "text:formula",   "table:condition",
                                                    "table:expression", "text:condition",
                                                    "table:condition-source-range-address"};
  return s;
}

bool word(char32_t c) { return is_word_char(c); }

// Begins like a document address: a scheme or drive letter and a colon, a
// slash, or two backslashes.
bool address_like(std::u32string_view s) {
  if (s.starts_with(U"/") || s.starts_with(U"\\\\")) return true;
  if (s.empty() || !is_letter(s[0]) || s[0] > 0x7F) return false;
  size_t i = 1;
  while (i < s.size() && s[i] < 0x80 && (is_letter(s[i]) || is_digit(s[i]) || s[i] == U'+' || s[i] == U'.' || s[i] == U'-'))
    ++i;
  return i < s.size() && s[i] == U':';
}

// A quoted part of a formula starting at `at`: its end (past the closing
// quote, or the end of the text), its content and whether it closed.
struct Quoted {
  size_t end;
  std::u32string content;
  bool closed;
};
// f[at] must be the opening quote. A quote written twice inside counts as one character of the
// content and does not close it: for "a""b"+1 read from 0, content is a"b, end is 6 and closed is
// true. end is a position in f, so callers can copy or skip the raw text.
Quoted quoted(std::u32string_view f, size_t at) {
  char32_t q = f[at];
  std::u32string content;
  size_t i = at + 1;
  while (i < f.size()) {
    if (f[i] == q) {
      if (i + 1 < f.size() && f[i + 1] == q) {
        content += q;
        i += 2;
        continue;
      }
      return {i + 1, content, true};
    }
    content += f[i++];
  }
  return {f.size(), content, false};
}

// Undoes the collapsing done in quoted. Text put back between quotes has to pass through here, or
// a quote inside it would end the literal early.
std::u32string doubled(std::u32string_view s, char32_t q) {
  std::u32string out;
  for (char32_t c : s) {
    out += c;
    if (c == q) out += q;
  }
  return out;
}

bool ident_shaped(std::u32string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char32_t c) { return word(c) || c == U'.'; });
}

std::u32string replace_all(std::u32string s, std::u32string_view from, std::u32string_view to) {
  // An empty search text would be found again at each step and the loop would not end.
  if (from.empty()) return s;
  // The search goes on behind the inserted text, so a replacement that contains the old text (a to
  // aa) is not replaced again.
  for (size_t at = s.find(from); at != std::u32string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Old names, longest first.
std::vector<const std::pair<const std::u32string, std::u32string>*> longest_first(const Renames& ren) {
  // The pointers lead into ren, so the map must outlive the result and stay unedited meanwhile.
  // Names of equal length keep the map's order, which makes the sequence repeatable.
  std::vector<const std::pair<const std::u32string, std::u32string>*> out;
  for (const auto& e : ren) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
  return out;
}

// One to four ASCII letters, then digits or nothing: P1, ce12 and Bold pass, Table1 fails with its
// five letters. style_names does not consider names of this shape.
bool automatic_style(std::u32string_view n) {
  size_t i = 0;
  while (i < n.size() && i < 5 && n[i] < 0x80 && is_letter(n[i])) ++i;
  if (i == 0 || i > 4) return false;
  while (i < n.size() && n[i] >= U'0' && n[i] <= U'9') ++i;
  return i == n.size();
}

// Runs of letters after a blank is put between a lower-case letter and a
// following capital.
std::vector<std::u32string> letter_runs(std::u32string_view s) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    // A step from lower case to a capital splits, so JanNovak gives Jan and Novak, while ABc stays
    // one run. Digits, blanks and signs end a run and are dropped.
    bool split = i > 0 && is_lower(s[i - 1]) && is_upper(s[i]);
    if (!is_letter(s[i]) || split) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    }
    if (is_letter(s[i])) cur += s[i];
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Style names store a blank as "_20_": the name is read with its blanks and
// written back encoded.
std::u32string redact_style(legacy::Context& ctx, std::u32string_view name) {
  std::u32string plain = replace_all(std::u32string(name), U"_20_", U" ");
  std::u32string fresh = ctx.redact_slug(plain);
  // A display name with real blanks has no code in it and must keep its blanks. For Jan_20_Novak
  // the slug is taken of Jan Novak, and blanks in the result are encoded again.
  if (plain == name) return fresh;
  return replace_all(fresh, U" ", U"_20_");
}

// A trial plan of a style name that leaves no trace in the context.
bool probe_person(legacy::Context& ctx, std::u32string_view name, const std::vector<std::u32string>& runs) {
  // The state is put back on both ways out, the exception included; otherwise a mere trial could
  // influence later redaction.
  auto saved = ctx.snapshot();
  std::u32string plain = replace_all(std::u32string(name), U"_20_", U" ");
  legacy::Plan plan;
  try {
    plan = ctx.plan_slug(plain);
  } catch (...) {
    ctx.restore(std::move(saved));
    throw;
  }
  ctx.restore(std::move(saved));
  for (const auto& it : plan) {
    if (it.etype != "PERSON") continue;
    // start and end count characters of plain, so the cut is made there and not in name. A person
    // of one word is not enough, since ordinary style names can look like a surname.
    if (letter_runs(std::u32string_view(plain).substr(it.start, it.end - it.start)).size() >= 2) return true;
  }
  (void)runs;
  return false;
}

// A renamed sheet gets its new name, a sheet seen but not renamed stays, and an unknown name is
// redacted as a word. Redacting a seen sheet afresh could give a name that its table does not
// bear.
std::u32string sheet_name(PartEdit& part, const std::u32string& v) {
  auto r = part.st.sheet_renames.find(v);
  if (r != part.st.sheet_renames.end()) return r->second;
  if (part.st.sheet_seen.count(v)) return v;
  return part.ctx.redact_word(v);
}

// Attribute edits in these passes go through here. Equal text leaves the changed flag alone, which
// lets a part without findings be returned as its input bytes.
void write(PartEdit& part, xmlAttr* a, const std::u32string& old, const std::u32string& fresh) {
  if (fresh == old) return;
  set_value(a, fresh);
  part.changed = true;
}

}  // namespace

// style_names skips these attributes when it renames uses of a style, because identifiers has
// redacted them by then. table:name on a table:table is a sheet name, and identifiers leaves it
// alone.
const std::unordered_set<std::string>& id_attrs() {
  static const std::unordered_set<std::string> s = {
      "text:name",       "text:ref-name",      "text:index-name",   "text:table-name",
      "text:database-name", "text:connection-name", "table:name",    "table:content-validation-name",
      "table:database-name", "table:database-table-name", "table:query-name", "form:name",
      "office:name",     "presentation:name",  "meta:name"};
  return s;
}

const std::unordered_set<std::string>& formula_attrs() {
  static const std::unordered_set<std::string> s = {"table:formula", "text:formula", "table:condition",
                                                    "table:expression", "draw:formula"};
  return s;
}

std::u32string formula_literals(std::u32string_view f, const LiteralFn& fn) {
  std::u32string out;
  size_t i = 0;
  while (i < f.size()) {
    char32_t c = f[i];
    if (c != U'"' && c != U'\'') {
      out += c;
      ++i;
      continue;
    }
    Quoted q = quoted(f, i);
    // In IF(A1="Jan";'Plan A'.B2) the text Jan goes to fn, while Plan A is a sheet name and is
    // copied; rename_refs deals with those.
    bool read = c == U'"' || address_like(q.content);
    std::u32string fresh = read ? fn(q.content) : q.content;
    // Unchanged literals are copied from the source, so their spelling survives to the character.
    // A changed one gets its inner quotes doubled again, and a closing quote if it had one.
    if (fresh == q.content) {
      out.append(f.substr(i, q.end - i));
    } else {
      out += c;
      out += doubled(fresh, c);
      if (q.closed) out += c;
    }
    i = q.end;
  }
  return out;
}

std::u32string rename_idents(std::u32string_view f, const Renames& ren) {
  std::vector<const std::pair<const std::u32string, std::u32string>*> names;
  for (auto* e : longest_first(ren))
    if (ident_shaped(e->first)) names.push_back(e);
  if (names.empty()) return std::u32string(f);
  std::u32string out;
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] == U'"' || f[i] == U'\'') {
      size_t end = quoted(f, i).end;
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    bool done = false;
    char32_t before = i > 0 ? f[i - 1] : U' ';
    // The match has to begin a name: behind a word character it would be the tail of a longer one,
    // and behind a dot, dollar or quote it is part of a reference.
    if (!(word(before) || before == U'.' || before == U'$' || before == U'\'')) {
      for (auto* e : names) {
        const std::u32string& n = e->first;
        if (f.substr(i, n.size()) != n) continue;
        char32_t after = i + n.size() < f.size() ? f[i + n.size()] : U' ';
        if (word(after) || after == U'.' || after == U'(') continue;
        out += e->second;
        // The scan reads f and moves past the old name, so inserted text is not looked at again:
        // with a to b and b to c, an a becomes b and not c.
        i += n.size();
        done = true;
        break;
      }
    }
    if (!done) out += f[i++];
  }
  return out;
}

std::u32string rename_refs(std::u32string_view v, const Renames& ren) {
  std::u32string s(v);
  for (auto* e : longest_first(ren)) {
    const std::u32string& old = e->first;
    const std::u32string& neu = e->second;
    // Both quotes belong to the search text, so a name that merely begins a longer sheet name is
    // not touched. Inner quotes are doubled on both sides, as references store them.
    s = replace_all(s, U"'" + doubled(old, U'\'') + U"'", U"'" + doubled(neu, U'\'') + U"'");
    s = replace_all(s, U"<" + old + U".", U"<" + neu + U".");
    if (!std::all_of(old.begin(), old.end(), word)) continue;
    bool plain = std::all_of(neu.begin(), neu.end(), word);
    // A new name with a blank or sign needs quotes even where the old one had none: with Jan
    // renamed to Person 1, $Jan.A1 becomes $'Person 1'.A1.
    std::u32string put = plain ? neu : U"'" + doubled(neu, U'\'') + U"'";
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
      // at steps over a leading dollar, which is then copied in front of the new name, and before
      // is the character ahead of that dollar. With a dollar at the very end, at equals the length
      // of s, which compare accepts.
      size_t at = i;
      if (s[at] == U'$') ++at;
      char32_t before = i > 0 ? s[i - 1] : U' ';
      bool fits = s.compare(at, old.size(), old) == 0 && at + old.size() < s.size() && s[at + old.size()] == U'.' &&
                  !word(before) && before != U'\'';
      if (!fits) {
        out += s[i++];
        continue;
      }
      out.append(s, i, at - i);
      out += put;
      i = at + old.size();
    }
    s = std::move(out);
  }
  return s;
}

std::u32string b64_text(std::u32string_view v) {
  std::string compact;
  for (char32_t c : v)
    if (!is_space(c) && c < 0x80) compact += static_cast<char>(c);
  std::string bytes = base64_decode_lenient(compact);
  if (bytes.empty()) return U"";
  std::u32string latin;
  for (unsigned char b : bytes) latin += static_cast<char32_t>(b);
  std::u32string utf16;
  // Pairs are read low byte first: 4A 00 61 00 gives Ja, where the Latin-1 reading has a NUL
  // behind each letter and a search would miss it. Surrogate halves are dropped and an odd last
  // byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    utf16 += u;
  }
  // The line break keeps a match from spanning the two readings. Callers have to lower-case the
  // text they look for as well.
  return to_lower(latin + U"\n" + utf16);
}

// Redacts declarations, local links and page lists first, then styles, then the uses in formulas
// and conditions. ident_names gathers original names over parts and passes, so the real pass also
// renames a use whose declaration stands in a later part. redact_slug must give a name the same
// answer at its declaration and at its use.
void identifiers(PartEdit& part) {
  walk(part.root, [&](xmlNode* el) {
    bool table = is(el, "table:table");
    for (xmlAttr* a = el->properties; a; a = a->next) {
      std::string q = qname(a);
      std::u32string v = attr_value(a);
      if (id_attrs().count(q)) {
        if ((table && q == "table:name") || is_blank(v)) continue;
        part.st.ident_names.insert(v);
        write(part, a, v, part.ctx.redact_slug(v));
      } else if (q == "xlink:href" && v.size() > 1 && v[0] == U'#') {
        std::u32string target = v.substr(1);
        // The last dot parts sheet from cell, so a sheet name may hold dots itself. With Jan
        // renamed to P1, #Jan.A1 becomes #P1.A1; a target that does not begin with a renamed sheet
        // is redacted whole.
        size_t dot = target.rfind(U'.');
        auto sheet = dot == std::u32string::npos ? part.st.sheet_renames.end()
                                                 : part.st.sheet_renames.find(target.substr(0, dot));
        if (sheet != part.st.sheet_renames.end()) write(part, a, v, U"#" + sheet->second + target.substr(dot));
        else write(part, a, v, U"#" + part.ctx.redact_slug(target));
      } else if (q == "presentation:pages" && !is_blank(v)) {
        // Page names are redacted one by one. Commas and blank entries are put back as they were,
        // so a,,b still has three entries.
        std::u32string out;
        size_t at = 0;
        while (true) {
          size_t comma = v.find(U',', at);
          std::u32string page = v.substr(at, comma == std::u32string::npos ? std::u32string::npos : comma - at);
          out += is_blank(page) ? page : part.ctx.redact_word(page);
          if (comma == std::u32string::npos) break;
          out += U',';
          at = comma + 1;
        }
        write(part, a, v, out);
      }
    }
    return true;
  });
  style_names(part);
  if (part.st.ident_names.empty()) return;
  Renames ren;
  for (const auto& n : part.st.ident_names) {
    std::u32string fresh = part.ctx.redact_slug(n);
    if (fresh != n) ren[n] = fresh;
  }
  if (ren.empty()) return;
  walk(part.root, [&](xmlNode* el) {
    for (xmlAttr* a = el->properties; a; a = a->next)
      if (id_use_attrs().count(qname(a))) {
        std::u32string v = attr_value(a);
        write(part, a, v, rename_idents(v, ren));
      }
    return true;
  });
}

// A style name is a candidate when it shares a word with a known person, or when it has two or
// more letter runs and a trial plan finds a person in it. style_seen grows across parts, because a
// style declared in one part can be used in another.
void style_names(PartEdit& part) {
  walk(part.root, [&](xmlNode* el) {
    // A font face is declared under the font's own name, which names a
    // typeface ("DejaVu Sans" reads like a person's name), and is used by
    // more attributes than a style's name is.
    if (qname(el) == "style:font-face") return true;
    for (xmlAttr* a = el->properties; a; a = a->next) {
      std::string q = qname(a);
      if (q != "style:name" && q != "style:display-name") continue;
      std::u32string v = attr_value(a);
      if (automatic_style(v) || !std::any_of(v.begin(), v.end(), [](char32_t c) { return is_letter(c); })) continue;
      part.st.style_seen.insert(v);
    }
    return true;
  });
  if (part.st.style_seen.empty()) return;
  std::unordered_set<std::u32string> person_words;
  for (const auto& [value, type] : part.ctx.known_values()) {
    if (type != "PERSON") continue;
    // Shorter runs, such as initials, would match words of unrelated styles. With Jan Novak known,
    // the words are jan and novak, and a style called NovakTitle counts as personal.
    for (const auto& r : letter_runs(value))
      if (r.size() >= 3) person_words.insert(casefold(r));
  }
  Renames ren;
  for (const auto& name : part.st.style_seen) {
    if (name.size() > 80) continue;
    std::vector<std::u32string> runs = letter_runs(replace_all(name, U"_20_", U" "));
    if (runs.empty()) continue;
    bool person = std::any_of(runs.begin(), runs.end(), [&](const auto& r) { return person_words.count(casefold(r)); });
    if (!person && (runs.size() < 2 || !probe_person(part.ctx, name, runs))) continue;
    std::u32string fresh = redact_style(part.ctx, name);
    if (fresh != name) ren[name] = fresh;
  }
  if (ren.empty()) return;
  walk(part.root, [&](xmlNode* el) {
    for (xmlAttr* a = el->properties; a; a = a->next) {
      std::string q = qname(a);
      if (id_attrs().count(q)) continue;
      std::string_view local = reinterpret_cast<const char*>(a->name);
      if (local != "name" && local != "display-name" && !local.ends_with("-name")) continue;
      std::u32string v = attr_value(a);
      auto r = ren.find(v);
      if (r != ren.end()) write(part, a, v, r->second);
    }
    return true;
  });
}

void renames(PartEdit& part) {
  if (part.st.sheet_renames.empty()) return;
  walk(part.root, [&](xmlNode* el) {
    for (xmlAttr* a = el->properties; a; a = a->next) {
      std::string_view local = reinterpret_cast<const char*>(a->name);
      // A chart's frame lists the ranges it follows (draw:notify-on-update-of-ranges):
      // left out, it keeps the old name and loses its link to the sheet.
      bool refs = local == "formula" || local == "expression" || local == "condition" ||
                  local.find("address") != std::string_view::npos || local.find("cell-range") != std::string_view::npos ||
                  local.ends_with("range") || local.ends_with("ranges");
      if (!refs) continue;
      std::u32string v = attr_value(a);
      write(part, a, v, rename_refs(v, part.st.sheet_renames));
    }
    return true;
  });
}

void settings(PartEdit& part) {
  // Nodes are collected first and edited later, since blobs may be freed and that must not happen
  // under a running walk. Blobs wait for the other items because marked is final only after them.
  std::vector<xmlNode*> items, blobs;
  walk(part.root, [&](xmlNode* el) {
    if (is(el, "config:config-item") || is(el, "config:config-item-map-entry")) items.push_back(el);
    return true;
  });
  if (items.empty()) return;
  bool marked = false;
  for (xmlNode* el : items) {
    if (is(el, "config:config-item-map-entry")) {
      xmlAttr* a = find_attr(el, "config:name");
      if (!a) continue;
      std::u32string v = attr_value(a);
      if (is_blank(v)) continue;
      xmlNode* map = el->parent;
      bool tables = is(map, "config:config-item-map-named") && attr_of(map, "config:name") == U"Tables";
      if (tables) {
        write(part, a, v, sheet_name(part, v));
        continue;
      }
      std::u32string fresh = part.ctx.redact(v);
      if (fresh != v) marked = true;
      write(part, a, v, fresh);
      continue;
    }
    std::u32string type = attr_of(el, "config:type").value_or(U"");
    if (type == U"base64Binary") {
      blobs.push_back(el);
      continue;
    }
    if (type != U"string") continue;
    std::u32string text = own_text_nodes(el);
    if (is_blank(text)) continue;
    std::u32string fresh = attr_of(el, "config:name") == U"ActiveTable" ? sheet_name(part, text) : part.ctx.redact(text);
    if (fresh == text) continue;
    // A renamed active sheet does not condemn the blobs by itself; they are searched below for the
    // old sheet names.
    if (attr_of(el, "config:name") != U"ActiveTable") marked = true;
    office::set_element_text(el, to_utf8(fresh));
    part.changed = true;
  }
  for (xmlNode* el : blobs) {
    bool holds = marked;
    if (!holds) {
      std::u32string view = b64_text(own_text_nodes(el));
      for (const auto& [old, neu] : part.st.sheet_renames)
        if (!holds && !old.empty() && view.find(to_lower(old)) != std::u32string::npos) holds = true;
      for (const auto& [value, type] : part.ctx.known_values())
        if (!holds && !value.empty() && view.find(to_lower(value)) != std::u32string::npos) holds = true;
    }
    // The dry pass keeps the blob and gives no warning; the removal belongs to the real pass.
    if (!holds || part.ctx.dry()) continue;
    xmlUnlinkNode(el);
    xmlFreeNode(el);
    part.ctx.warn("printer settings removed from the view settings (held personal data)");
    part.changed = true;
  }
}

}  // namespace tw::odf
