// Readers of Word, DrawingML, presentation, property, relationship and
// free-form XML parts.
#include "formats/office/readers.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/office/path_values.h"
#include "formats/office/tables.h"

namespace tw::office {
namespace {

// Visits the given node and the siblings after it, each element before its own children, so
// callers receive elements in document order. The next pointer is read after fn returns, so fn
// must not unlink or free the node it is given.
void walk(xmlNode* node, const std::function<void(xmlNode*)>& fn) {
  for (xmlNode* c = node; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    fn(c);
    walk(c->children, fn);
  }
}

// Covers exactly one subtree: fn gets the root itself, then everything below it, but not the
// root's own siblings, which a plain walk from the root would also visit. The root is handed to fn
// without a null check, so it must exist.
void walk_root(xmlNode* root, const std::function<void(xmlNode*)>& fn) {
  fn(root);
  walk(root->children, fn);
}

// The search begins at the parent, so the node itself is never tested, and it ends at the document
// node, which is not an element. The nearest match wins.
xmlNode* ancestor(xmlNode* node, const std::function<bool(xmlNode*)>& test) {
  for (xmlNode* p = node->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
    if (test(p)) return p;
  return nullptr;
}

Seg text_seg(xmlNode* el) {
  Seg s;
  s.el = el;
  return s;
}

Seg attr_seg(xmlNode* el, const xmlAttr* a) {
  Seg s;
  s.el = el;
  s.attr = a;
  return s;
}

// Carries literal text with no element or attribute behind it. It keeps tabs and breaks in the
// joined text of a paragraph although there is no text node to write them back to.
Seg fixed_seg(std::u32string text) {
  Seg s;
  s.fixed = std::move(text);
  return s;
}

Unit one(Seg s) {
  Unit u;
  u.segs.push_back(std::move(s));
  return u;
}

std::u32string lower32(std::u32string_view s) { return to_lower(s); }

// A person unit over an attribute; after a write-back its initials follow the new name.
Unit person_attr(xmlNode* el, const xmlAttr* a, const char* initials_local, Ctx& ctx, const std::string& part) {
  Unit u = one(attr_seg(el, a));
  u.person = true;
  if (initials_local) {
    const xmlAttr* ia = nullptr;
    // The initials must sit on the same element and in the same namespace as the name: either both
    // attributes have none, or their namespace addresses are equal. The prefixes play no part.
    for (const xmlAttr* x = el->properties; x; x = x->next)
      if (!std::strcmp(reinterpret_cast<const char*>(x->name), initials_local) &&
          ((x->ns == nullptr && a->ns == nullptr) || (x->ns && a->ns && !std::strcmp(reinterpret_cast<const char*>(x->ns->href), reinterpret_cast<const char*>(a->ns->href)))))
        ia = x;
    if (ia) {
      std::set<std::string>* dirty = &ctx.dirty;
      // The hook runs later and holds bare pointers to the element, the attribute and the
      // context's dirty set, so the tree and the context must outlive the unit. The part name is
      // copied.
      u.hook = [el, ia, dirty, part](const std::u32string& before, const std::u32string& after) {
        if (before == after) return;
        std::u32string current = from_utf8(attr(el, ia).value_or(""));
        // Initials are replaced just when they were derived from the old name, ignoring the case
        // in which they are stored. For "Anna Berg" a stored "ab" is updated, while "AB1" is left
        // as it is.
        if (to_upper(current) != initials(before)) return;
        std::u32string fresh = initials(after);
        // A new name in which no word starts with a letter gives no initials; the old ones then
        // stay rather than being blanked.
        if (fresh.empty()) return;
        dirty->insert(part);
        set_attr(el, ia, to_utf8(fresh));
      };
    }
  }
  return u;
}

// Elements that open a story of their own, matched by local name. As the nearest one wins, a
// paragraph in a table cell belongs to the cell and not to the body around it.
const std::set<std::string_view> W_STORIES = {"tc", "ftr", "hdr", "body", "comment", "endnote", "footnote", "txbxContent"};
const std::set<std::string_view> A_STORIES = {"tc", "rich", "txBody"};

// The lines before a paragraph in its own story (body, cell, comment, text box).
class StoryContext {
 public:
  // The set of story names is kept by reference, so it must outlive this object; the callers pass
  // sets with static lifetime. The lead lines are copied.
  StoryContext(const std::set<std::string_view>& stories, std::vector<std::u32string> lead)
      : stories_(stories), lead_(std::move(lead)) {}

  // Returns the lines before the paragraph and then records the paragraph's own lines, so it must
  // be called once for each paragraph, in document order. A second call would offer a paragraph
  // its own text as context. A key that is not a paragraph gets no context and leaves none.
  std::u32string next(xmlNode* para, const std::u32string& text) {
    if (local(para) != "p") return U"";
    xmlNode* story = ancestor(para, [&](xmlNode* p) { return stories_.count(local(p)) > 0; });
    auto it = seen_.find(story);
    if (it == seen_.end()) {
      std::vector<std::u32string> start;
      // The lead lines open the body, a footer, and the story of paragraphs that have no listed
      // ancestor. Cells, comments, notes, headers and text boxes start with nothing before them.
      if (!story || local(story) == "body" || local(story) == "ftr") start = lead_;
      it = seen_.emplace(story, start).first;
    }
    std::vector<std::u32string>& lines = it->second;
    std::vector<std::u32string> taken;
    size_t chars = 0;
    // Goes back from the newest line and takes at most three, within 300 characters counting one
    // line break for each. With lengths 100, 150 and 80, newest first, the sums are 101, 252 and
    // 333, so two are taken. The first line that does not fit ends the search, which keeps the
    // context free of holes.
    for (auto l = lines.rbegin(); l != lines.rend() && taken.size() < 3; ++l) {
      if (chars + l->size() + 1 > 300) break;
      chars += l->size() + 1;
      taken.push_back(*l);
    }
    std::u32string own(trim(text));
    size_t pos = 0;
    // Splits the paragraph at its line breaks and drops blank pieces: "A\n\nB" records A and B. At
    // the last piece the break position is set to the text's length, which pushes pos past the end
    // and stops the loop.
    while (pos <= own.size() && !own.empty()) {
      size_t nl = own.find(U'\n', pos);
      if (nl == std::u32string::npos) nl = own.size();
      std::u32string line(trim(std::u32string_view(own).substr(pos, nl - pos)));
      if (!line.empty()) lines.push_back(line);
      pos = nl + 1;
    }
    trim_lines(lines);
    if (taken.empty()) return U"";
    // The prefix opens with the STORY mark, followed by the taken lines turned back into reading
    // order, each closed by a line break. Without earlier lines the result is empty, without even
    // the mark.
    std::u32string prefix(1, STORY);
    for (auto l = taken.rbegin(); l != taken.rend(); ++l) prefix += *l + U"\n";
    return prefix;
  }

  // An empty paragraph between two of the story's paragraphs is the gap
  // that ends a block (a letterhead, an address): the context keeps it as
  // a blank line, as the same letter typed as plain text has one.
  void gap(xmlNode* para) {
    if (local(para) != "p") return;
    xmlNode* story = ancestor(para, [&](xmlNode* p) { return stories_.count(local(p)) > 0; });
    auto it = seen_.find(story);
    // A gap counts only after a recorded line, so empty paragraphs at the start of a story leave
    // nothing and several in a row leave one blank line.
    if (it == seen_.end() || it->second.empty() || it->second.back().empty()) return;
    it->second.emplace_back();
    trim_lines(it->second);
  }

 private:
  // Three is also the most that next() takes, so dropping older lines loses no context. A blank
  // gap line uses up one of the three places.
  static void trim_lines(std::vector<std::u32string>& lines) {
    if (lines.size() > 3) lines.erase(lines.begin(), lines.end() - 3);
  }

  const std::set<std::string_view>& stories_;
  std::vector<std::u32string> lead_;
  // Recorded lines by story element. The null key is shared by the paragraphs with no listed
  // ancestor, which are therefore read as one story.
  std::map<xmlNode*, std::vector<std::u32string>> seen_;
};

bool w15(const xmlNode* n) { return n->ns && !std::strcmp(reinterpret_cast<const char*>(n->ns->href), W15_NS); }

const xmlAttr* w15_attr(const xmlNode* el, const char* name) {
  for (const xmlAttr* a = el->properties; a; a = a->next)
    if (!std::strcmp(reinterpret_cast<const char*>(a->name), name) && a->ns &&
        !std::strcmp(reinterpret_cast<const char*>(a->ns->href), W15_NS))
      return a;
  return nullptr;
}

bool nonblank(const std::optional<std::string>& v) { return v && !is_blank(from_utf8(*v)); }

// Collects text segments by paragraph and channel. `list` and `channel` run in parallel and
// `index` gives the position in both, so they must grow together. A paragraph with visible,
// deleted and again visible text becomes two groups: "main" with two segments and "del" with one.
// Groups stand in the order they were first met, segments in the order they were added.
struct Groups {
  std::vector<std::pair<xmlNode*, std::vector<Seg>>> list;  // (paragraph or lone element, segments)
  std::vector<std::string> channel;
  std::map<std::pair<xmlNode*, std::string>, size_t> index;
  void add(xmlNode* key, const std::string& ch, Seg seg) {
    auto k = std::make_pair(key, ch);
    auto it = index.find(k);
    if (it == index.end()) {
      // The list's size before the push is the position the new group is about to take.
      it = index.emplace(k, list.size()).first;
      list.push_back({key, {}});
      channel.push_back(ch);
    }
    list[it->second].second.push_back(std::move(seg));
  }
};

std::u32string joined(const std::vector<Seg>& segs) {
  std::u32string t;
  for (const Seg& s : segs) t += s.get();
  return t;
}

bool has_element_child(const xmlNode* el) {
  for (const xmlNode* c = el->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

// Without a slash the whole part name is the file name; "docProps/Core.XML" gives "core.xml".
std::string file_name_lower(const std::string& part) {
  std::string f = part.substr(part.rfind('/') == std::string::npos ? 0 : part.rfind('/') + 1);
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

}  // namespace

// Ties the segments to their part and the shared dirty set, then finalizes the unit and plans its
// text. Prefix and column must be set before this call, because the planner is asked with them
// here. A unit whose text is not worth reading is dropped and never reaches the planner.
void Ctx::add(Unit unit, const std::string& part) {
  for (Seg& s : unit.segs) {
    s.part = part;
    s.dirty = &dirty;
  }
  unit.finalize();
  if (!worth(unit.text)) return;
  units.push_back(std::move(unit));
  // The unit has been moved into the list by now, so its text is taken from the stored copy.
  planner.want(units.back().text, units.back().prefix, units.back().col);
}

ColumnId Ctx::column(const std::string& part, long column) {
  // Ids count up from 0 in the order the columns are first asked for. The size is evaluated before
  // the insertion, and a pair already known keeps the id it has.
  return columns_.try_emplace({part, column}, static_cast<ColumnId>(columns_.size())).first->second;
}

// Gives the distinct nonblank paragraph texts in order of first appearance. Tabs and breaks add
// nothing, so "A", a tab and "B" read as "AB". A paragraph that contains a text box also includes
// the box's text, and the box's paragraphs then give lines of their own.
std::vector<std::u32string> word_lines(xmlNode* root) {
  std::vector<std::u32string> out;
  walk_root(root, [&](xmlNode* n) {
    if (!is(n, Family::W, "p")) return;
    std::u32string text;
    walk(n->children, [&](xmlNode* t) {
      if (is(t, Family::W, "t")) text += from_utf8(element_text(t));
    });
    std::u32string line(trim(text));
    if (!line.empty() && std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
  });
  return out;
}

// Works in two stages. One walk gathers paragraph text by channel, attribute units and bookmarks;
// then the text groups are gone through in order and given their story and table context. The
// context needs the finished groups, as a paragraph counts as empty only when none of its visible
// text holds anything.
void collect_word(xmlNode* root, const std::string& part, Ctx& ctx) {
  static const std::map<std::string_view, std::u32string> SEP = {
      {"tab", U"\t"}, {"ptab", U"\t"}, {"br", U"\n"}, {"cr", U"\n"}, {"noBreakHyphen", U"-"}};
  Groups groups;
  std::vector<Unit> attr_units;
  std::vector<xmlNode*> paragraphs;  // every paragraph, in document order
  walk_root(root, [&](xmlNode* n) {
    if (is(n, Family::W, "p")) paragraphs.push_back(n);
    // Elements of this namespace are handled here and left, since the general attribute rules
    // below are for the main Word family.
    if (w15(n)) {
      if (local(n) == "person")
        if (const xmlAttr* a = w15_attr(n, "author")) attr_units.push_back(person_attr(n, a, nullptr, ctx, part));
      if (local(n) == "presenceInfo")
        if (const xmlAttr* a = w15_attr(n, "userId"); a && nonblank(attr(n, a))) attr_units.push_back(one(attr_seg(n, a)));
      return;
    }
    if (family(n) != Family::W) return;
    std::string_view name = local(n);
    auto sep = SEP.find(name);
    // The same element name serves for a tab character in a run and for a tab stop defined inside
    // `tabs`. The latter is formatting and must not add a tab to the text.
    bool tab_stop = name == "tab" && n->parent && is(n->parent, Family::W, "tabs");
    if (name == "t" || name == "delText" || name == "instrText" || (sep != SEP.end() && !tab_stop)) {
      xmlNode* para = ancestor(n, [](xmlNode* p) { return is(p, Family::W, "p"); });
      // Deleted text and field instructions are kept apart from the visible text, so that a
      // removed word does not run into its replacement. Ordinary text counts as deleted too when a
      // `del` or `moveFrom` lies between it and its paragraph.
      std::string channel = "main";
      if (name == "instrText") channel = "instr";
      else if (name == "delText") channel = "del";
      else
        for (xmlNode* p = n->parent; p && p != para && p->type == XML_ELEMENT_NODE; p = p->parent)
          if (is(p, Family::W, "del") || is(p, Family::W, "moveFrom")) channel = "del";
      groups.add(para ? para : n, channel, sep != SEP.end() && name != "t" ? fixed_seg(sep->second) : text_seg(n));
    }
    if (name == "bookmarkStart" || name == "hyperlink")
      if (const xmlAttr* a = find_attr(n, name == "hyperlink" ? "anchor" : "name", Family::W)) {
        // Definitions and the links that point to them are both kept, with the last field telling
        // them apart, because a renamed bookmark must be renamed in its links as well. The planner
        // is asked for the name with spaces, the same text rename_bookmarks looks up later.
        ctx.bookmarks.push_back({n, a, part, name == "bookmarkStart"});
        ctx.planner.want(bookmark_text(from_utf8(attr(n, a).value_or(""))));
      }
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      // Attributes without a namespace are let through; those of another family are skipped.
      if (a->ns && family_of_ns(a->ns->href) != Family::W) continue;
      std::string_view an = reinterpret_cast<const char*>(a->name);
      if (an == "author") {
        attr_units.push_back(person_attr(n, a, "initials", ctx, part));
      } else if ((name == "fldSimple" && an == "instr")) {
        Unit u = one(attr_seg(n, a));
        u.kind = "field";
        attr_units.push_back(std::move(u));
      } else if ((name == "hyperlink" && an == "tooltip") || (name == "docVar" && an == "val")) {
        attr_units.push_back(one(attr_seg(n, a)));
      } else if (name == "permStart" && an == "ed") {
        if (auto login = account_login(from_utf8(attr(n, a).value_or("")))) ctx.logins.push_back(std::move(*login));
      }
    }
  });
  for (Unit& u : attr_units) ctx.add(std::move(u), part);
  std::map<xmlNode*, CellContext> cells = table_contexts(root, Family::W, ctx.planner, ctx.engine.label_kinds);
  StoryContext story(W_STORIES, ctx.letterhead);
  // Paragraphs with visible text other than whitespace. One that holds just deleted text or a
  // field instruction is not among them and counts as a gap.
  std::set<xmlNode*> with_text;
  for (size_t i = 0; i < groups.list.size(); ++i)
    if (groups.channel[i] == "main" && !is_blank(joined(groups.list[i].second))) with_text.insert(groups.list[i].first);
  std::map<xmlNode*, size_t> para_index;
  for (size_t p = 0; p < paragraphs.size(); ++p) para_index.emplace(paragraphs[p], p);
  // The first paragraph whose gap has not been looked at. With text in paragraphs 0 and 2 and none
  // in 1, reaching 2 records the gap for 1 and sets this to 3. A group that lies before this
  // point, such as an outer paragraph whose text follows its text box, records no gaps again.
  size_t next_para = 0;
  for (size_t i = 0; i < groups.list.size(); ++i) {
    auto& [key, segs] = groups.list[i];
    const std::string& channel = groups.channel[i];
    Unit u;
    if (channel == "main") {
      // The empty paragraphs before this one leave their gaps in the context.
      if (auto at = para_index.find(key); at != para_index.end() && at->second >= next_para) {
        for (size_t p = next_para; p < at->second; ++p)
          if (!with_text.count(paragraphs[p])) story.gap(paragraphs[p]);
        next_para = at->second + 1;
      }
      // Done before the check for writable segments and before the segments are moved out, so the
      // story also receives lines of paragraphs that make no unit. Deleted text and instructions
      // neither get story context nor add to it.
      u.prefix = story.next(key, joined(segs));
      if (!with_text.count(key)) story.gap(key);  // only spaces, tabs or breaks
      if (auto cell = cells.find(key); cell != cells.end()) give_context(u, cell->second);
    }
    if (std::none_of(segs.begin(), segs.end(), [](const Seg& s) { return s.writable(); })) continue;
    if (channel == "instr") u.kind = "field";
    u.segs = std::move(segs);
    ctx.add(std::move(u), part);
  }
}

// Gathers paragraph text as the Word reader does, but with a single channel. Descriptions, titles
// and link tooltips are added first as units without context.
void collect_drawing(xmlNode* root, const std::string& part, Ctx& ctx) {
  Groups groups;
  std::vector<Unit> extra;
  walk_root(root, [&](xmlNode* n) {
    if (is(n, Family::A, "t") || is(n, Family::A, "br")) {
      xmlNode* para = ancestor(n, [](xmlNode* p) { return is(p, Family::A, "p"); });
      groups.add(para ? para : n, "main", local(n) == "t" ? text_seg(n) : fixed_seg(U"\n"));
    }
    std::string_view name = local(n);
    if (name == "cNvPr" || name == "docPr")
      for (const char* an : {"descr", "title"})
        if (const xmlAttr* a = find_attr(n, an); a && nonblank(attr(n, a))) extra.push_back(one(attr_seg(n, a)));
    if (is(n, Family::A, "hlinkClick") || is(n, Family::A, "hlinkHover"))
      if (const xmlAttr* a = find_attr(n, "tooltip"); a && nonblank(attr(n, a))) extra.push_back(one(attr_seg(n, a)));
  });
  for (Unit& u : extra) ctx.add(std::move(u), part);
  std::map<xmlNode*, CellContext> cells;
  if (!groups.list.empty()) cells = table_contexts(root, Family::A, ctx.planner, ctx.engine.label_kinds);
  // A deck's first slide is its letterhead page: the firm's name in one box
  // leads the address and phone in the next, so the slide is read as one story.
  static const std::set<std::string_view> one_story;
  // With an empty set of story names no ancestor can match, so the first slide's paragraphs all
  // fall under the null key and share one run of lines. Elsewhere each cell or text body starts
  // afresh. Both sets are static because StoryContext keeps a reference.
  StoryContext story(part == ctx.first_slide ? one_story : A_STORIES, {});
  for (auto& [key, segs] : groups.list) {
    Unit u;
    u.prefix = story.next(key, joined(segs));
    if (auto cell = cells.find(key); cell != cells.end()) give_context(u, cell->second);
    if (std::none_of(segs.begin(), segs.end(), [](const Seg& s) { return s.writable(); })) continue;
    u.segs = std::move(segs);
    ctx.add(std::move(u), part);
  }
}

void collect_presentation_extras(xmlNode* root, const std::string& part, Ctx& ctx) {
  walk_root(root, [&](xmlNode* n) {
    std::string_view name = local(n);
    if (is(n, Family::P, "text")) ctx.add(one(text_seg(n)), part);
    if (name == "section" || name == "custShow")
      if (const xmlAttr* a = find_attr(n, "name"); a && nonblank(attr(n, a))) ctx.add(one(attr_seg(n, a)), part);
    if (name == "cmAuthor" || name == "author") {
      if (const xmlAttr* a = find_attr(n, "name")) ctx.add(person_attr(n, a, "initials", ctx, part), part);
      if (const xmlAttr* a = find_attr(n, "userId"); a && nonblank(attr(n, a))) ctx.add(one(attr_seg(n, a)), part);
    }
  });
}

void collect_chart_strings(xmlNode* root, const std::string& part, Ctx& ctx) {
  // Cached category and series names of a chart: shown when the chart is drawn.
  walk_root(root, [&](xmlNode* n) {
    if (!is(n, Family::C, "v")) return;
    std::u32string v = from_utf8(element_text(n));
    // Category names and plotted numbers use the same element, so values such as "42.5" are left
    // out here and names go on.
    if (!machine_id(v)) ctx.add(one(text_seg(n)), part);
  });
}

void collect_docprops(xmlNode* root, const std::string& part, Ctx& ctx) {
  std::string file = file_name_lower(part);
  bool core = file == "core.xml" || file.ends_with(".psmdcp");
  bool app = file == "app.xml";
  static const std::set<std::string_view> NEVER = {"created", "modified", "lastPrinted", "revision", "version", "language"};
  walk_root(root, [&](xmlNode* n) {
    if (has_element_child(n) || is_blank(from_utf8(element_text(n)))) return;
    // A path is read by the sweep, one folder at a time.
    if (holds_path(from_utf8(element_text(n)))) return;
    std::string_view name = local(n);
    if (core) {
      if (NEVER.count(name)) return;
      Unit u = one(text_seg(n));
      // Marks the fields that hold a person by their role; the other core properties are added as
      // ordinary text.
      u.person = name == "creator" || name == "lastModifiedBy";
      ctx.add(std::move(u), part);
    } else if (app) {
      if (name == "Manager" || name == "Company" || name == "Template" || name == "HyperlinkBase") {
        Unit u = one(text_seg(n));
        u.person = name == "Manager";
        ctx.add(std::move(u), part);
      } else if (name == "lpstr" && ancestor(n, [](xmlNode* p) { return local(p) == "TitlesOfParts"; })) {
        ctx.add(one(text_seg(n)), part);  // slide titles and part names
      }
    } else if (name == "lpwstr" || name == "lpstr" || name == "bstr") {
      ctx.add(one(text_seg(n)), part);
    }
  });
}

void collect_rels(xmlNode* root, const std::string& part, Ctx& ctx) {
  walk_root(root, [&](xmlNode* n) {
    if (local(n) != "Relationship") return;
    const xmlAttr* mode = find_attr(n, "TargetMode");
    const xmlAttr* target = find_attr(n, "Target");
    // Internal targets are names of parts in the package, and changing one would break the
    // relationship, so just targets marked External go on.
    if (!mode || !target || attr(n, mode) != "External") return;
    std::string t = attr(n, target).value_or("");
    if (t.empty() || t[0] == '#' || holds_path(from_utf8(t))) return;
    ctx.add(one(attr_seg(n, target)), part);
  });
}

void collect_leaf_text(xmlNode* root, const std::string& part, Ctx& ctx) {
  walk_root(root, [&](xmlNode* n) {
    if (has_element_child(n)) return;
    std::u32string v = from_utf8(element_text(n));
    if (is_blank(v) || machine_id(v)) return;
    // Skips `ClientData` and everything below it, at whatever depth the leaf lies.
    if (local(n) == "ClientData" || ancestor(n, [](xmlNode* p) { return local(p) == "ClientData"; })) return;
    ctx.add(one(text_seg(n)), part);
  });
}

// Replaces one character by one, so the text keeps its length and positions found in it are valid
// in the bookmark's own name.
std::u32string bookmark_text(std::u32string_view name) {
  std::u32string t(name);
  std::replace(t.begin(), t.end(), U'_', U' ');
  return t;
}

// The first pass settles the new names and the second writes them, so a link that comes before its
// bookmark is still renamed. Names are compared casefolded throughout. The planner must have read
// the bookmark texts before this is called.
void rename_bookmarks(Ctx& ctx, const ExtendFn& extend) {
  std::set<std::u32string> taken;
  // Holds every name in use, link anchors included, and grows with each new name, so that
  // clean_bookmark can see what is already taken.
  for (const auto& b : ctx.bookmarks) taken.insert(casefold(from_utf8(attr(b.el, b.attr).value_or(""))));
  for (const auto& b : ctx.bookmarks) {
    if (!b.is_name) continue;
    std::u32string old = from_utf8(attr(b.el, b.attr).value_or(""));
    std::u32string key = casefold(old);
    // A name defined twice is planned once, and both definitions receive the same new name in the
    // second pass.
    if (ctx.bm_renames.count(key) || reserved_bookmark(old)) continue;
    std::u32string text = bookmark_text(old);
    std::vector<Rep> plan = extend(text, ctx.planner.reps(text));
    if (plan.empty()) continue;
    std::u32string fresh = clean_bookmark(splice(old, underscored(old, plan)), old, taken);
    if (fresh == old) continue;
    taken.insert(casefold(fresh));
    ctx.bm_renames[key] = fresh;
  }
  for (const auto& b : ctx.bookmarks) {
    auto it = ctx.bm_renames.find(casefold(from_utf8(attr(b.el, b.attr).value_or(""))));
    if (it == ctx.bm_renames.end()) continue;
    set_attr(b.el, b.attr, to_utf8(it->second));
    ctx.dirty.insert(b.part);
    if (b.is_name) ++ctx.stats["PERSON"];
  }
  ctx.bm_refs = bookmark_refs_pattern(ctx.bm_renames);
}

// True for values that no reader would take for text: booleans, hex numbers, GUIDs and plain
// numbers. An empty value is not one.
bool machine_id(std::u32string_view value) {
  std::u32string v = lower32(trim(value));
  if (v.empty()) return false;
  if (v == U"true" || v == U"false") return true;
  auto hex = [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f'); };
  if (v.size() > 2 && v[0] == U'0' && v[1] == U'x' && std::all_of(v.begin() + 2, v.end(), hex)) return true;
  // Hex digits without a prefix need a length of at least 16, so short words that happen to use
  // just a to f, such as "facade", are still read.
  if (v.size() >= 16 && std::all_of(v.begin(), v.end(), hex)) return true;
  std::u32string g = v;
  if (!g.empty() && (g.front() == U'{' || g.front() == U'(')) g.erase(g.begin());
  if (!g.empty() && (g.back() == U'}' || g.back() == U')')) g.pop_back();
  // One bracket at either end is removed first. What remains must have at least 36 characters,
  // eight hex digits and a hyphen, then nothing but hex digits and hyphens.
  if (g.size() >= 36 && std::all_of(g.begin(), g.begin() + 8, hex) && g[8] == U'-' &&
      std::all_of(g.begin() + 9, g.end(), [&](char32_t c) { return hex(c) || c == U'-'; }))
    return true;
  // Accepts an optional minus and digits with at most one dot: "-3.5" passes, while "1.2.3",
  // "1,000" and a lone "-" do not.
  size_t i = v[0] == U'-' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (; i < v.size(); ++i) {
    if (v[i] >= U'0' && v[i] <= U'9') ++digits;
    else if (v[i] == U'.' && !dots) ++dots;
    else return false;
  }
  return digits > 0;
}

// Takes the first character of each word in the order written, so "Berg, Anna" gives "BA". Spaces
// and commas separate words but hyphens do not: "Anna-Lena" gives a single "A". A word that starts
// with something other than a letter adds nothing.
std::u32string initials(std::u32string_view name) {
  std::u32string out;
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && (is_space(name[i]) || name[i] == U',')) ++i;
    if (i >= name.size()) break;
    if (is_letter(name[i])) out += to_upper(std::u32string(1, name[i]));
    while (i < name.size() && !is_space(name[i]) && name[i] != U',') ++i;
  }
  return out;
}

bool looks_like_person(std::u32string_view value) {
  std::u32string v(trim(value));
  if (v.empty() || v.size() > 60) return false;
  std::u32string l = to_lower(v);
  static const std::set<std::u32string> NOT_PERSON = {
      U"microsoft", U"microsoft office", U"microsoft user", U"microsoft office user", U"office user", U"administrator",
      U"admin", U"user", U"owner", U"unknown", U"author", U"guest", U"windows user", U"apache poi", U"libreoffice",
      U"google", U"system", U"default", U"anonymous", U"openpyxl", U"python-docx", U"python-pptx"};
  if (NOT_PERSON.count(l)) return false;
  if (has_org_word(v)) return false;
  // One to five name-like words, optionally separated by a comma.
  size_t i = 0, count = 0;
  bool upper = false;
  while (i < v.size()) {
    // Each word must start with a letter, which rules out "4 Smith". A comma has to be followed by
    // a space or the end, so "Berg, Anna" passes and "Berg,Anna" does not.
    if (!is_letter(v[i])) return false;
    while (i < v.size() && (is_word_char(v[i]) || v[i] == U'\'' || v[i] == U'\u2019' || v[i] == U'.' || v[i] == U'-')) {
      upper = upper || is_upper(v[i]);
      ++i;
    }
    ++count;
    if (i < v.size() && v[i] == U',') ++i;
    if (i < v.size() && !is_space(v[i])) return false;
    while (i < v.size() && is_space(v[i])) ++i;
  }
  // At least one capital is needed somewhere, so "anna berg" is refused while "Anna berg" is
  // accepted.
  return count >= 1 && count <= 5 && upper;
}

}  // namespace tw::office
