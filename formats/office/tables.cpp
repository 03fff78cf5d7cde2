// Header rows, label cells and the cell contexts of Word and DrawingML tables.
#include "formats/office/tables.h"

#include <algorithm>
#include <functional>

#include "core/text.h"

namespace tw::office {
namespace {

// Works out the text that is read in front of a table cell's own: its row's label cells and its
// column header. table_contexts gathers the tables of a tree, nested ones included, decides by
// shape, formatting and row_has_values whether the first row is a header, and maps paragraphs to
// what cell_context builds; give_context copies such a result into a unit. The header checks go
// through plan_now, which runs the caller's planner on the spot.
std::u32string cut(std::u32string_view s, size_t n) { return std::u32string(s.substr(0, std::min(n, s.size()))); }

std::u32string without_colon(std::u32string s) {
  if (!s.empty() && s.back() == U':') {
    s.pop_back();
    while (!s.empty() && is_space(s.back())) s.pop_back();
  }
  return s;
}

// A whole cell that is an identifier, not a label: "AB-1234", "INV 2024/07".
bool id_like(std::u32string_view s) {
  // Up to six capitals and one separator may come first, then a digit must follow. "2024-07"
  // passes without capitals; "INVOICE-1" fails because it has seven.
  size_t i = 0;
  while (i < s.size() && i < 6 && s[i] >= U'A' && s[i] <= U'Z') ++i;
  if (i < s.size() && (s[i] == U'-' || s[i] == U'_' || s[i] == U' ')) ++i;
  if (i >= s.size() || !(s[i] >= U'0' && s[i] <= U'9')) return false;
  for (; i < s.size(); ++i)
    if (!((s[i] >= U'0' && s[i] <= U'9') || s[i] == U'-' || s[i] == U'_' || s[i] == U'/')) return false;
  return true;
}

// Kinds of find that a real header or label may hold, so they do not make it a record.
bool head_safe(const std::string& t) { return t == "ORG" || t == "ZIP" || t == "CITY" || t == "LOCATION"; }

// Queues the texts together so that the planner runs once. The plans keep the order of `texts`,
// and their ranges count from the trimmed text.
std::vector<std::vector<Rep>> plan_now(Planner& planner, const std::vector<std::u32string>& texts) {
  for (const auto& t : texts) planner.want(std::u32string(trim(t)));
  planner.run();
  std::vector<std::vector<Rep>> out;
  for (const auto& t : texts) out.push_back(planner.reps(std::u32string(trim(t))));
  return out;
}

// Looks at direct children, so a nested table's rows and cells do not mix with the outer table's.
std::vector<xmlNode*> children(xmlNode* n, Family f, std::string_view name) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = n->children; c; c = c->next)
    if (is(c, f, name)) out.push_back(c);
  return out;
}

// Visits the descendants in document order but not `n` itself, which is why table_contexts tests
// the root separately.
void each(xmlNode* n, const std::function<void(xmlNode*)>& fn) {
  for (xmlNode* c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    fn(c);
    each(c, fn);
  }
}

std::u32string cell_text(xmlNode* cell, Family f) {
  std::u32string t;
  // Texts are joined with nothing between them, so a word split over two runs stays whole.
  each(cell, [&](xmlNode* n) {
    if (is(n, f, "t")) t += from_utf8(element_text(n));
  });
  return t;
}

bool truthy(const std::optional<std::string>& v) { return v && (*v == "1" || *v == "true"); }

}  // namespace

bool row_has_values(const std::vector<std::u32string>& cells, Planner& planner, const LabelKinds& kinds) {
  std::vector<std::u32string> rest;
  bool labelled = false;
  for (const auto& c : cells) {
    if (c.find(U'@') != std::u32string::npos) return true;
    std::set<std::string> k = kinds ? kinds(c) : std::set<std::string>{};
    // A cell whose kinds are empty or just "place" is no label and still goes to the planner.
    bool label = std::any_of(k.begin(), k.end(), [](const std::string& x) { return x != "place"; });
    labelled = labelled || label;
    if (!label) rest.push_back(c);
  }
  if (rest.empty()) return false;
  // Beside a label, a cell that is a person's full name and nothing else
  // titles a column ("Name | Date of birth | Amelia Hartley": a sign-off
  // or pivot sheet's columns); the row stays a header, as it does in the
  // same table saved as delimited text.
  auto column_title = [&](const std::u32string& cell, const Rep& r) {
    const std::u32string_view t = trim(cell);
    return labelled && r.etype == "PERSON" && r.start == 0 && r.end == t.size() &&
           std::any_of(t.begin(), t.end(), is_space);
  };
  const std::vector<std::vector<Rep>> plans = plan_now(planner, rest);
  for (size_t i = 0; i < plans.size(); ++i)
    for (const Rep& r : plans[i])
      if (!head_safe(r.etype) && !column_title(rest[i], r)) return true;
  return false;
}

bool labels_left(const std::vector<std::u32string>& below, Planner& planner) {
  std::vector<std::u32string> cells;
  for (const auto& c : below) {
    std::u32string t(trim(c));
    if (t.empty()) continue;
    size_t words = 0;
    bool in_word = false;
    for (char32_t ch : t) {
      if (is_space(ch)) in_word = false;
      else if (!in_word) in_word = true, ++words;
    }
    // One cell of more than six words is enough to refuse the whole column.
    if (words > 6) return false;
    cells.push_back(t);
  }
  if (cells.size() < 2) return false;
  std::set<std::u32string> seen;
  for (const auto& c : cells)
    if (!seen.insert(to_lower(c)).second) return false;
  size_t hits = 0;
  for (const auto& plan : plan_now(planner, cells))
    if (std::any_of(plan.begin(), plan.end(), [](const Rep& r) { return !head_safe(r.etype); })) ++hits;
  // Finds must stay under a third of the cells: one in four passes (3 < 4), one in three does not
  // (3 < 3).
  return 3 * hits < cells.size();
}

// Reads the run's own properties: a `b` child element, which is on unless its val is "0" or
// "false", or a `b` attribute as DrawingML writes it. Bold that comes from a style is not seen.
bool is_bold(const xmlNode* run) {
  for (const xmlNode* c = run->children; c; c = c->next) {
    if (local(c) != "rPr") continue;
    for (const xmlNode* b = c->children; b; b = b->next)
      if (local(b) == "b") {
        const xmlAttr* v = find_attr(b, "val", Family::None, true);
        auto val = attr(b, v);
        return !(val && (*val == "0" || *val == "false"));
      }
    if (const xmlAttr* a = find_attr(c, "b", Family::None, true)) {
      auto val = attr(c, a);
      return !(val && (*val == "0" || *val == "false"));
    }
  }
  return false;
}

void give_context(Unit& unit, const CellContext& context) {
  unit.prefix = context.prefix;
  unit.fallback = context.fallback;
  // The length is capped before it is narrowed to 16 bits, where a larger number would wrap round.
  unit.labels_len = static_cast<uint16_t>(std::min<size_t>(context.labels_len, UINT16_MAX));
  if (!context.prefix.empty()) unit.col = context.column;
}

// With "Contact:" to the left, the header "Name" and the value "Jane Doe", the prefix is "Contact,
// Name: ", the fallback "Name: " and labels_len 7. Without the header the prefix is "Contact: "
// and there is no fallback, as it would be the same.
CellContext cell_context(const std::vector<std::u32string>& left, const std::optional<std::u32string>& head,
                         std::u32string_view value) {
  std::optional<std::u32string> header;
  if (head) {
    std::u32string h = without_colon(cut(trim(*head), 60));
    if (!h.empty()) header = h;
  }
  std::vector<std::u32string> labels;
  for (const auto& cell : left) {
    std::u32string t(trim(cell));
    if (t.empty() || id_like(t) || t.size() > 100) continue;
    labels.push_back(cut(t, 60));
  }
  // Keeps the four labels nearest to the cell.
  if (labels.size() > 4) labels.erase(labels.begin(), labels.end() - 4);
  for (auto& l : labels) l = without_colon(l);
  labels.erase(std::remove_if(labels.begin(), labels.end(), [](const std::u32string& l) { return l.empty(); }), labels.end());
  // A value without a digit, an ASCII capital or "@", such as "in progress", is read with its
  // header alone.
  bool plain = std::none_of(value.begin(), value.end(), [](char32_t c) {
    return is_decimal(c) || (c >= U'A' && c <= U'Z') || c == U'@';
  });
  if (plain) labels.clear();
  if (labels.empty()) return header ? CellContext{*header + U": ", std::nullopt, 0, std::nullopt} : CellContext{};
  std::u32string label;
  for (const auto& l : labels) label += (label.empty() ? U"" : U", ") + l;
  CellContext c;
  c.prefix = header ? label + U", " + *header + U": " : label + U": ";
  std::u32string fallback = header ? *header + U": " : labels.back() + U": ";
  if (fallback != c.prefix) c.fallback = fallback;
  c.labels_len = label.size();
  return c;
}

std::map<xmlNode*, CellContext> table_contexts(xmlNode* root, Family f, Planner& planner, const LabelKinds& kinds) {
  std::map<xmlNode*, CellContext> out;
  try {
    std::vector<xmlNode*> tables;
    if (is(root, f, "tbl")) tables.push_back(root);
    each(root, [&](xmlNode* n) {
      if (is(n, f, "tbl")) tables.push_back(n);
    });
    for (xmlNode* tbl : tables) {
      std::vector<xmlNode*> rows = children(tbl, f, "tr");
      if (rows.empty()) continue;
      std::vector<std::vector<xmlNode*>> cells;
      std::vector<std::vector<std::u32string>> texts;
      for (xmlNode* r : rows) {
        cells.push_back(children(r, f, "tc"));
        texts.emplace_back();
        for (xmlNode* c : cells.back()) texts.back().push_back(cell_text(c, f));
      }
      const auto& first = texts[0];
      // A header needs a row below it and no blank cell of its own.
      bool header = rows.size() > 1 && !first.empty() &&
                    std::none_of(first.begin(), first.end(), [](const std::u32string& t) { return is_blank(t); });
      if (header) {
        // Three cells are shape enough; a narrower row needs bold text throughout or, in
        // DrawingML, the table's firstRow flag.
        bool shaped = first.size() >= 3;
        if (!shaped) {
          std::vector<xmlNode*> runs;
          for (xmlNode* c : cells[0])
            each(c, [&](xmlNode* n) {
              if (local(n) != "r") return;
              for (xmlNode* t = n->children; t; t = t->next)
                if (local(t) == "t" && !is_blank(from_utf8(element_text(t)))) {
                  runs.push_back(n);
                  break;
                }
            });
          // The test for empty is needed because all_of is true for no runs.
          shaped = !runs.empty() && std::all_of(runs.begin(), runs.end(), [](xmlNode* r) { return is_bold(r); });
        }
        if (!shaped && f == Family::A)
          for (xmlNode* pr : children(tbl, f, "tblPr")) shaped = shaped || truthy(attr(pr, find_attr(pr, "firstRow")));
        // The value check comes last because it may run the planner, which a row without the shape
        // does not need.
        header = shaped && !row_has_values(first, planner, kinds);
      }
      for (size_t r = header ? 1 : 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
          std::vector<std::u32string> left(texts[r].begin(), texts[r].begin() + static_cast<long>(c));
          std::optional<std::u32string> head;
          // A row longer than the first has no header for its extra cells.
          if (header && c < first.size()) head = first[c];
          CellContext ctx = cell_context(left, head, texts[r][c]);
          if (ctx.prefix.empty()) continue;
          xmlNode* cell = cells[r][c];
          each(cell, [&](xmlNode* n) {
            if (!is(n, f, "p")) return;
            // The walk also reaches paragraphs of nested tables. The nearest enclosing cell owns a
            // paragraph, so those get their context when their own table's turn comes.
            xmlNode* owner = n->parent;
            while (owner && !is(owner, f, "tc")) owner = owner->parent;
            if (owner == cell) out[n] = ctx;
          });
        }
      }
    }
  } catch (const std::exception&) {
    // Contexts already built are dropped too, so a part never ends up with half of its tables in
    // context.
    return {};
  }
  return out;
}

}  // namespace tw::office
