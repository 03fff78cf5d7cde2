// HTML and XML redaction: the document read, its values detected (tables and
// record lists by their columns), embedded data: content and JSON scripts
// sent down their own roads, and the document written back.
#include "formats/text/markup.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "detect/word_tests.h"
#include "formats/contract/refusals.h"
#include "formats/nesting.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/link_renames.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/plain.h"
#include "formats/text/sniff.h"
#include "formats/text/tables.h"
#include "formats/text/markup_doc.h"

namespace tw {
namespace {

using markup_doc::ColumnTable;
using markup_doc::ColumnValue;
using markup_doc::Doc;
using markup_doc::Item;
using markup_doc::lower_ascii;
using markup_doc::apply_columns;
using markup_doc::close_block;
using markup_doc::html_tables;
using markup_doc::parse;
using markup_doc::rename_elements;
using markup_doc::xml_lists;
using markup_doc::starts_ci;
using markup_doc::ws;

// Turns an HTML or XML text into its redacted copy. The text is parsed into items and fields,
// table values get labels, detection runs with a column step, unsuitable link results are dropped,
// and the items are then written back in order. Writing recurses between items, tags and fields,
// while data: URIs and JSON scripts are passed to the engine held in this per-thread pointer,
// which MarkupContextScope sets and restores. Detection has to be finished before writing starts,
// because render_field replaces units of a field in place.
thread_local const MailEngine* markup_ctx = nullptr;

constexpr const char* BLANKED_NOTE = "an embedded picture/document could not be read and was blanked out";
constexpr std::u32string_view BLANK_GIF = U"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// The extension a data: URI's media type is read as, or empty.
std::string data_ext(const std::string& mtype) {
  static const std::map<std::string, std::string> own = {
      {"image/svg+xml", ".xml"}, {"application/xml", ".xml"}, {"text/xml", ".xml"},  {"text/html", ".html"},
      {"text/plain", ".txt"},    {"text/csv", ".csv"},        {"application/json", ".json"}, {"image/jpg", ".jpg"}};
  // The fixed table goes before the general lookup; the lines after it fold variant spellings into
  // one, such as ".htm" into ".html", so that later tests need to know a single form.
  if (auto it = own.find(mtype); it != own.end()) return it->second;
  std::string e = mime_ext(mtype);
  if (e == ".jpe") e = ".jpg";
  if (e == ".htm") e = ".html";
  if (e == ".svg") e = ".xml";
  return e;
}

bool text_family_ext(std::string_view e) {
  // The lists are copied into vectors so that one loop can run over all five whatever their own
  // types. render_data uses the answer twice: to accept a type without a claim from the engine,
  // and to decide which failures are passed on.
  for (auto set : {std::vector<std::string_view>(PLAIN_EXTS.begin(), PLAIN_EXTS.end()),
                   std::vector<std::string_view>(CSV_EXTS.begin(), CSV_EXTS.end()),
                   std::vector<std::string_view>(JSON_EXTS.begin(), JSON_EXTS.end()),
                   std::vector<std::string_view>(XML_EXTS.begin(), XML_EXTS.end()),
                   std::vector<std::string_view>(HTML_EXTS.begin(), HTML_EXTS.end())})
    if (std::find(set.begin(), set.end(), e) != set.end()) return true;
  return false;
}

std::u32string decode_refs(std::u32string_view s) {
  std::u32string out;
  // The second argument is the xml flag, so references are read with it off here, also for an item
  // that came from an XML document.
  for (const U& u : detail::_entity_units(s, false)) out += u.dec;
  return out;
}

void note_blanked(FileStats* stats) {
  if (!stats) return;
  stats->notes.emplace_back(BLANKED_NOTE);
  // A count that is absent or not a number starts again at 0, so the read cannot throw on a value
  // of another kind. The note itself is added once for each blanked item.
  long long n = stats->extra.contains("blanked_inline") && stats->extra["blanked_inline"].is_number()
                    ? stats->extra["blanked_inline"].get<long long>()
                    : 0;
  stats->extra["blanked_inline"] = n + 1;
}

// Takes the URI apart, has the decoded content redacted by the engine and puts it together again
// under the same header. The result is the raw text untouched, a blanked URI, or the URI with a
// new payload.
std::u32string render_data(const Item& item, FileStats* stats) {
  std::u32string_view raw = item.text;
  const MailEngine* engine = markup_ctx;
  std::u32string value = raw.find(U'&') != std::u32string_view::npos ? decode_refs(raw) : std::u32string(raw);
  size_t lead = 0;
  while (lead < value.size() && ws(value[lead])) ++lead;
  size_t comma = value.find(U',', lead);
  // Without a "data:" start after leading white space, or without a comma, there is no payload to
  // read, and the raw text goes back with its references as written.
  if (!starts_ci(value, lead, U"data:") || comma == std::u32string::npos) return std::u32string(raw);
  std::u32string header = value.substr(lead + 5, comma - lead - 5);
  std::u32string payload = value.substr(comma + 1);
  std::vector<std::u32string> params;
  // The <= makes an empty header still yield one empty parameter, which params[0] and
  // params.begin() + 1 below depend on. "image/png;base64" yields two.
  for (size_t p = 0; p <= header.size();) {
    size_t semi = header.find(U';', p);
    if (semi == std::u32string::npos) semi = header.size();
    params.push_back(std::u32string(trim(std::u32string_view(header).substr(p, semi - p))));
    p = semi + 1;
  }
  std::string mtype = narrow(lower_ascii(params[0]));
  if (mtype.empty()) mtype = "text/plain";
  bool base64 = std::any_of(params.begin() + 1, params.end(), [](const std::u32string& p) { return lower_ascii(p) == U"base64"; });
  std::string ext = data_ext(mtype);
  std::u32string leading = value.substr(0, lead);
  auto write = [&](std::u32string v) {
    bool held_lt = raw.find(U'<') != std::u32string_view::npos, held_gt = raw.find(U'>') != std::u32string_view::npos;
    // An unquoted value that held no reference is written as it is. In the other cases the value
    // is escaped again, since the references were decoded above.
    if (item.quote == 0 && raw.find(U'&') == std::u32string_view::npos) return v;
    std::u32string out = detail::_esc_attr(item.quote)(v);
    // A "<" that stood bare in the source would come back as "&lt;" after escaping, so it is
    // restored; ">" is treated likewise.
    if (held_lt)
      for (size_t p; (p = out.find(U"&lt;")) != std::u32string::npos;) out.replace(p, 4, U"<");
    if (held_gt)
      for (size_t p; (p = out.find(U"&gt;")) != std::u32string::npos;) out.replace(p, 4, U">");
    return out;
  };
  auto blanked = [&] {
    // An image is replaced header and all, whatever its own format, so it remains a readable
    // picture. Other types keep their header and get an empty payload.
    if (mtype.rfind("image/", 0) == 0) return write(leading + std::u32string(BLANK_GIF));
    return write(leading + U"data:" + header + U",");
  };
  // Without an engine nothing is claimed: an embedded image is then left out just below, while
  // embedded text goes on and ends in the FAILED_TO_LOAD error.
  bool claimed = !ext.empty() && engine && engine->claimed && engine->claimed(ext);
  if (ext.empty() || !(text_family_ext(ext) || claimed)) {
    // Content no handler reads is never copied unread: it is left out and listed.
    if (stats) {
      FileStats& s = *stats;
      if (!s.extra.contains("left_out") || !s.extra["left_out"].is_array()) s.extra["left_out"] = Json::array();
      s.extra["left_out"].push_back({{"path", "inline" + (ext.empty() ? std::string() : ext)},
                                     {"reason", "not_checked"},
                                     {"text", "embedded content of a type the app does not read: left out"}});
      if (!s.extra.contains("to_check")) s.extra["to_check"] = Json::array();
      s.notes.emplace_back("embedded content of a type the app does not read was left out of the copy");
    }
    return blanked();
  }
  std::string bytes;
  if (base64) {
    std::string ascii;
    // Wide characters must go before the cast to char, which keeps just the low byte: U+0141 would
    // otherwise turn into "A" and be decoded as data.
    for (char32_t c : payload)
      if (c < 0x80) ascii.push_back(static_cast<char>(c));
    bytes = base64_decode_lenient(ascii);
  } else {
    bytes = pct_decode(to_utf8(payload));
  }
  // The engine takes the statistics by reference, so a throwaway object stands in when the caller
  // passed none.
  FileStats scratch;
  FileStats& into = stats ? *stats : scratch;
  if (!engine || !engine->embedded) throw Error(FAILED_TO_LOAD);
  AttachmentOutput r;
  try {
    NestingScope level;
    r = engine->embedded(*engine, bytes, mtype, from_utf8("inline" + ext), into, 1);
  } catch (const Error& e) {
    // Too deep a nesting is passed on to the caller instead of being blanked, and so are failures
    // in the text family. Other types that cannot be read are blanked and counted. An
    // AttachmentError leads to blanking for text types too.
    if (std::string_view(e.tw_reason) == NESTING_REASON) throw;
    if (text_family_ext(ext)) throw;
    note_blanked(stats);
    return blanked();
  } catch (const AttachmentError&) {
    note_blanked(stats);
    return blanked();
  } catch (const std::exception&) {
    if (text_family_ext(ext)) throw;
    note_blanked(stats);
    return blanked();
  }
  // Unchanged content returns the raw text, which keeps its original line breaks, padding and
  // escapes; encoding it again would write the base64 in one line.
  if (r.bytes == bytes) return std::u32string(raw);
  std::u32string new_payload = base64 ? from_utf8(base64_encode(r.bytes)) : from_utf8(detail::_requote_like(r.bytes, payload));
  return write(leading + U"data:" + header + U"," + new_payload);
}

std::u32string render_items(const std::vector<Item>& items, Doc& d, const FieldEngine& engine,
                            std::vector<std::u32string>& tag_cache, std::vector<bool>& tag_done);

std::u32string render_tag(size_t t, Doc& d, const FieldEngine& engine, std::vector<std::u32string>& cache,
                          std::vector<bool>& done) {
  // Rendering once is more than a saving: a tag can hold data: items, and rendering those again
  // would call the engine and add their notes and counts a second time.
  if (done[t]) return cache[t];
  cache[t] = render_items(d.tags[t], d, engine, cache, done);
  done[t] = true;
  return cache[t];
}

std::u32string render_field(size_t fi, Doc& d, const FieldEngine& engine, std::vector<std::u32string>& cache,
                            std::vector<bool>& done) {
  Field& f = d.fields[fi];
  if (auto it = d.block_tags.find(fi); it != d.block_tags.end()) {
    size_t k = 0;
    // Fixed units with no decoded text are the places of inline tags: the first such unit takes
    // the first tag of the list, the second the second, so both must be in the same order. The
    // replacement decodes to nothing as well, so the offsets of the results still fit.
    for (U& u : f.units)
      if (u.kind == FIXED && u.dec.empty() && k < it->second.size())
        u = U(FIXED, render_tag(it->second[k++], d, engine, cache, done), U"");
  }
  if (f.result.empty()) return f.source();
  return f.render();
}

std::u32string render_items(const std::vector<Item>& items, Doc& d, const FieldEngine& engine,
                            std::vector<std::u32string>& cache, std::vector<bool>& done) {
  std::u32string out;
  for (const Item& it : items) {
    switch (it.kind) {
      case Item::LITERAL: out += it.text; break;
      case Item::FIELD: out += render_field(it.index, d, engine, cache, done); break;
      case Item::TAG: out += render_tag(it.index, d, engine, cache, done); break;
      case Item::DATA: out += render_data(it, d.stats); break;
      case Item::JSON: {
        const MailEngine* road = markup_ctx;
        // A script cannot be redacted without the engine's family function, so the document fails
        // here rather than being written with the script unread.
        if (!road || !road->family) throw Error(FAILED_TO_LOAD);
        out += road->family(it.text, ".json", d.stats);
        break;
      }
    }
  }
  return out;
}

// An HTML page's text blocks as the lines a reader sees, in order, for the
// company-block rule: each block a line; an empty paragraph ("<p>&nbsp;</p>")
// or a second line break in a row a blank line (none).
std::vector<std::optional<size_t>> html_lines(const Doc& d) {
  std::vector<std::optional<size_t>> lines;
  auto blank = [&] {
    // A blank goes in only after a text line, so the list neither starts with one nor holds two in
    // a row.
    if (!lines.empty() && lines.back()) lines.push_back(std::nullopt);
  };
  size_t breaks = 0;
  for (const Item& it : d.items) {
    if (it.kind == Item::FIELD) {
      // Fields without an entry in block_tags are passed over, and they do not reset the count of
      // line breaks either.
      if (!d.block_tags.count(it.index)) continue;
      lines.push_back(it.index);
      breaks = 0;
    } else if (it.kind == Item::TAG) {
      const std::vector<Item>& parts = d.tags[it.index];
      if (parts.empty() || lower_ascii(parts.front().text) != U"<br") continue;
      if (++breaks >= 2) blank();
    } else if (it.kind == Item::LITERAL) {
      if (it.text.find(U'\u00A0') != std::u32string::npos || lower_ascii(it.text).find(U"&nbsp") != std::u32string::npos ||
          it.text.find(U"&#160") != std::u32string::npos || lower_ascii(it.text).find(U"&#xa0") != std::u32string::npos)
        blank();
    }
  }
  return lines;
}

std::u32string markup(std::u32string_view text, const FieldEngine& engine, FileStats* stats, bool xml) {
  Doc d;
  d.xml = xml;
  d.stats = stats;
  parse(d, text);
  close_block(d);
  // A value in a table is read with its column's header as its label, as a
  // delimited table's cell is.
  std::vector<ColumnTable> tables = xml ? xml_lists(d) : html_tables(d);
  for (const ColumnTable& t : tables)
    for (const auto& row : t)
      for (const ColumnValue& v : row)
        if (v.head && !d.fields[v.field].label) d.fields[v.field].label = v.head;
  // A firm's block of lines (a mail signature, a letterhead) keeps the firm's
  // own address and numbers, and a home address's town on a line of its own
  // goes with its street, as the same text does in plain text.
  std::vector<std::optional<size_t>> lines;
  if (!xml) lines = html_lines(d);
  ColumnStep columns;
  // The step stays empty when there are neither tables nor lines. Inside it the column rules come
  // first, so the two line rules see the detections those rules leave. The indices in tables and
  // lines refer to d.fields, so the vector handed in must keep its order.
  if (!tables.empty() || !lines.empty())
    columns = [&](std::vector<Field>& fields, FileStats* st) {
      if (!tables.empty()) apply_columns(tables, fields, engine, st);
      if (!lines.empty()) {
        _line_company_blocks(fields, lines, st);
        _line_home_towns(fields, lines, engine, st);
      }
    };
  if (!d.fields.empty()) redact_fields(engine, d.fields, stats, false, columns);
  for (size_t fi : d.url_fields) {
    Field& f = d.fields[fi];
    std::u32string dec = f.dec();
    std::erase_if(f.result, [&](const Edit& e) {
      bool drop = !detail::_keep_url_result(dec, e);
      // The result has already been counted by redact_fields, so dropping it takes one off again;
      // the test above 0 keeps the count from going negative.
      if (drop && stats && stats->by_type_of(e.etype) > 0) stats->count(e.etype, -1);
      return drop;
    });
  }
  detail::_link_fixups(d.fields, engine);
  if (xml) rename_elements(d, engine);
  std::vector<std::u32string> cache(d.tags.size());
  std::vector<bool> done(d.tags.size());
  return render_items(d.items, d, engine, cache, done);
}

}  // namespace

const MailEngine* tw_markup_ctx() { return markup_ctx; }
// The former pointer is saved before the new one is set, so scopes can be nested. They have to end
// in reverse order on the thread that made them.
MarkupContextScope::MarkupContextScope(const MailEngine* engine) : previous_(markup_ctx) { markup_ctx = engine; }
MarkupContextScope::~MarkupContextScope() { markup_ctx = previous_; }

std::u32string redact_html(std::u32string_view text, const FieldEngine& engine, FileStats* stats) {
  return markup(text, engine, stats, false);
}

std::u32string redact_xml(std::u32string_view text, const FieldEngine& engine, FileStats* stats) {
  return markup(text, engine, stats, true);
}

}  // namespace tw
