// Markup read by its columns: HTML tables with a header row and XML record
// lists, their values labelled by their column's header and given to the
// column rules; XML element names that are a person's name renamed.
#include "formats/text/markup_doc.h"

#include "formats/text/markup.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/plain.h"
#include "formats/text/sniff.h"
#include "formats/text/tables.h"

namespace tw::markup_doc {
namespace {

const std::set<std::u32string> SCHEMA_WORDS = {
    U"a", U"account", U"address", U"alt", U"amount", U"an", U"and", U"at", U"birth", U"by", U"city", U"client",
    U"code", U"company", U"contact", U"country", U"created", U"customer", U"data", U"date", U"department", U"dept",
    U"description", U"details", U"display", U"doc", U"email", U"employee", U"end", U"entry", U"family", U"fax",
    U"field", U"file", U"first", U"from", U"full", U"get", U"given", U"group", U"has", U"home", U"id", U"image",
    U"in", U"info", U"is", U"item", U"key", U"last", U"line", U"link", U"list", U"mail", U"main", U"manager",
    U"middle", U"mobile", U"modified", U"name", U"names", U"nick", U"no", U"note", U"notes", U"num", U"number",
    U"of", U"office", U"on", U"or", U"org", U"organization", U"owner", U"page", U"path", U"person", U"phone",
    U"postal", U"primary", U"record", U"ref", U"role", U"row", U"secondary", U"set", U"ssn", U"start", U"state",
    U"status", U"street", U"sur", U"surname", U"tax", U"text", U"the", U"time", U"title", U"to", U"total", U"type",
    U"updated", U"uri", U"url", U"user", U"value", U"vendor", U"work", U"zip"};

}  // namespace

// XML element names that are a person's name, renamed in every tag.
void rename_elements(Doc& d, const FieldEngine& engine) {
  std::map<std::u32string, std::u32string> known;
  for (const Field& f : d.fields) {
    std::u32string dec = f.dec();
    for (const Edit& e : f.result)
      if (e.etype == "PERSON") known.emplace(nfc(std::u32string_view(dec).substr(e.start, e.end - e.start)), e.stand_in);
  }
  std::map<std::u32string, std::u32string> renamed;
  for (const auto& [ti, name] : d.elems) {
    if (renamed.count(name)) continue;
    // The name first maps to itself, so each "continue" below simply leaves it unchanged, and
    // later tags with the same name are not examined again.
    renamed[name] = name;
    size_t colon = name.rfind(U':');
    // A namespace prefix is kept with its colon: "x:Anna_Berg" splits into "x:" and "Anna_Berg",
    // and only the second part is judged.
    std::u32string prefix = colon == std::u32string::npos ? U"" : name.substr(0, colon + 1);
    std::u32string local = name.substr(prefix.size());
    std::vector<std::u32string> words, seps;
    // "Anna_Berg" gives the words "Anna" and "Berg" and the separator "_". A run of separators
    // counts as one, and a leading one yields an empty first word, which the test below rejects.
    for (size_t i = 0; i < local.size();) {
      size_t j = i;
      while (j < local.size() && local[j] != U'_' && local[j] != U'.' && local[j] != U'-') ++j;
      words.push_back(local.substr(i, j - i));
      size_t k = j;
      while (k < local.size() && (local[k] == U'_' || local[k] == U'.' || local[k] == U'-')) ++k;
      if (k > j) seps.push_back(local.substr(j, k - j));
      i = k;
    }
    if (words.size() < 2) continue;
    // Each word must begin with a capital and be no schema word, so "First_Name" is ruled out
    // while "Anna_Berg" goes on.
    bool ok = std::all_of(words.begin(), words.end(), [](const std::u32string& w) {
      return !w.empty() && is_upper(w[0]) && !SCHEMA_WORDS.count(to_lower(w));
    });
    if (!ok) continue;
    std::u32string view;
    for (const auto& w : words) view += (view.empty() ? U"" : U" ") + w;
    std::u32string stand_in;
    if (auto it = known.find(nfc(view)); it != known.end()) {
      stand_in = it->second;
    } else if (engine.plan) {
      std::vector<Edit> plan = engine.plan(view);
      if (plan.size() == 1 && plan[0].start == 0 && plan[0].end == view.size() && plan[0].etype == "PERSON")
        stand_in = plan[0].stand_in;
    }
    if (stand_in.empty() || stand_in == view) continue;
    std::vector<std::u32string> parts;
    for (size_t i = 0; i <= stand_in.size();) {
      size_t j = stand_in.find(U' ', i);
      if (j == std::u32string::npos) j = stand_in.size();
      std::u32string w;
      // Keeps letters, digits and the three separators, as blanks and other signs could break the
      // tag: "O'Neil" becomes "ONeil". Parts left empty are dropped.
      for (char32_t c : stand_in.substr(i, j - i))
        if (is_letter(c) || is_digit(c) || c == U'_' || c == U'.' || c == U'-') w.push_back(c);
      if (!w.empty()) parts.push_back(w);
      i = j + 1;
    }
    if (parts.empty()) continue;
    std::u32string joined;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) joined += parts.size() == words.size() ? seps[k - 1] : (seps.empty() ? U"_" : seps[0]);
      joined += parts[k];
    }
    // An XML name may not begin with a digit, "-" or ".", so such a result gets "_" in front.
    if (!(is_letter(joined[0]) || joined[0] == U'_')) joined.insert(joined.begin(), U'_');
    renamed[name] = prefix + joined;
    // Counted once for each distinct name, however many tags carry it.
    if (d.stats) d.stats->count("PERSON");
  }
  for (const auto& [ti, name] : d.elems) {
    const std::u32string& to = renamed[name];
    if (to == name) continue;
    std::u32string& opener = d.tags[ti][0].text;
    // The first item of the tag must end with the element name. Cutting by its length keeps what
    // stands before it: "<Anna_Berg" has 10 characters, less 9 leaves "<".
    opener = opener.substr(0, opener.size() - name.size()) + to;
  }
}

// Words of an element or attribute name, as a column header reads them:
// "firstName", "first_name" and "first-name" all give "first name".
std::u32string name_words(std::u32string_view name) {
  std::u32string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c == U'_' || c == U'-' || c == U'.') {
      if (!out.empty() && out.back() != U' ') out += U' ';
      continue;
    }
    // A blank goes in only where a capital follows a small letter, so "customerID" gives "customer
    // ID" and a run of capitals stays together.
    if (i > 0 && is_upper(c) && is_lower(name[i - 1]) && !out.empty() && out.back() != U' ') out += U' ';
    out += c;
  }
  return std::u32string(trim(out));
}

// HTML tables whose first row is all header cells, by their columns.
std::vector<ColumnTable> html_tables(const Doc& d) {
  std::vector<ColumnTable> out;
  for (const HtmlTable& t : d.tables) {
    if (t.spans_rows) continue;
    size_t first = 0;
    while (first < t.rows.size() && t.rows[first].empty()) ++first;
    // A header and at least one row below it are needed; the test also covers tables with no rows
    // or with empty ones only.
    if (first + 1 >= t.rows.size()) continue;
    const auto& head_row = t.rows[first];
    if (head_row.size() < 2 || !std::all_of(head_row.begin(), head_row.end(), [](const TableCell& c) { return c.head; }))
      continue;
    // Keyed by column number, not by place in the row, so a header cell without usable text leaves
    // its own column unlabelled and does not shift the others.
    std::map<size_t, std::u32string> heads;
    for (const TableCell& c : head_row)
      if (c.field != NO_FIELD && !c.mixed) heads[c.col] = std::u32string(trim(d.fields[c.field].dec()));
    ColumnTable table;
    for (size_t r = first + 1; r < t.rows.size(); ++r) {
      std::vector<ColumnValue> row;
      for (const TableCell& c : t.rows[r]) {
        if (c.field == NO_FIELD || c.mixed) continue;
        std::optional<std::u32string> head;
        if (auto it = heads.find(c.col); it != heads.end() && !it->second.empty()) head = it->second;
        row.push_back({c.field, std::move(head), static_cast<int64_t>(c.col)});
      }
      if (!row.empty()) table.push_back(std::move(row));
    }
    if (!table.empty()) out.push_back(std::move(table));
  }
  return out;
}

// XML record lists (two or more records of one name under one parent) by
// their columns: the child elements' texts and the attributes of each record.
std::vector<ColumnTable> xml_lists(const Doc& d) {
  // Grouped by parent and record name, then by record. Ordered maps give the tables and rows a
  // fixed order from run to run.
  std::map<std::pair<size_t, std::u32string>, std::map<size_t, std::vector<const XmlValue*>>> lists;
  for (const XmlValue& v : d.xml_values) lists[{v.list, v.record_name}][v.record].push_back(&v);
  std::vector<ColumnTable> out;
  for (const auto& [key, records] : lists) {
    if (records.size() < 2) continue;
    ColumnTable table;
    for (const auto& [rec, values] : records) {
      std::vector<ColumnValue> row;
      for (const XmlValue* v : values) {
        std::u32string dec = d.fields[v->field].dec();
        // Long texts and texts with line breaks are prose rather than column values. They are left
        // out of the row, but their fields remain in the document.
        if (trim(dec).size() > 200 || dec.find_first_of(U"\r\n") != std::u32string::npos) continue;
        std::u32string head = name_words(v->head);
        // The header text is also the column key, so values line up even when records list their
        // children in different orders; HTML tables use the column number instead.
        row.push_back({v->field, head, to_utf8(head)});
      }
      if (!row.empty()) table.push_back(std::move(row));
    }
    out.push_back(std::move(table));
  }
  return out;
}

// The column rules over the tables read; a failing rule leaves the
// detections as they were.
void apply_columns(const std::vector<ColumnTable>& tables, std::vector<Field>& fields, const FieldEngine& engine,
                   FileStats* stats) {
  for (const ColumnTable& t : tables) {
    // The try sits inside the loop, so a failure ends the work on one table and the next is still
    // read.
    try {
      Rows rows;
      for (const auto& values : t) {
        std::vector<Cell> row;
        for (const ColumnValue& v : values) {
          Cell c;
          c.head = v.head;
          c.text = fields[v.field].dec();
          c.col = v.col;
          // The cell points into the fields vector, which must not grow or move while the rules
          // run.
          c.ref = TableRef{&fields[v.field], 0};
          for (const Edit& e : fields[v.field].result) c.spans.push_back({e.start, e.end, e.etype});
          row.push_back(std::move(c));
        }
        rows.push_back(std::move(row));
      }
      _apply_table(rows, engine, stats, &fields);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace tw::markup_doc
