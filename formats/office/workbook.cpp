// The workbook readers: sheets, shared strings, number cells, header and
// footer codes and the other workbook parts turned into units.
#include "formats/office/workbook.h"

#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/text.h"
#include "formats/columns.h"
#include "formats/name_parts.h"
#include "formats/office/cell_writes.h"
#include "formats/office/part_items.h"
#include "formats/office/sheet_reading.h"
#include "formats/office/tables.h"
#include "formats/text/csv.h"

namespace tw::office {
namespace {

// The longest text read as a column's header.
constexpr size_t MAX_HEADER = 500;

std::optional<std::string> target_of(const RelsOf& rels, const std::string& part, std::string_view type_end) {
  for (const auto& [type, target] : rels(part))
    if (type.ends_with(type_end)) return target;
  return std::nullopt;
}

xmlNode* child(xmlNode* el, std::string_view name) {
  for (xmlNode* c = el->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && local(c) == name) return c;
  return nullptr;
}

Seg text_seg(xmlNode* el) {
  Seg s;
  s.el = el;
  return s;
}

Unit one(Seg s) {
  Unit u;
  u.segs.push_back(std::move(s));
  return u;
}

// A number cell's value shown as its format shows it, written back through `write`.
Seg computed_seg(std::u32string shown, std::function<void(const std::u32string&)> write) {
  Seg s;
  s.rendered = std::move(shown);
  s.write = std::move(write);
  return s;
}

long style_number(std::string_view s) {
  if (s.empty() || s.size() > 9) return 0;
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  return std::stol(std::string(s));
}

long style_of(const xmlNode* cell) {
  auto s = attr(cell, find_attr(cell, "s"));
  return s ? style_number(*s) : 0;
}

// A number cell of a held row. Its row stays held while the stand-in is
// written as a number, set into the row's bytes; a stand-in written as text
// parses the row into the tree and is written there, as any cell's is.
Seg held_number_seg(const NumberReading& reading, CalendarDate base, HeldRows& rows, size_t row, size_t cell,
                    std::string_view value) {
  if (reading.kind == NumberReading::Kind::Date) {
    DateTokens tokens = *reading.tokens;
    return computed_seg(reading.shown, [&rows, row, cell, tokens, base, old = from_utf8(value)](const std::u32string& shown) {
      if (!styled_standin(shown) && rows.set_value(row, cell, to_utf8(date_cell_value(tokens, base, old, shown)))) return;
      write_date_cell(rows.value_element(row, cell), tokens, base, shown);
    });
  }
  return computed_seg(reading.shown, [&rows, row, cell](const std::u32string& shown) {
    if (!styled_standin(shown)) {
      std::optional<std::u32string> number = number_cell_value(shown);
      if (!number) return;
      if (rows.set_value(row, cell, to_utf8(*number))) return;
    }
    write_number_cell(rows.value_element(row, cell), shown);
  });
}

// Header and footer codes: one unit per alignment section, its literal runs
// written back into the code string around the codes.
void add_hf(xmlNode* el, const std::string& part, Ctx& ctx) {
  ctx.coded.push_back(el);
  auto tokens = std::make_shared<std::vector<HfToken>>(hf_tokens(from_utf8(element_text(el))));
  for (const auto& pieces : hf_units(*tokens)) {
    Unit u;
    for (const HfPiece& p : pieces) {
      if (!p.token) {
        Seg s;
        s.fixed = p.fixed;
        u.segs.push_back(std::move(s));
        continue;
      }
      size_t i = *p.token;
      // A literal "&" is written "&&"; detection sees it once, and every "&"
      // of a stand-in is doubled again so that it never reads as a code.
      std::u32string shown;
      const std::u32string& raw = (*tokens)[i].raw;
      for (size_t k = 0; k < raw.size(); ++k) {
        shown += raw[k];
        if (raw[k] == U'&' && k + 1 < raw.size() && raw[k + 1] == U'&') ++k;
      }
      u.segs.push_back(computed_seg(shown, [el, tokens, i](const std::u32string& value) {
        std::u32string escaped;
        for (char32_t c : value) escaped += c == U'&' ? std::u32string(U"&&") : std::u32string(1, c);
        (*tokens)[i].raw = escaped;
        std::u32string joined;
        for (const HfToken& t : *tokens) joined += t.raw;
        set_element_text(el, to_utf8(joined));
      }));
    }
    ctx.add(std::move(u), part);
  }
}

// The name of the pivot cache field whose shared items hold `n` ("Account"
// over <cacheField><sharedItems><s v=.../>), if it is one.
std::optional<std::u32string> pivot_field(const xmlNode* n) {
  const xmlNode* items = n->parent;
  if (!items || items->type != XML_ELEMENT_NODE || local(items) != "sharedItems") return std::nullopt;
  const xmlNode* field = items->parent;
  if (!field || field->type != XML_ELEMENT_NODE || local(field) != "cacheField") return std::nullopt;
  std::optional<std::string> name = attr(field, find_attr(field, "name"));
  if (!name || name->empty()) return std::nullopt;
  return from_utf8(*name);
}

void add_item(const PartItem& item, const std::string& part, Ctx& ctx, Workbook& book) {
  if (item.what == PartItem::What::Reference) {
    book.refs.push_back({item.element, item.attr, part, item.kind});
    return;
  }
  if (item.what == PartItem::What::TableName) {
    book.names.push_back({item.element, item.attr, part, RefKind::XlName});
    return;
  }
  if (item.what == PartItem::What::HeaderFooter) {
    add_hf(item.element, part, ctx);
    return;
  }
  if (item.what != PartItem::What::Text && item.what != PartItem::What::PersonText) return;
  Seg s = text_seg(item.element);
  if (!item.attr.empty()) {
    s.attr = find_attr(item.element, item.attr);
    if (!s.attr) return;
  }
  Unit u = one(std::move(s));
  u.person = item.what == PartItem::What::PersonText;
  // A pivot cache repeats its source column's values: each is read under the
  // column's name, as the sheet's cell under its header, so that it gets the
  // same reading and stand-in there.
  if (std::optional<std::u32string> field = pivot_field(item.element))
    give_context(u, cell_context({}, field, u.text));
  ctx.add(std::move(u), part);
}

using Prefixes = std::map<const xmlNode*, CellContext>;

void add_containers(xmlNode* root, const std::string& part, Ctx& ctx, const std::set<std::string>& containers,
                    const Prefixes& prefixes, std::map<const xmlNode*, size_t>* item_units = nullptr) {
  for (const StringContainer& c : string_containers(root, containers)) {
    Unit u;
    for (xmlNode* t : c.texts) u.segs.push_back(text_seg(t));
    if (!c.phonetic)
      if (auto it = prefixes.find(c.container); it != prefixes.end()) give_context(u, it->second);
    size_t before = ctx.units.size();
    ctx.add(std::move(u), part);
    if (item_units && ctx.units.size() > before && local(c.container) == "si") (*item_units)[c.container] = before;
  }
}

// One sheet's cells. Shared-string cells give their item the context of the
// first cell that had one (`si_prefix`); the items are read afterwards.
void collect_sheet(xmlNode* root, HeldRows* held, const std::string& part, Ctx& ctx,
                   const std::vector<std::u32string>& shared, const std::vector<xmlNode*>& items,
                   const WorkbookFormats& formats, Prefixes& si_prefix, Workbook& book,
                   const std::vector<xmlNode*>& tables) {
  SheetGrid grid = sheet_grid(root, shared, held);
  std::optional<size_t> head = header_row(
      grid.rows,
      [&ctx](const std::vector<std::u32string>& t) { return row_has_values(t, ctx.planner, ctx.engine.label_kinds); },
      [&ctx](const std::vector<std::u32string>& t) { return labels_left(t, ctx.planner); });
  // A header is a short label: a cell of thousands of characters heads no
  // column. Every cell under a header keeps a copy of it, so one huge string
  // shown in a whole header row would otherwise cost its size once per cell.
  std::map<long, const std::u32string*> headers;
  if (head)
    for (const GridCell& c : grid.rows[*head].cells)
      if (std::u32string_view h = trim(*c.text); h.size() <= MAX_HEADER)
        headers[c.column] = &*book.headers.emplace(h).first;
  // This sheet's entries of the workbook's columns, found without building
  // their (part, column) key for every cell.
  std::map<long, std::vector<CellRef>*> sheet_columns;
  auto column_refs = [&](long column) -> std::vector<CellRef>& {
    auto [it, fresh] = sheet_columns.try_emplace(column, nullptr);
    if (fresh) it->second = &book.columns[{part, column}];
    return *it->second;
  };

  // Whether a column's header names an identifier, asked once a column.
  std::map<long, bool> id_heads;
  auto id_head = [&](long column, const std::u32string& text) {
    auto [it, fresh] = id_heads.try_emplace(column, false);
    if (fresh && ctx.engine.label_kinds) {
      std::set<std::string> kinds = ctx.engine.label_kinds(text);
      it->second = kinds.count("id") > 0;
    }
    return it->second;
  };

  uint32_t sheet_id = static_cast<uint32_t>(book.line_sheets.size());
  book.line_sheets.push_back(part);
  std::vector<CellRef>& sheet_cells = book.sheet_cells.emplace_back();
  // A part listed twice is one sheet to the column rules.
  uint32_t table_sheet =
      static_cast<uint32_t>(std::find(book.line_sheets.begin(), book.line_sheets.end(), part) - book.line_sheets.begin());
  for (size_t r = 0; r < grid.rows.size(); ++r) {
    GridRow& row = grid.rows[r];
    std::vector<std::u32string> left;
    size_t filled = std::count_if(row.cells.begin(), row.cells.end(), [](const GridCell& c) {
      bool value = c.element ? child(c.element, "v") != nullptr : c.held_value.has_value();
      return c.text ? !is_blank(*c.text) : c.type == CellType::Number && value;
    });
    if (filled >= 3) book.line_cells.push_back({sheet_id, row.number, 0, {}, true});
    for (GridCell& cell : row.cells) {
      CellContext cc;
      bool id_column = false;
      if (!(head && r == *head)) {
        std::optional<std::u32string> header;
        if (head && r > *head)
          if (auto h = headers.find(cell.column); h != headers.end()) {
            header = *h->second;
            id_column = id_head(cell.column, *h->second);
          }
        std::u32string_view value = cell.text ? *cell.text : std::u32string_view(U"0");
        cc = cell_context(left, header, value);
        if (!cc.prefix.empty()) cc.column = ctx.column(part, cell.column);
      }
      xmlNode* el = cell.element;
      size_t units_before = ctx.units.size();
      if (cell.formula) book.refs.push_back({cell.formula, {}, part, RefKind::Formula});
      switch (cell.type) {
        case CellType::SharedString:
          if (cell.shared_index && !cc.prefix.empty() && *cell.shared_index < static_cast<long>(items.size()))
            si_prefix.emplace(items[static_cast<size_t>(*cell.shared_index)], cc);
          break;
        case CellType::InlineString:
          if (xmlNode* is = child(el, "is")) {
            Prefixes own{{is, cc}};
            add_containers(is, part, ctx, {"is", "rPh"}, own);
          }
          break;
        case CellType::FormulaString:
          if (xmlNode* v = child(el, "v")) {
            Unit u = one(text_seg(v));
            give_context(u, cc);
            ctx.add(std::move(u), part);
          }
          break;
        case CellType::Number: {
          if (cell.computed) break;
          std::u32string raw;
          long style = 0;
          if (el) {
            xmlNode* v = child(el, "v");
            if (!v) break;
            raw = from_utf8(element_text(v));
            style = style_of(el);
          } else {
            if (!cell.held_value) break;
            raw = from_utf8(*cell.held_value);
            style = style_number(cell.held_style);
          }
          auto reading = read_number_cell(raw, style, formats, !cc.prefix.empty());
          // A staff or member number of four or five digits stored as a
          // number is read under its header too, as the same table saved as
          // text is; other short numbers stay figures.
          if (!reading && id_column) reading = short_id_number(raw, style, formats);
          if (!reading) break;
          Seg s;
          if (!el) {
            s = held_number_seg(*reading, formats.base, *grid.held, *row.held,
                                static_cast<size_t>(&cell - row.cells.data()), *cell.held_value);
          } else {
            xmlNode* v = child(el, "v");
            if (reading->kind == NumberReading::Kind::Date) {
              DateTokens tokens = *reading->tokens;
              CalendarDate base = formats.base;
              s = computed_seg(reading->shown, [v, tokens, base](const std::u32string& shown) {
                write_date_cell(v, tokens, base, shown);
              });
            } else {
              s = computed_seg(reading->shown, [v](const std::u32string& shown) { write_number_cell(v, shown); });
            }
          }
          Unit u = one(std::move(s));
          give_context(u, cc);
          ctx.add(std::move(u), part);
          break;
        }
        case CellType::Other:
          break;
      }
      CellRef ref;
      if (cell.type == CellType::SharedString && cell.shared_index && cell.text && !is_blank(*cell.text))
        ref.item = items[static_cast<size_t>(*cell.shared_index)];
      else if (ctx.units.size() > units_before)
        ref.unit = units_before;
      if (ref.item || ref.unit) sheet_cells.push_back(ref);
      if (!cc.prefix.empty() && (ref.item || ref.unit)) column_refs(cell.column).push_back(ref);
      if (filled < 3 && (ref.item || ref.unit)) book.line_cells.push_back({sheet_id, row.number, cell.column, ref, false});
      if (head && (ref.item || ref.unit)) {
        if (r == *head) {
          book.head_cells.push_back(ref);
        } else if (r > *head) {
          if (auto h = headers.find(cell.column); h != headers.end())
            book.cells.push_back({table_sheet, row.number, cell.column, h->second, ref});
        }
      }
      // A label of more than 100 characters is never read as one.
      if (cell.text && !is_blank(*cell.text) && trim(*cell.text).size() <= 100) left.emplace_back(*cell.text);
    }
  }
  for (const PartItem& item : sheet_items(root)) add_item(item, part, ctx, book);
  for (xmlNode* table : tables)
    for (const TableHead& th : table_heads(grid.rows, table)) book.col_heads[th.column] = cell_element(grid, *th.cell);
}

// A sheet's name as a unit: once it takes a stand-in, the name is made valid
// and unique among the sheets and every reference to the sheet follows it.
void add_sheet_name(xmlNode* el, const std::string& part, Ctx& ctx, const std::shared_ptr<Workbook>& book) {
  const xmlAttr* a = find_attr(el, "name");
  if (!a) return;
  Seg s = text_seg(el);
  s.attr = a;
  Unit u = one(std::move(s));
  u.kind = "sheet";
  std::weak_ptr<Workbook> weak = book;
  u.hook = [el, a, weak](const std::u32string& before, const std::u32string& after) {
    auto wb = weak.lock();
    if (!wb || before == after) return;
    wb->taken.erase(to_lower(before));
    std::u32string clean = clean_sheet_name(after, wb->taken);
    wb->taken.insert(to_lower(clean));
    set_attr(el, a, to_utf8(clean));
    wb->sheets.emplace_back(before, clean);
  };
  ctx.add(std::move(u), part);
}

}  // namespace

void collect_sml_part(xmlNode* root, const std::string& part, Ctx& ctx, Workbook& book) {
  add_containers(root, part, ctx, ALL_CONTAINERS, {});
  for (const PartItem& item : misc_items(root)) add_item(item, part, ctx, book);
  // A chart sheet prints with its own header and footer.
  for (const PartItem& item : sheet_items(root))
    if (item.what == PartItem::What::HeaderFooter) add_hf(item.element, part, ctx);
}

void collect_chart_refs(xmlNode* root, const std::string& part, Workbook& book) {
  for (const PartItem& item : chart_items(root))
    if (item.what == PartItem::What::Reference) book.refs.push_back({item.element, item.attr, part, item.kind});
}

void collect_chart_codes(xmlNode* root, const std::string& part, Ctx& ctx) {
  for (const PartItem& item : chart_items(root))
    if (item.what == PartItem::What::HeaderFooter) add_hf(item.element, part, ctx);
}

namespace {

std::optional<size_t> unit_of(const Workbook& book, const CellRef& ref) {
  if (ref.unit) return ref.unit;
  auto it = book.item_units.find(ref.item);
  if (it == book.item_units.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<SheetCell> sheet_line_cells(const Workbook& book) {
  std::vector<SheetCell> out;
  out.reserve(book.line_cells.size());
  for (const Workbook::LineCell& c : book.line_cells) {
    std::optional<size_t> unit = c.wide ? std::nullopt : unit_of(book, c.ref);
    if (!c.wide && !unit) continue;
    out.push_back({c.sheet, c.row, c.column, unit});
  }
  return out;
}

namespace {

// Cells under name-part headers ("Surname", "Vorname", "Last name") hold
// parts of a person's name, whatever their words read as alone ("England",
// "Wales"): they take the whole value's person stand-in, as the same sheet
// saved as delimited text does. A placeholder there ("n/a") is no name.
void name_part_cells(const Workbook& book, const Ctx& ctx, std::vector<std::vector<Rep>>& plans,
                     const WholeValue& whole) {
  std::vector<size_t> units;
  std::vector<SheetNameCell> cells;
  std::set<size_t> seen;
  for (const TableCell& tc : book.cells) {
    auto u = unit_of(book, tc.ref);
    if (!u || *u >= plans.size() || !seen.insert(*u).second) continue;
    const Unit& unit = ctx.units[*u];
    SheetNameCell& cell = cells.emplace_back();
    cell.text = unit.text;
    cell.head = *tc.header;
    cell.rendered = unit.rendered();
    for (const Rep& r : plans[*u]) (r.etype == "PERSON" ? cell.persons : cell.others).push_back({r.start, r.end});
    units.push_back(*u);
  }
  const NameWordTools& tools = name_word_tools();
  auto listed = [&](std::u32string_view w) {
    return (tools.given && tools.given->count(w)) || (tools.family && tools.family->count(w));
  };
  for (const SheetNameEdit& e : sheet_name_parts(cells, listed)) {
    std::vector<Rep>& plan = plans[units[e.cell]];
    if (!e.replace) {
      std::erase_if(plan, [&](const Rep& r) { return r.etype == "PERSON" && r.start == e.start && r.end == e.end; });
      continue;
    }
    std::u32string value(cells[e.cell].text.substr(e.start, e.end - e.start));
    std::u32string fake = whole(value, "PERSON");
    if (fake.empty() || fake == value) continue;
    std::erase_if(plan, [&](const Rep& r) { return r.start >= e.start && r.end <= e.end; });
    plan.push_back(Rep{e.start, e.end, value, fake, "PERSON"});
    std::sort(plan.begin(), plan.end(), [](const Rep& x, const Rep& y) { return x.start < y.start; });
  }
}


}  // namespace

std::unordered_map<size_t, std::optional<std::u32string>> unit_heads(const Workbook& book) {
  std::unordered_map<size_t, std::optional<std::u32string>> out;
  for (const TableCell& tc : book.cells) {
    auto u = unit_of(book, tc.ref);
    if (!u) continue;
    auto [it, fresh] = out.emplace(*u, *tc.header);
    if (!fresh && it->second && *it->second != *tc.header) it->second.reset();
  }
  return out;
}

std::vector<std::vector<size_t>> column_units(const Workbook& book) {
  std::vector<std::vector<size_t>> out;
  std::set<size_t> placed;
  for (const auto& [key, refs] : book.columns) {
    out.emplace_back();
    for (const CellRef& ref : refs)
      if (auto u = unit_of(book, ref); u && placed.insert(*u).second) out.back().push_back(*u);
  }
  return out;
}

std::vector<std::vector<size_t>> sheet_units(const Workbook& book) {
  std::vector<std::vector<size_t>> out;
  for (const std::vector<CellRef>& refs : book.sheet_cells) {
    std::set<size_t> placed;
    std::vector<size_t>& units = out.emplace_back();
    for (const CellRef& ref : refs)
      if (auto u = unit_of(book, ref); u && placed.insert(*u).second) units.push_back(*u);
  }
  return out;
}

namespace {

// A header of several words ("Billing Street", "Shipping City") names its
// column, as it does in the same table saved as delimited text: its readings
// as a street, a town or part of a name are withdrawn alike.
void header_label_cells(const Workbook& book, const Ctx& ctx, std::vector<std::vector<Rep>>& plans) {
  std::vector<size_t> heads;
  for (const CellRef& ref : book.head_cells)
    if (auto u = unit_of(book, ref); u && *u < plans.size() && !plans[*u].empty()) heads.push_back(*u);
  if (heads.empty()) return;
  std::set<std::u32string> data_words;
  for (const TableCell& tc : book.cells) {
    auto u = unit_of(book, tc.ref);
    if (!u || *u >= plans.size()) continue;
    for (const Rep& r : plans[*u])
      if (r.etype == "PERSON")
        for (auto& w : header_words_lower(std::u32string_view(ctx.units[*u].text).substr(r.start, r.end - r.start)))
          data_words.insert(std::move(w));
  }
  // The office reader is handed no names of the run: only a listed name or
  // one the sheet's data holds keeps part of a header a person.
  WordTest known_word = [](const std::u32string&) { return false; };
  WordTest data_word = [&](const std::u32string& w) { return data_words.count(w) > 0; };
  for (size_t u : heads) {
    std::vector<Rep>& plan = plans[u];
    std::vector<TypedRange> spans;
    for (const Rep& r : plan) spans.push_back({r.start, r.end, r.etype});
    std::vector<size_t> drops = header_label_readings(ctx.units[u].text, spans, data_word, known_word);
    for (auto k = drops.rbegin(); k != drops.rend(); ++k) plan.erase(plan.begin() + static_cast<std::ptrdiff_t>(*k));
  }
}

}  // namespace

void apply_column_rules(const Workbook& book, const Ctx& ctx, std::vector<std::vector<Rep>>& plans,
                        const WholeValue& whole) {
  // Key and value sheets ("Lender: <company>, LLC", "Lender phone: ..."): one
  // sheet is one record, and a company's details under its role stay.
  {
    std::map<std::string, std::vector<Cell>> parties;
    std::set<size_t> seen;
    for (const auto& [key, refs] : book.columns)
      for (const CellRef& ref : refs) {
        auto u = unit_of(book, ref);
        if (!u || *u >= plans.size() || !seen.insert(*u).second) continue;
        const Unit& unit = ctx.units[*u];
        std::u32string prefix(trim(unit.prefix));
        if (prefix.empty() || prefix.back() != U':' || prefix.find(U',') != std::u32string::npos) continue;
        Cell cell;
        cell.head = std::u32string(trim(std::u32string_view(prefix).substr(0, prefix.size() - 1)));
        cell.text = unit.text;
        for (const Rep& r : plans[*u]) cell.spans.push_back({r.start, r.end, r.etype});
        cell.col = static_cast<int64_t>(key.second);
        cell.ref = *u;
        parties[key.first].push_back(std::move(cell));
      }
    for (auto& [part, cells] : parties) {
      std::vector<Cell*> ptrs;
      for (Cell& c : cells) ptrs.push_back(&c);
      for (const ColumnAction& act : party_actions(ptrs)) {
        if (act.kind != ColumnAction::Kind::drop) continue;
        std::erase_if(plans.at(std::any_cast<size_t>(act.cell->ref)),
                      [&](const Rep& r) { return act.types.count(r.etype) > 0; });
      }
    }
  }

  // Columns of people: the names detection did not read whole are completed.
  // A unit counts in the first column that used it.
  std::set<size_t> placed;
  for (const auto& [key, refs] : book.columns) {
    std::vector<Cell> cells;
    for (const CellRef& ref : refs) {
      auto u = unit_of(book, ref);
      if (!u || *u >= plans.size() || !placed.insert(*u).second) continue;
      const Unit& unit = ctx.units[*u];
      if (unit.rendered() || is_blank(unit.text)) continue;
      Cell cell;
      cell.text = unit.text;
      for (const Rep& r : plans[*u]) cell.spans.push_back({r.start, r.end, r.etype});
      cell.col = static_cast<int64_t>(key.second);
      cell.ref = *u;
      cells.push_back(std::move(cell));
    }
    std::vector<Cell*> ptrs;
    for (Cell& c : cells) ptrs.push_back(&c);
    auto complete = name_column(ptrs);
    if (!complete) continue;
    for (Cell* c : *complete) {
      size_t u = std::any_cast<size_t>(c->ref);
      std::u32string t(trim(c->text));
      std::u32string fake = whole(t, "PERSON");
      if (fake.empty() || fake == t) continue;
      size_t start = c->text.find(t);
      plans[u] = {Rep{start, start + t.size(), t, fake, "PERSON"}};
    }
  }

  // A header such as "Name" or "Contact" is a label, never a person.
  for (const CellRef& ref : book.head_cells) {
    auto u = unit_of(book, ref);
    if (!u || *u >= plans.size() || plans[*u].empty()) continue;
    std::set<std::string> kinds = ctx.engine.label_kinds ? ctx.engine.label_kinds(trim(ctx.units[*u].text))
                                                         : std::set<std::string>{};
    if (std::any_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k != "place"; }))
      std::erase_if(plans[*u], [](const Rep& r) { return r.etype == "PERSON"; });
  }
  header_label_cells(book, ctx, plans);
  if (book.cells.empty()) return;

  // The rows in the order first met, each row's cells by column. Each row
  // is sized before it is filled: grown cell by cell, the rows of a large
  // sheet kept a quarter of their room unused.
  Rows rows;
  {
    struct Placed {
      const TableCell* cell;
      size_t unit, row;
    };
    std::vector<Placed> placed;
    std::vector<size_t> sizes;
    std::map<std::pair<uint32_t, long>, size_t> row_at;
    for (const TableCell& tc : book.cells) {
      auto u = unit_of(book, tc.ref);
      if (!u || *u >= plans.size()) continue;
      auto [it, fresh] = row_at.emplace(std::pair{tc.sheet, tc.row}, sizes.size());
      if (fresh) sizes.push_back(0);
      ++sizes[it->second];
      placed.push_back({&tc, *u, it->second});
    }
    rows.resize(sizes.size());
    for (size_t r = 0; r < rows.size(); ++r) rows[r].reserve(sizes[r]);
    for (const Placed& p : placed) {
      const Unit& unit = ctx.units[p.unit];
      Cell cell;
      cell.head = *p.cell->header;
      cell.text = unit.text;
      cell.spans.reserve(plans[p.unit].size());
      for (const Rep& r : plans[p.unit]) cell.spans.push_back({r.start, r.end, r.etype});
      cell.col = static_cast<int64_t>(p.cell->column);
      cell.ref = p.unit;
      cell.rendered = unit.rendered();
      rows[p.row].push_back(std::move(cell));
    }
  }
  for (auto& row : rows)
    std::stable_sort(row.begin(), row.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });

  for (const ColumnAction& act : table_actions(rows)) {
    size_t u = std::any_cast<size_t>(act.cell->ref);
    std::vector<Rep>& plan = plans.at(u);
    if (act.kind == ColumnAction::Kind::drop) {
      std::erase_if(plan, [&](const Rep& r) { return act.types.count(r.etype) > 0; });
      continue;
    }
    if (act.end > act.cell->text.size() || act.start >= act.end) throw std::out_of_range("column rule outside its cell");
    std::u32string value = act.cell->text.substr(act.start, act.end - act.start);
    std::u32string fake = whole(value, act.etype);
    if (fake.empty() || fake == value) continue;
    std::erase_if(plan, [&](const Rep& r) { return !(r.end <= act.start || r.start >= act.end); });
    plan.push_back(Rep{act.start, act.end, value, fake, act.etype});
    std::sort(plan.begin(), plan.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  }
  name_part_cells(book, ctx, plans, whole);
}

void rename_defined_names(Workbook& book, Ctx& ctx, const ExtendFn& extend) {
  std::set<std::u32string> taken;
  std::vector<std::u32string> olds;
  for (const WorkbookRef& n : book.names) {
    const xmlAttr* a = find_attr(n.element, n.attr);
    olds.push_back(a ? from_utf8(attr(n.element, a).value_or("")) : U"");
    taken.insert(casefold(olds.back()));
    if (worth(olds.back())) ctx.planner.want(xl_name_text(olds.back()));
  }
  ctx.planner.run();
  for (size_t i = 0; i < book.names.size(); ++i) {
    const WorkbookRef& n = book.names[i];
    const std::u32string& old = olds[i];
    // Names beginning "_xl" are the suite's own (print areas, filters, new functions).
    if (!worth(old) || old.starts_with(U"_xl")) continue;
    auto done = book.name_renames.find(casefold(old));
    std::u32string clean;
    if (done != book.name_renames.end()) {
      clean = done->second;
    } else {
      std::u32string text = xl_name_text(old);
      std::vector<Rep> reps = extend(text, ctx.planner.reps(text));
      if (reps.empty()) continue;
      clean = clean_xl_name(splice(old, underscored(old, reps)), old, taken);
    }
    if (clean.empty() || clean == old) continue;
    taken.insert(casefold(clean));
    book.name_renames.emplace(casefold(old), clean);
    set_attr(n.element, find_attr(n.element, n.attr), to_utf8(clean));
    ctx.dirty.insert(n.part);
    if (n.attr == "name") ++ctx.stats["PERSON"];
  }
}

void rewrite_references(Workbook& book, Ctx& ctx) {
  // A quoted literal is read as a cell holding it would be.
  LiteralFn literal = [&ctx](std::u32string_view text) {
    std::u32string t(text);
    if (!worth(t)) return t;
    ctx.planner.want(t);
    ctx.planner.run();
    return splice(t, ctx.planner.reps(t));
  };
  // Table columns: a column tied to its header cell takes the cell's new
  // text, so the table stays valid; any other is redacted as a literal.
  std::vector<TableColumn> columns;
  std::vector<const WorkbookRef*> column_refs;
  for (const WorkbookRef& ref : book.refs) {
    if (ref.kind != RefKind::Known || local(ref.element) != "tableColumn") continue;
    const xmlAttr* a = find_attr(ref.element, ref.attr);
    if (!a) continue;
    TableColumn column;
    column.name = from_utf8(attr(ref.element, a).value_or(""));
    xmlNode* table = ref.element->parent ? ref.element->parent->parent : nullptr;
    if (table && table->type == XML_ELEMENT_NODE)
      for (const char* n : {"name", "displayName"})
        if (auto v = attr(table, find_attr(table, n))) column.table_names.push_back(from_utf8(*v));
    if (auto head = book.col_heads.find(ref.element); head != book.col_heads.end())
      column.header_text = current_cell_text(head->second, book.items);
    columns.push_back(std::move(column));
    column_refs.push_back(&ref);
  }
  ColumnRenames column_renames;
  std::vector<std::optional<std::u32string>> new_columns =
      table_column_renames(columns, book.name_renames, literal, column_renames);
  std::set<const xmlNode*> columns_done;
  for (size_t i = 0; i < column_refs.size(); ++i) {
    const WorkbookRef& ref = *column_refs[i];
    columns_done.insert(ref.element);
    if (!new_columns[i]) continue;
    set_attr(ref.element, find_attr(ref.element, ref.attr), to_utf8(*new_columns[i]));
    ctx.dirty.insert(ref.part);
  }

  LinkRenames renames;
  renames.sheets = &book.sheets;
  renames.names = &book.name_renames;
  renames.columns = &column_renames;
  for (const WorkbookRef& ref : book.refs) {
    if (columns_done.count(ref.element) && ref.kind == RefKind::Known) continue;
    const xmlAttr* a = ref.attr.empty() ? nullptr : find_attr(ref.element, ref.attr);
    if (!ref.attr.empty() && !a) continue;
    std::string old = a ? attr(ref.element, a).value_or("") : element_text(ref.element);
    std::u32string text = from_utf8(old);
    std::u32string now = rewrite_reference(ref.kind, text, renames, literal);
    if (now == text) continue;
    if (a) set_attr(ref.element, a, to_utf8(now));
    else set_element_text(ref.element, to_utf8(now));
    ctx.dirty.insert(ref.part);
  }
}

std::shared_ptr<Workbook> collect_workbook(const std::string& wb_part, const TreeOf& tree, const RelsOf& rels,
                                           Ctx& ctx, const HeldOf& held) {
  auto book = std::make_shared<Workbook>();
  std::set<std::string>& read = book->read;
  read.insert(wb_part);
  xmlDoc* wb = tree(wb_part);
  if (wb) {
    xmlNode* root = xmlDocGetRootElement(wb);
    std::vector<PartItem> items = workbook_items(root);
    for (const PartItem& item : items)
      if (item.what == PartItem::What::SheetName)
        if (auto name = attr(item.element, find_attr(item.element, "name"))) book->taken.insert(to_lower(from_utf8(*name)));
    for (const PartItem& item : items) {
      if (item.what == PartItem::What::SheetName) add_sheet_name(item.element, wb_part, ctx, book);
      else if (item.what == PartItem::What::Reference) book->refs.push_back({item.element, item.attr, wb_part, item.kind});
      else if (item.what == PartItem::What::TableName) book->names.push_back({item.element, item.attr, wb_part, RefKind::XlName});
    }
  }
  std::optional<std::string> styles = target_of(rels, wb_part, "/styles");
  WorkbookFormats formats = workbook_formats(wb, styles ? tree(*styles) : nullptr);

  std::optional<std::string> sst_part = target_of(rels, wb_part, "/sharedStrings");
  xmlNode* sst_root = nullptr;
  if (sst_part)
    if (xmlDoc* d = tree(*sst_part)) sst_root = xmlDocGetRootElement(d);
  std::vector<xmlNode*> items = sst_root ? shared_items(sst_root) : std::vector<xmlNode*>{};
  book->items = items;
  std::vector<std::u32string> shared;
  shared.reserve(items.size());
  for (xmlNode* si : items) shared.push_back(sml_string_text(si));

  Prefixes si_prefix;
  for (const auto& [type, target] : rels(wb_part)) {
    if (!type.ends_with("/worksheet")) continue;
    xmlDoc* d = tree(target);
    if (!d) continue;
    read.insert(target);
    std::vector<xmlNode*> tables;
    for (const auto& [ttype, table] : rels(target))
      if (ttype.ends_with("/table"))
        if (xmlDoc* t = tree(table)) tables.push_back(xmlDocGetRootElement(t));
    collect_sheet(xmlDocGetRootElement(d), held ? held(target) : nullptr, target, ctx, shared, items, formats,
                  si_prefix, *book, tables);
  }
  if (sst_root) {
    read.insert(*sst_part);
    add_containers(sst_root, *sst_part, ctx, SHARED_CONTAINERS, si_prefix, &book->item_units);
  }
  return book;
}

}  // namespace tw::office
