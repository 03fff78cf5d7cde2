// Collecting a package's uncovered XML values and rewriting them.
#include "formats/office/sweep.h"

#include <algorithm>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"

namespace tw::office {
namespace {

// Finds text-like values in a package's XML that no unit covers, and writes planned changes back
// into them. sweep_collect walks the trees, keeps path values apart from plain ones and asks the
// planner for their plans; sweep_users and sweep_plans read what was gathered, and sweep_rewrite
// applies plans, logins and credentials. The planner has to run between collecting and reading
// plans. A Sweep holds raw node and attribute pointers, so the trees must stay alive until the
// rewrite is done. Changes are character ranges in the collected value, so a location is written
// just when it still holds that value.
constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool sweep_skip_part(const std::string& name) {
  std::string l = lower(name);
  if (l == "[content_types].xml") return true;
  size_t slash = l.rfind('/');
  // These parts are matched by their last path component, so "xl/calcChain.xml" is compared as
  // "calcchain.xml".
  std::string f = slash == std::string::npos ? l : l.substr(slash + 1);
  return f == "calcchain.xml" || f == "sheetmetadata.xml" || f == "volatiledependencies.xml" || f == "fonttable.xml";
}

// Elements whose own text and attributes are not collected, by case-sensitive local name.
// sweep_collect still descends into them, so their children are judged by themselves.
bool no_probe_tag(std::string_view name) {
  static const std::set<std::string_view> T = {
      "b",       "c",         "i",        "u",          "v",           "cs",           "ea",          "sz",
      "xf",      "col",       "row",      "sig",        "sym",         "cfvo",         "font",        "pane",
      "rsid",    "color",     "latin",    "pitch",      "rFont",       "buFont",       "family",      "numFmt",
      "rFonts",  "scheme",    "altName",  "charset",    "panose1",     "dimension",    "embedBold",   "mergeCell",
      "selection", "vertAlign", "pageMargins", "embedRegular", "lsdException", "sheetFormatPr"};
  return T.count(name) > 0;
}

bool no_probe_attr(std::string_view name) {
  static const std::set<std::string_view> A = {
      "r",         "s",          "t",          "Id",        "id",          "ref",            "uri",
      "Type",      "guid",       "rsid",       "spid",      "xfId",        "rsidP",          "rsidR",
      "spans",     "sqref",      "panose",     "paraId",    "rsidTr",      "textId",         "charset",
      "rsidDel",   "rsidRPr",    "styleId",    "PartName",  "Requires",    "numFmtId",       "rsidSect",
      "typeface",  "Extension",  "Ignorable",  "builtinId", "durableId",   "formatCode",     "ContentType",
      "pitchFamily", "rsidRDefault", "MustUnderstand", "ProcessContent", "PreserveElements", "PreserveAttributes"};
  return A.count(name) > 0;
}

std::string_view ns_of(const xmlNs* ns) {
  return ns && ns->href ? std::string_view(reinterpret_cast<const char*>(ns->href)) : std::string_view();
}
std::string_view name_of(const xmlAttr* a) { return reinterpret_cast<const char*>(a->name); }

bool package_rel(const xmlNode* el) { return local(el) == "Relationship" && ns_of(el->ns) == PKG_REL_NS; }
// Needs the exact value "External"; without the attribute a relationship is internal and its
// target names a part of the package.
bool external_rel(const xmlNode* el) { return attr(el, find_attr(el, "TargetMode")) == std::optional<std::string>("External"); }

// A built-in style's name: not a value of the document.
bool builtin_style_name(const xmlNode* el) {
  if (family(el) != Family::W || local(el) != "name" || !el->parent || local(el->parent) != "style") return false;
  // Without customStyle, or with a value other than "1" or "true", the style counts as built in
  // and its name stays out of the sweep.
  auto custom = attr(el->parent, find_attr(el->parent, "customStyle", Family::W));
  return !custom || (*custom != "1" && *custom != "true");
}

bool has_element_child(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

// The least a value needs to be collected is three letters in a row, of whatever script: "A1" and
// "3.50" drop out, "Ann" stays.
const Regex& tokenish() {
  static const Regex rx(U"\\p{L}{3}");
  return rx;
}
// Decides what is worth detection: two letters, white space, then two letters within the next
// unbroken run, or an "@". "Jane Doe" passes through "ne Do"; "Plan A" does not.
const Regex& multiword() {
  static const Regex rx(U"\\p{L}{2}\\s++\\S*?\\p{L}{2}|@");
  return rx;
}

// The credentials of a connection string ("DSN=hr;UID=jdoe;PWD=x"): each
// login and password with its place in the value, typed USERNAME or
// PASSWORD. A database connection saved with its password keeps both there.
struct Credential {
  size_t start, end;
  std::string etype;
};
std::vector<Credential> credentials(std::u32string_view value) {
  // Group 1 is set for a login key and unset for a password key; group 2 is the credential. A key
  // counts at the start or after ";", and its value runs to the next ";". "DSN=hr;UID=jdoe;PWD=x"
  // gives 11 to 15 as USERNAME and 20 to 21 as PASSWORD.
  static const Regex rx(UR"((?i)(?:^|;)\s*+(?:(uid|user[ _]?id|user[ _]?name|user)|pwd|password)\s*+=\s*+([^;\s][^;]*+))");
  std::vector<Credential> out;
  for (const Match& m : rx.find_all(value)) {
    // Group 2 also takes in blanks before the ";"; they are taken off so that the rewrite leaves
    // them in place.
    size_t end = m.end(2);
    while (end > m.start(2) && is_space(value[end - 1])) --end;
    const bool login = m.matched(1);
    // A shared account ("Admin", the usual login of a desktop database) names nobody.
    if (login && generic_user(to_lower(value.substr(m.start(2), end - m.start(2))))) continue;
    out.push_back({m.start(2), end, login ? "USERNAME" : "PASSWORD"});
  }
  return out;
}

// Reads a location the way sweep_collect did, so that sweep_rewrite can compare the result with
// the collected value.
std::u32string get(const SweepLoc& l) {
  if (l.kind == "attr") return from_utf8(attr(l.node, l.attr).value_or(""));
  if (l.kind == "text") return from_utf8(element_text(l.node));
  return l.node->content ? from_utf8(reinterpret_cast<const char*>(l.node->content)) : std::u32string();
}

// The counterpart of get. Tail and comment nodes share the last case, where xmlNodeSetContent
// takes the string literally, so no escaping is needed.
void put(const SweepLoc& l, const std::u32string& value) {
  std::string v = to_utf8(value);
  if (l.kind == "attr") set_attr(l.node, l.attr, v);
  else if (l.kind == "text") set_element_text(l.node, v);
  else xmlNodeSetContent(l.node, reinterpret_cast<const xmlChar*>(v.c_str()));
}

// Refuses values that other places refer to by name: internal relationship targets, and the names
// of spreadsheet tables and defined names, which formulas use.
bool rewritable(const SweepLoc& l) {
  if (l.kind != "attr") return true;
  if (package_rel(l.node)) return external_rel(l.node);
  std::string_view n = name_of(l.attr);
  if (family(l.node) == Family::S && local(l.node) == "table" && (n == "name" || n == "displayName")) return false;
  if (family(l.node) == Family::S && local(l.node) == "definedName" && n == "name") return false;
  return true;
}

// Pieces of at most SWEEP_PIECE characters, cut after a blank or line break
// where there is one.
std::vector<std::u32string> cut_pieces(std::u32string_view v) {
  std::vector<std::u32string> out;
  while (v.size() > SWEEP_PIECE) {
    // The blank stays at the end of its piece, so the pieces joined give the value back and their
    // sizes add up to positions in it. With the last blank at index 3990 the cut is 3991.
    size_t cut = SWEEP_PIECE;
    while (cut > SWEEP_PIECE / 2 && !is_space(v[cut - 1])) --cut;
    // Without a blank in the second half the cut goes back to the limit: 9000 letters in a row
    // give pieces of 4000, 4000 and 1000.
    if (cut == SWEEP_PIECE / 2) cut = SWEEP_PIECE;
    out.emplace_back(v.substr(0, cut));
    v.remove_prefix(cut);
  }
  out.emplace_back(v);
  return out;
}

// Swaps one character for one, so positions found in the result hold in the original value.
std::u32string blanks_for_underscores(std::u32string s) {
  std::replace(s.begin(), s.end(), U'_', U' ');
  return s;
}

// The value with changes found in its underscore-free reading written in; a
// stand-in over words joined by underscores is joined the same way.
std::u32string splice_underscored(std::u32string_view value, const std::vector<Rep>& reps) {
  std::vector<Rep> own = reps;
  for (Rep& r : own) {
    // The underscores show in the value, not in the reading the change was found in.
    // "Jane_Doe_plan" with 0 to 8 replaced by "Ann Lee" becomes "Ann_Lee_plan".
    if (value.substr(r.start, r.end - r.start).find(U'_') == std::u32string_view::npos) continue;
    std::replace(r.replacement.begin(), r.replacement.end(), U' ', U'_');
  }
  return splice(value, own);
}

// sweep_rewrite calls this once per rewritten location, so a value changed in three places counts
// three times.
void count(Ctx& ctx, const std::vector<Rep>& reps) {
  for (const Rep& r : reps) ++ctx.stats[r.etype];
}

}  // namespace

// Segments that cannot be written are left out, so the sweep can still pick up their values.
Covered covered_locations(const Ctx& ctx) {
  Covered out;
  for (const Unit& u : ctx.units)
    for (const Seg& s : u.segs)
      if (s.el && s.writable()) out.emplace(s.el, s.attr ? std::string(name_of(s.attr)) : std::string());
  for (const auto& b : ctx.bookmarks) out.emplace(b.el, b.attr ? std::string(name_of(b.attr)) : std::string());
  for (const xmlNode* el : ctx.coded) out.emplace(el, std::string());
  return out;
}

Sweep sweep_collect(const std::vector<std::string>& members, const std::set<std::string>& not_text, const TreeFn& tree,
                    const Covered& covered, Ctx& ctx) {
  Sweep sw;
  std::unordered_map<std::u32string, size_t> index;
  std::set<std::u32string> in_text;  // values with a location in a part read as text
  auto found = [&](SweepLoc loc, std::u32string value) {
    if (!tokenish().contains(value) || machine_id(trim(value))) return;
    // Paths get one entry per location, even when equal, because each is rebuilt on its own. A
    // comment is kept as a plain value even if it holds a path.
    if (loc.kind != "comment" && holds_path(value)) {
      PathValue pv(value);
      ctx.planner.want(pv.text());
      sw.paths.push_back({std::move(loc), std::move(pv)});
      return;
    }
    // The set and the index copy the value here, before it is moved into sw.values; a repeated
    // value just adds a location to its entry.
    if (!not_text.count(loc.part)) in_text.insert(value);
    auto [it, fresh] = index.emplace(value, sw.values.size());
    if (fresh) sw.values.push_back({std::move(value), {}});
    sw.values[it->second].second.push_back(std::move(loc));
  };
  for (const std::string& part : members) {
    if (sweep_skip_part(part)) continue;
    xmlDoc* doc = tree(part);
    if (!doc) continue;
    // Document order without recursion: a deep tree costs no stack.
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* n = root; n;) {
      if (n->type == XML_COMMENT_NODE && n->content) {
        std::u32string v = from_utf8(reinterpret_cast<const char*>(n->content));
        if (!is_blank(v)) found({n, nullptr, "comment", part}, v);
      } else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->prev &&
                 n->prev->type == XML_ELEMENT_NODE && n->content) {
        // The text after an element.
        std::u32string v = from_utf8(reinterpret_cast<const char*>(n->content));
        if (!is_blank(v)) found({n, nullptr, "tail", part}, v);
      } else if (n->type == XML_ELEMENT_NODE && !no_probe_tag(local(n))) {
        // Element text is read as a whole from leaves; text that follows a child element comes in
        // as a tail.
        if (!has_element_child(n) && !covered.count({n, ""})) {
          std::u32string v = from_utf8(element_text(n));
          if (!is_blank(v)) found({n, nullptr, "text", part}, v);
        }
        bool rel = package_rel(n);
        bool skip_all = (rel && !external_rel(n)) || builtin_style_name(n);
        for (const xmlAttr* a = n->properties; a && !skip_all; a = a->next) {
          std::string_view ns = ns_of(a->ns);
          // Attributes in the relationships namespace hold ids, and those in the XML namespace
          // hold settings such as xml:space.
          if (no_probe_attr(name_of(a)) || ns == REL_NS || ns == XML_NS) continue;
          if (covered.count({n, std::string(name_of(a))})) continue;
          std::u32string v = from_utf8(attr(n, a).value_or(""));
          if (!is_blank(v)) found({n, a, "attr", part}, v);
        }
      }
      // Nodes other than elements are not entered: in libxml2 an entity reference's children
      // pointer leads to its declaration, out of the tree.
      if (n->type == XML_ELEMENT_NODE && n->children) {
        n = n->children;
        continue;
      }
      while (n && n != root && !n->next) n = n->parent;
      // The climb ends at a node with a next sibling or at the root; at the root the walk is over,
      // and the root's own siblings are not visited.
      n = n && n != root ? n->next : nullptr;
    }
  }
  // This waits for the end of the walk, because a value first met in a not_text part may turn up
  // later in a part read as text, and one such location is enough.
  for (const auto& [value, locs] : sw.values) {
    if (!in_text.count(value) || !multiword().contains(value)) continue;
    std::vector<std::u32string> pieces = cut_pieces(blanks_for_underscores(value));
    for (const auto& p : pieces) ctx.planner.want(p);
    sw.detect.emplace(value, std::move(pieces));
  }
  return sw;
}

// Repeats are kept, and passwords are left out.
std::vector<std::u32string> sweep_users(const Sweep& sweep) {
  std::vector<std::u32string> out;
  for (const auto& p : sweep.paths)
    for (const auto& u : p.value.user_spans()) out.push_back(u.name);
  for (const auto& [value, locs] : sweep.values)
    for (const Credential& c : credentials(value))
      if (c.etype == "USERNAME") out.emplace_back(value.substr(c.start, c.end - c.start));
  return out;
}

// These are the planner's changes alone, before sweep_rewrite adds logins and package names.
std::vector<std::pair<std::u32string, std::vector<Rep>>> sweep_plans(const Sweep& sweep, const Ctx& ctx) {
  std::vector<std::pair<std::u32string, std::vector<Rep>>> out;
  for (const auto& p : sweep.paths) out.emplace_back(p.value.text(), ctx.planner.reps(p.value.text()));
  return out;
}

void sweep_rewrite(const Sweep& sweep, Ctx& ctx, PackageNames& names, const PersonFake& user_fake,
                   const std::function<void(const std::string& part)>& hidden, const SweptFn& swept) {
  for (const auto& p : sweep.paths) {
    const std::u32string& text = p.value.text();
    std::vector<Rep> reps = ctx.planner.reps(text);
    for (const auto& u : p.value.user_spans()) {
      std::u32string f;
      // If the fake fails, is empty or equals the login, the planner's own changes to that stretch
      // stay in force.
      try {
        f = user_fake ? user_fake(u.name) : std::u32string();
      } catch (const std::exception&) {
        f.clear();
      }
      if (f.empty() || f == u.name) continue;
      // The login replaces overlapping changes. Ranges are half-open: for a login at 9 to 13, a
      // change at 5 to 9 stays and one at 8 to 10 goes.
      std::erase_if(reps, [&](const Rep& r) { return r.start < u.end && r.end > u.start; });
      reps.push_back(Rep{u.start, u.end, u.name, f, "USERNAME"});
    }
    std::sort(reps.begin(), reps.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
    reps = names.extend(text, reps, true);
    if (reps.empty()) continue;
    std::optional<std::u32string> now = p.value.rebuild(reps);
    if (!now) {
      hidden(p.loc.part);
      continue;
    }
    // The second test spares a location that was changed after collection, since the ranges fit
    // the old value.
    if (*now == p.value.value() || get(p.loc) != p.value.value()) continue;
    put(p.loc, *now);
    ctx.dirty.insert(p.loc.part);
    count(ctx, reps);
    if (swept) swept(p.loc.part, "path", text, reps);
  }
  for (const auto& [value, locs] : sweep.values) {
    std::vector<Rep> reps;
    if (auto d = sweep.detect.find(value); d != sweep.detect.end()) {
      // Finds are relative to their piece, and `at` is the length of the pieces before it. After a
      // first piece of 3991 characters, a find at 5 to 9 becomes 3996 to 4000.
      size_t at = 0;
      for (const auto& piece : d->second) {
        for (Rep r : ctx.planner.reps(piece)) {
          r.start += at;
          r.end += at;
          reps.push_back(std::move(r));
        }
        at += piece.size();
      }
    }
    for (const Credential& c : credentials(value)) {
      const std::u32string original = value.substr(c.start, c.end - c.start);
      std::u32string f;
      try {
        // Logins use the same function as path folders, and passwords go to the engine. Where the
        // function is not set, `f` stays empty and the credential is skipped.
        if (c.etype == "USERNAME" && user_fake) f = user_fake(original);
        else if (c.etype != "USERNAME" && ctx.engine.replace_value) f = ctx.engine.replace_value(original, c.etype);
      } catch (const std::exception&) {
        f.clear();
      }
      if (f.empty() || f == original) continue;
      std::erase_if(reps, [&](const Rep& r) { return r.start < c.end && r.end > c.start; });
      reps.push_back(Rep{c.start, c.end, original, f, c.etype});
    }
    std::sort(reps.begin(), reps.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
    // Names are looked up in the underscore-free reading, so a name joined by underscores can be
    // met too; the length is the same, so the ranges fit the value.
    reps = names.extend(blanks_for_underscores(value), reps, true);
    if (reps.empty()) continue;
    std::u32string now = splice_underscored(value, reps);
    if (now == value) continue;
    // Reported once per value, under the part of its first location, however many locations
    // follow.
    if (swept) swept(locs.front().part, "value", value, reps);
    for (const SweepLoc& loc : locs) {
      // A refused location does not hold back the others that share the value.
      if (!rewritable(loc)) {
        hidden(loc.part);
        continue;
      }
      if (get(loc) != value) continue;
      put(loc, now);
      ctx.dirty.insert(loc.part);
      count(ctx, reps);
    }
  }
}

}  // namespace tw::office
