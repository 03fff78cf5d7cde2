// Opening, reading, planning, writing back and re-packing one package.
#include "formats/office/package.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/text.h"
#include "formats/common.h"
#include "formats/contract/extensions.h"
#include "formats/office/company_keeps.h"
#include "formats/office/company_places.h"
#include "formats/office/final_rules.h"
#include "formats/office/legal_forms.h"
#include "formats/office/macros.h"
#include "formats/office/noise_filters.h"
#include "formats/office/package_names.h"
#include "formats/office/package_pictures.h"
#include "formats/office/person_rows.h"
#include "formats/office/readers.h"
#include "formats/office/sheet_reading.h"
#include "formats/office/sweep.h"
#include "formats/office/table_context.h"
#include "formats/office/vector.h"
#include "formats/office/workbook.h"
#include "formats/office/xml.h"
#include "formats/table_names.h"
#include "formats/zip/zip.h"

namespace tw::office {
namespace {

// Unpacked bytes one member, and all members together, may take in memory.
constexpr uint64_t MEMBER_CAP = 1ull << 30;
constexpr uint64_t TOTAL_CAP = 4ull << 30;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ext_of(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(name.substr(dot));
}

std::string file_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool xmlish(const std::string& name) {
  std::string l = lower(name);
  return l.ends_with(".xml") || l.ends_with(".rels") || l.ends_with(".vml") || l.ends_with(".psmdcp");
}

bool skip_part(const std::string& name) {
  std::string l = lower(name);
  if (l == "[content_types].xml") return true;
  if (l.starts_with("theme/") || l.find("/theme/") != std::string::npos) return true;
  std::string f = file_of(l);
  if (!f.ends_with(".xml")) return false;
  std::string stem = f.substr(0, f.size() - 4);
  static const std::set<std::string> FIXED = {"styles", "styleswitheffects", "fonttable", "websettings", "numbering",
                                              "presprops", "viewprops", "tablestyles", "calcchain",
                                              "volatiledependencies", "commentsids", "commentsextensible",
                                              "commentsextended", "sheetmetadata"};
  if (FIXED.count(stem)) return true;
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
  static const std::set<std::string> NUMBERED = {"itemprops", "theme", "themeoverride", "colors", "quickstyle", "layout"};
  return NUMBERED.count(stem) > 0;
}

bool in(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

std::string sniff(std::string_view b) {
  auto at = [&](size_t off, std::string_view sig) { return b.size() >= off + sig.size() && b.substr(off, sig.size()) == sig; };
  if (at(0, std::string_view("PK\x03\x04", 4))) return "package";
  if (at(0, "\x89PNG\r\n\x1a\n") || at(0, "\xFF\xD8\xFF") || at(0, "GIF87a") || at(0, "GIF89a") ||
      at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)) || at(0, "BM") ||
      (at(0, "RIFF") && at(8, "WEBP")))
    return "picture";
  if ((at(0, std::string_view("\x01\0\0\0", 4)) && at(40, " EMF")) || at(0, "\xD7\xCD\xC6\x9A")) return "vector";
  std::string_view head = b.substr(0, 256);
  size_t i = 0;
  while (i < head.size() && std::strchr("\xEF\xBB\xBF \t\r\n", head[i]) && head[i]) ++i;
  head = head.substr(i);
  if (head.starts_with("<?xml") || (head.starts_with("<") && head.find('>') != std::string_view::npos))
    return b.substr(0, 2048).find("<svg") != std::string_view::npos ? "vector" : "xml";
  if (at(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "ole";
  return "unknown";
}

std::string member_kind(const std::string& name, std::string_view blob, const std::set<std::string>& thumbs,
                        bool delegable) {
  std::string ext = ext_of(name), l = lower(name), s = sniff(blob);
  if (thumbs.count(name)) return s == "vector" ? "vector" : "thumb";
  if (in(ext, {".emf", ".wmf", ".emz", ".wmz", ".svg", ".svgz"}) || s == "vector") return "vector";
  if (std::find(OFFICE_EXTS.begin(), OFFICE_EXTS.end(), ext) != OFFICE_EXTS.end()) return "package";
  if (in(ext, {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".tif", ".tiff", ".bmp", ".dib", ".gif", ".webp", ".ico",
               ".wdp", ".jxr", ".hdp", ".heic", ".pic", ".pict", ".pct"}))
    return "picture";
  if (l.ends_with("vbaproject.bin")) return "macro";
  std::string f = file_of(l);
  auto numbered = [&](const std::string& stem) {
    if (!f.starts_with(stem) || !f.ends_with(".bin")) return false;
    std::string mid = f.substr(stem.size(), f.size() - stem.size() - 4);
    return std::all_of(mid.begin(), mid.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  };
  if (numbered("printersettings") || numbered("vbaprojectsignature")) return "ok";
  if (in(ext, {".odttf", ".fntdata", ".ttf", ".otf", ".ttc", ".woff", ".woff2", ".eot"})) return "ok";
  if (in(ext, {".wav", ".mp3", ".m4a", ".aac", ".wma", ".mid", ".midi", ".mp4", ".m4v", ".mov", ".wmv", ".avi",
               ".mpg", ".mpeg", ".webm", ".3gp", ".ogg", ".aif", ".aiff", ".flac"}))
    return "media";
  if (!ext.empty() && ext != ".bin" && delegable) return "delegate";
  if (s == "package" || s == "picture" || s == "xml") return s;
  if (s == "ole" || ext == ".bin") return "object";
  return "unknown";
}

std::string resolve(const std::string& base, const std::string& target) {
  if (!target.empty() && target[0] == '/') {
    size_t i = target.find_first_not_of('/');
    return i == std::string::npos ? "" : target.substr(i);
  }
  std::vector<std::string> parts;
  size_t slash = base.rfind('/');
  std::string folder = slash == std::string::npos ? "" : base.substr(0, slash);
  std::string path = folder.empty() ? target : folder + "/" + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t e = path.find('/', start);
    if (e == std::string::npos) e = path.size();
    std::string seg = path.substr(start, e - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = e + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

struct Package {
  std::unique_ptr<zip::Reader> reader;
  std::vector<const zip::Entry*> members;  // first entry of each name, archive order
  std::map<std::string, const zip::Entry*> by_name;
  std::map<std::string, std::string> bytes;
  std::map<std::string, Doc> trees;
  std::set<std::string> unparsable;
  // Worksheets, parsed with their plain rows held as bytes, and those rows.
  std::set<std::string> sheets;
  std::map<std::string, HeldRows> held;

  const std::string& data(const std::string& name) {
    auto it = bytes.find(name);
    if (it != bytes.end()) return it->second;
    return bytes[name] = reader->read(*by_name.at(name), MEMBER_CAP);
  }
  xmlDoc* tree(const std::string& name) {
    if (!by_name.count(name) || unparsable.count(name)) return nullptr;
    auto it = trees.find(name);
    if (it != trees.end()) return it->second.get();
    Doc d;
    if (sheets.count(name)) {
      SheetTree sheet = parse_sheet(data(name));
      d = std::move(sheet.doc);
      if (d && sheet.held.size()) held.emplace(name, std::move(sheet.held));
    } else {
      d = parse_xml(data(name));
    }
    if (!d) {
      unparsable.insert(name);
      return nullptr;
    }
    return (trees[name] = std::move(d)).get();
  }
  std::string serialize(const std::string& name) {
    auto it = held.find(name);
    return it != held.end() ? it->second.serialize(trees[name].get()) : serialize_xml(trees[name].get(), data(name));
  }
};

// (type, target) of the package's own relationships, targets from the top.
std::vector<std::pair<std::string, std::string>> root_rels(Package& pkg) {
  std::vector<std::pair<std::string, std::string>> out;
  xmlDoc* d = pkg.tree("_rels/.rels");
  if (!d) return out;
  for (xmlNode* n = xmlDocGetRootElement(d)->children; n; n = n->next) {
    if (local(n) != "Relationship") continue;
    auto mode = attr(n, find_attr(n, "TargetMode"));
    if (mode && *mode == "External") continue;
    auto type = attr(n, find_attr(n, "Type"));
    auto target = attr(n, find_attr(n, "Target"));
    if (type && target) out.emplace_back(*type, resolve("", *target));
  }
  return out;
}

// (type, target) of a part's own relationships, targets as part names.
std::vector<std::pair<std::string, std::string>> part_rels(Package& pkg, const std::string& part) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  xmlDoc* d = pkg.tree(folder + "_rels/" + file + ".rels");
  if (!d) return out;
  for (xmlNode* n = xmlDocGetRootElement(d)->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || local(n) != "Relationship") continue;
    auto mode = attr(n, find_attr(n, "TargetMode"));
    if (mode && *mode == "External") continue;
    auto type = attr(n, find_attr(n, "Type"));
    auto target = attr(n, find_attr(n, "Target"));
    if (type && target) out.emplace_back(*type, resolve(part, *target));
  }
  return out;
}

// The deck's first slide in its own order (the presentation's first slide id
// and the relationship it names), if the package is a deck.
std::string first_slide(Package& pkg) {
  const std::string deck = "ppt/presentation.xml";
  xmlDoc* d = pkg.tree(deck);
  if (!d) return {};
  std::optional<std::string> id;
  for (xmlNode* n = xmlDocGetRootElement(d)->children; n && !id; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || local(n) != "sldIdLst") continue;
    for (xmlNode* k = n->children; k && !id; k = k->next) {
      if (k->type != XML_ELEMENT_NODE || local(k) != "sldId") continue;
      // The relationship's id is the namespaced "r:id"; the plain "id" is the slide's number.
      for (const xmlAttr* a = k->properties; a && !id; a = a->next)
        if (a->ns && std::string_view(reinterpret_cast<const char*>(a->name)) == "id") id = attr(k, a);
    }
  }
  xmlDoc* rels = pkg.tree("ppt/_rels/presentation.xml.rels");
  if (!id || !rels) return {};
  for (xmlNode* n = xmlDocGetRootElement(rels)->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || local(n) != "Relationship") continue;
    auto rid = attr(n, find_attr(n, "Id"));
    auto target = attr(n, find_attr(n, "Target"));
    if (rid && target && *rid == *id) return resolve(deck, *target);
  }
  return {};
}

// A root in a workbook's own namespaces (threaded comments have their own).
bool sml_namespace(const xmlNode* root) {
  if (!root->ns || !root->ns->href) return false;
  std::string href = lower(reinterpret_cast<const char*>(root->ns->href));
  return href.find("spreadsheetml") != std::string::npos || href.find("threadedcomments") != std::string::npos;
}

// The workbook's main part when the package is a workbook.
std::optional<std::string> workbook_part(Package& pkg) {
  for (const auto& [type, target] : root_rels(pkg)) {
    if (!type.ends_with("/officeDocument")) continue;
    xmlDoc* d = pkg.tree(target);
    xmlNode* root = d ? xmlDocGetRootElement(d) : nullptr;
    if (root && family(root) == Family::S && local(root) == "workbook") return target;
  }
  return std::nullopt;
}

// Refuses a workbook whose sheets hold more cells than it can read, counted
// while the sheets are unpacked, before any of them is held or parsed.
void refuse_oversized_workbook(Package& pkg, const std::string& wb_part) {
  static_assert(WORKBOOK_MAX_CELLS == 1'000'000, "the reason names the limit");
  size_t before = 0;
  for (const auto& [type, target] : part_rels(pkg, wb_part)) {
    if (!type.ends_with("/worksheet") || !pkg.by_name.count(target)) continue;
    CellCounter counter;
    pkg.reader->extract(*pkg.by_name.at(target), [&](const char* p, size_t n) {
      counter.feed(std::string_view(p, n));
      if (before + counter.cells() > WORKBOOK_MAX_CELLS)
        throw OfficeFileError(WORKBOOK_TOO_LARGE);
    }, MEMBER_CAP);
    before += counter.cells();
  }
}

}  // namespace

std::optional<std::string> open_error(std::string_view data) {
  if (data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    // The compound file's directory holds its stream names in UTF-16.
    auto utf16 = [](std::string_view s) {
      std::string out;
      for (char c : s) {
        out += c;
        out += '\0';
      }
      return out;
    };
    if (data.find(utf16("EncryptedPackage")) != std::string_view::npos ||
        data.find(utf16("EncryptionInfo")) != std::string_view::npos)
      return "password-protected or encrypted";
    return "an older Office format saved under a new extension; could not be read";
  }
  size_t tail = std::min<size_t>(data.size(), 22 + 65535);
  if (data.substr(data.size() - tail).find(std::string_view("PK\x05\x06", 4)) == std::string_view::npos)
    return data.starts_with(std::string_view("PK\x03\x04", 4)) ? "file looks damaged or incomplete"
                                                               : "not an Office file (damaged or a different format)";
  return std::nullopt;
}

namespace {

// The package's members, refused when encrypted or too large to unpack.
Package open_package(std::string_view data) {
  Package pkg;
  pkg.reader = std::make_unique<zip::Reader>(zip::memory_source(data));
  uint64_t total = 0;
  for (const zip::Entry& e : pkg.reader->entries()) {
    if (e.encrypted()) throw OfficeFileError("password-protected or encrypted");
    // Compared before adding: a Zip64 size near 2^64 would wrap the sum round.
    if (e.usize > TOTAL_CAP - total) throw zip::ZipError(zip::ZipError::Kind::too_large, "package too large to unpack");
    total += e.usize;
    if (pkg.by_name.emplace(e.name, &e).second) pkg.members.push_back(&e);
  }
  return pkg;
}

// The letterhead: the first lines of the Word headers lead the body's context.
std::vector<std::u32string> letterhead(Package& pkg) {
  std::vector<std::u32string> header_lines;
  for (const zip::Entry* e : pkg.members) {
    std::string n = e->name;
    if (!n.starts_with("word/header") || !n.ends_with(".xml")) continue;
    std::string mid = n.substr(11, n.size() - 15);
    if (!std::all_of(mid.begin(), mid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) continue;
    if (xmlDoc* d = pkg.tree(n))
      for (auto& line : word_lines(xmlDocGetRootElement(d)))
        if (std::find(header_lines.begin(), header_lines.end(), line) == header_lines.end()) header_lines.push_back(line);
  }
  if (header_lines.size() > 3) header_lines.resize(3);
  return header_lines;
}

// The XML parts, each read by its family; parts of the workbook `book` were
// read with it.
void collect_xml_parts(Package& pkg, bool workbook, Workbook* book, Ctx& ctx) {
  for (const zip::Entry* e : pkg.members) {
    const std::string& name = e->name;
    if (!xmlish(name) || name.ends_with("/") || skip_part(name) || (book && book->read.count(name))) continue;
    std::string l = lower(name);
    if (l.ends_with("settings.xml") && !l.starts_with("word/")) continue;
    xmlDoc* d = pkg.tree(name);
    if (!d) {
      ctx.unchecked.push_back(unchecked_entry("part", name));
      continue;
    }
    xmlNode* root = xmlDocGetRootElement(d);
    if (l.ends_with(".rels")) {
      collect_rels(root, name, ctx);
      continue;
    }
    if (l.starts_with("docprops/") || l.ends_with(".psmdcp")) {
      collect_docprops(root, name, ctx);
      continue;
    }
    if (l.starts_with("customxml/") || l.ends_with(".vml")) {
      collect_leaf_text(root, name, ctx);
      continue;
    }
    Family f = family(root);
    if (f == Family::W || name.starts_with("word/")) collect_word(root, name, ctx);
    if (f == Family::C) {
      collect_chart_strings(root, name, ctx);
      collect_chart_codes(root, name, ctx);
    }
    if (!workbook && (f == Family::S || name.starts_with("xl/"))) {
      // Workbook parts outside a workbook package: nothing says how to read them.
      ctx.unchecked.push_back(unchecked_entry("unknown", name));
      continue;
    }
    if (book && (f == Family::S || name.starts_with("xl/") || sml_namespace(root))) collect_sml_part(root, name, ctx, *book);
    if (book && f == Family::C) collect_chart_refs(root, name, *book);
    if (name.starts_with("ppt/")) collect_presentation_extras(root, name, ctx);
    collect_drawing(root, name, ctx);
  }
}

// Other members, by kind; the kind of each non-empty member that is not XML.
std::map<std::string, std::string> collect_other_members(Package& pkg, const PackageEnv& env, Ctx& ctx) {
  std::set<std::string> thumbs;
  for (const auto& [type, target] : root_rels(pkg))
    if (type.ends_with("/thumbnail")) thumbs.insert(target);
  std::map<std::string, std::string> kinds;
  for (const zip::Entry* e : pkg.members) {
    const std::string& name = e->name;
    if (name.ends_with("/") || e->usize == 0 || xmlish(name)) continue;
    // The kind is told from the name and the first bytes; large pictures and
    // media are never held whole.
    std::string blob = pkg.reader->head(*e, 4096);
    std::string ext = ext_of(name);
    bool delegable = env.delegate && !ext.empty() && ext != ".bin";
    std::string kind = member_kind(name, blob, thumbs, delegable);
    kinds[name] = kind;
    if (kind == "xml") {
      xmlDoc* d = nullptr;
      try {
        d = pkg.tree(name);
      } catch (const EntityDeclared&) {
        throw;
      }
      if (d) collect_leaf_text(xmlDocGetRootElement(d), name, ctx);
      else ctx.unchecked.push_back(unchecked_entry("unknown", name));
    }
  }
  return kinds;
}

using Drawings = std::map<std::string, std::unique_ptr<VectorDrawing>>;

// The drawings, opened while the text is collected so their strings join the
// units; one that cannot be read is reported and kept as it is.
Drawings open_drawings(Package& pkg, const std::map<std::string, std::string>& kinds, const PackageEnv& env,
                       Tally& tally, Ctx& ctx) {
  Drawings out;
  for (const auto& [name, kind] : kinds) {
    if (kind != "vector") continue;
    try {
      std::unique_ptr<VectorDrawing> d = open_vector(name, pkg.data(name), ctx, env.pictures, tally, MEMBER_CAP);
      for (const std::u32string& p : d->probes) ctx.planner.want(p);
      out[name] = std::move(d);
    } catch (const std::exception&) {
      ctx.unchecked.push_back(unchecked_entry("vector-bad", name));
    }
  }
  return out;
}

// A drawing whose hidden strings (private comments, bytes after its end)
// hold personal data is reported: those strings are never rewritten.
void report_drawing_probes(const Drawings& drawings, Ctx& ctx) {
  for (const auto& [name, d] : drawings)
    if (std::any_of(d->probes.begin(), d->probes.end(), [&](const std::u32string& p) { return !ctx.planner.reps(p).empty(); }))
      ctx.unchecked.push_back(unchecked_entry("vector", name));
}

// The values no reader took, swept; a workbook's formulas and names are its own.
Sweep sweep_xml(Package& pkg, Ctx& ctx, const Workbook* book) {
  std::vector<std::string> parts;
  std::set<std::string> not_text;
  for (const zip::Entry* e : pkg.members) {
    if (!xmlish(e->name) || e->name.ends_with("/")) continue;
    parts.push_back(e->name);
    if (skip_part(e->name)) not_text.insert(e->name);
  }
  Covered covered = covered_locations(ctx);
  if (book)
    for (const auto* refs : {&book->refs, &book->names})
      for (const WorkbookRef& r : *refs) covered.emplace(r.element, r.attr);
  return sweep_collect(parts, not_text, [&pkg](const std::string& part) { return pkg.tree(part); }, covered, ctx);
}

// Table cells are read with their row's labels in front; a row whose label
// is a person's name is read again under its header alone.
void plan_table_rows(Ctx& ctx, const Workbook* book) {
  UnitHeads heads;
  UnitColumns columns;
  if (book) {
    heads = unit_heads(*book);
    columns = column_units(*book);
  }
  early_person_rows(ctx, heads);
  ctx.planner.run();
  filter_context_persons(ctx, columns);
  if (move_person_rows(ctx)) {
    ctx.planner.run();
    filter_context_persons(ctx, columns);
  }
}

// The replacements of each unit; a cell read as a person's name or login,
// or an author field's quoted name, that the plan covers only in part is
// replaced whole.
std::vector<std::vector<Rep>> plan_units(Ctx& ctx, const PackageEnv& env) {
  std::vector<std::vector<Rep>> plans;
  plans.reserve(ctx.units.size());
  for (Unit& unit : ctx.units) {
    std::vector<Rep> plan = ctx.planner.reps(unit.text, unit.prefix);
    if (unit.person) {
      std::u32string t(trim(unit.text));
      size_t covered = 0;
      for (const Rep& r : plan)
        if (r.etype == "PERSON") covered += r.end - r.start;
      if ((looks_like_person(t) || looks_like_login(t)) && covered + 1 < t.size()) {
        std::u32string fake = env.engine.replace_value(t, "PERSON");
        if (!fake.empty() && fake != t) {
          size_t start = unit.text.find(t);
          plan = {Rep{start, start + t.size(), t, fake, "PERSON"}};
        }
      }
    }
    if (!unit.rendered()) {
      PersonFake person = [&env](std::u32string_view v) { return env.engine.replace_value(v, "PERSON"); };
      if (unit.kind == "field") plan = field_person_args(unit.text, plan, person);
      plan = with_first_name(unit.text, detector_noise(unit.text, plan, person), person);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// In a sheet or table that lists several months or weekdays, "Mar" or
// "June" is a date label, not a given name.
void keep_month_labels(const Ctx& ctx, std::vector<std::vector<Rep>>& plans) {
  std::vector<MonthCandidate> months;
  std::vector<size_t> at;
  for (size_t i = 0; i < ctx.units.size(); ++i) {
    const Unit& unit = ctx.units[i];
    if (unit.segs.empty() || unit.rendered())
      continue;
    if (!month_cell(trim(unit.text))) continue;
    months.push_back({unit.segs.front().part, unit.text});
    at.push_back(i);
  }
  for (size_t k : month_label_cells(months))
    std::erase_if(plans[at[k]], [](const Rep& r) { return r.etype == "PERSON"; });
}

// The column rules decide whole cells (a person's identity number or date
// of birth): when they fail, the file says so instead of quietly keeping less.
void decide_whole_cells(Workbook* book, Ctx& ctx, std::vector<std::vector<Rep>>& plans, const PackageEnv& env) {
  if (!book) return;
  try {
    apply_column_rules(*book, ctx, plans, [&env](std::u32string_view value, const std::string& etype) {
      return env.engine.replace_value(value, etype);
    });
  } catch (const std::exception&) {
    ctx.warnings.push_back("the table columns could not be read as a whole; cells were redacted one by one");
  }
}

// Shows every unit with its plan to the development trace, when there is one.
void show_plans(const PlanTrace& trace, std::string_view step, const Ctx& ctx,
                const std::vector<std::vector<Rep>>& plans) {
  if (!trace) return;
  std::vector<PlannedText> texts;
  texts.reserve(ctx.units.size());
  for (size_t i = 0; i < ctx.units.size(); ++i) {
    const Unit& unit = ctx.units[i];
    texts.push_back({unit.segs.empty() ? std::string() : unit.segs.front().part,
                     unit.kind.empty() ? "text" : unit.kind, unit.text, plans[i]});
  }
  trace(step, texts);
}

// A Word header or footer of the document names a company by its legal form.
bool letterhead_names_company(const Ctx& ctx) {
  return std::any_of(ctx.units.begin(), ctx.units.end(), [](const Unit& u) {
    return !u.segs.empty() && !u.rendered() && header_or_footer_part(u.segs.front().part) && is_org(u.text);
  });
}

// A company's own references, blocks (in stories and on sheets laid out as
// letters), addresses and letterhead phone stay; a phone the header rule
// could not plan is said to be unchecked, as it may be a person's.
void keep_company_data(Ctx& ctx, const Workbook* book, std::vector<std::vector<Rep>>& plans, const PlanTrace& trace) {
  business_references(ctx.units, plans);
  company_blocks(ctx.units, plans);
  if (book) sheet_blocks(sheet_line_cells(*book), ctx.units, plans);
  show_plans(trace, "company blocks", ctx, plans);
  company_places(ctx.units, plans, letterhead_names_company(ctx));
  show_plans(trace, "company places", ctx, plans);
  if (!letterhead_phones(ctx.units, plans, ctx.engine))
    ctx.warnings.push_back("a phone number beside the company name in a header or footer could not be checked");
  show_plans(trace, "letterhead phones", ctx, plans);
}

// A sheet's cells are detected one by one, so a name one cell holds never
// reaches the others: the words of a sheet's person finds written in lower
// case in its cells ("RTW done by rashid" in the row naming "Rashid
// Hussain") are found there, as in the same table saved as delimited text.
void sheet_name_mentions(const Workbook* book, const Ctx& ctx, std::vector<std::vector<Rep>>& plans) {
  if (!book) return;
  for (const std::vector<size_t>& units : sheet_units(*book)) {
    TableNames names;
    for (size_t u : units)
      for (const Rep& r : plans[u])
        if (r.etype == "PERSON") names.add(r.original);
    if (names.empty()) continue;
    for (size_t u : units) {
      const Unit& unit = ctx.units[u];
      if (unit.rendered()) continue;
      std::vector<std::pair<size_t, size_t>> found;
      for (const Rep& r : plans[u]) found.emplace_back(r.start, r.end);
      bool added = false;
      for (auto [a, b] : names.mentions(unit.text, found)) {
        std::u32string value = unit.text.substr(a, b - a);
        std::u32string stand_in = ctx.engine.replace_value(value, "PERSON");
        if (stand_in.empty() || stand_in == value) continue;
        if (ctx.engine.remember) ctx.engine.remember(value, "PERSON");
        plans[u].push_back({a, b, std::move(value), std::move(stand_in), "PERSON"});
        added = true;
      }
      if (added)
        std::stable_sort(plans[u].begin(), plans[u].end(), [](const Rep& x, const Rep& y) { return x.start < y.start; });
    }
  }
}

// Each unit takes its plan, with the names the package replaced elsewhere;
// a field instruction's references to renamed bookmarks follow the renames.
void apply_plans(Ctx& ctx, std::vector<std::vector<Rep>>& plans, PackageNames& names) {
  for (size_t i = 0; i < ctx.units.size(); ++i) {
    Unit& unit = ctx.units[i];
    if (unit.kind == "field" && ctx.bm_refs)
      plans[i] = field_bookmark_refs(unit.text, plans[i], *ctx.bm_refs, ctx.bm_renames);
    if (unit.kind == "field" && unit.text.find(U'_') != std::u32string::npos) {
      // A path or an argument writes a name with underscores ("Anna_Berg"):
      // read as blanks, learned names are found there too, in any case, and
      // their stand-ins take the underscores.
      std::u32string read = unit.text;
      std::replace(read.begin(), read.end(), U'_', U' ');
      plans[i] = underscored(unit.text, names.extend(read, plans[i], true));
    }
    plans[i] = names.final_plan(unit, plans[i]);
    std::u32string before = unit.text;
    if (apply_unit(unit, plans[i], ctx.stats) && unit.hook) unit.hook(before, splice(before, plans[i]));
  }
}

// The members other handlers read (packages inside the package, delegated
// objects) redacted; every member left unread is listed. Returns the new
// bytes of the members that changed.
std::map<std::string, std::string> redact_members(Package& pkg, const std::map<std::string, std::string>& kinds,
                                                  const PackageEnv& env, Tally& tally, int depth, Ctx& ctx,
                                                  Drawings& drawings) {
  std::map<std::string, std::string> changed;
  for (const zip::Entry* e : pkg.members) {
    const std::string& name = e->name;
    auto k = kinds.find(name);
    if (k == kinds.end()) continue;
    const std::string& kind = k->second;
    if (kind == "ok" || kind == "xml") continue;  // kept as they are; XML content was read above
    if (kind == "picture" || kind == "thumb") {
      std::string_view blob = pkg.data(name);
      std::string out = kind == "thumb" ? blank_thumbnail(blob, name, env.pictures, tally)
                                        : redact_picture(blob, name, env.pictures, tally);
      if (out != blob) changed[name] = std::move(out);
      continue;
    }
    if (kind == "macro") {
      probe_macro(pkg.data(name), name, env.engine, tally);
      continue;
    }
    if (kind == "vector") {
      // A drawing that could not be opened was reported then.
      auto d = drawings.find(name);
      if (d == drawings.end()) continue;
      try {
        std::string out = build_vector(*d->second, pkg.data(name));
        if (out != pkg.data(name)) changed[name] = std::move(out);
      } catch (const std::exception&) {
        ctx.unchecked.push_back(unchecked_entry("vector-bad", name));
      }
      continue;
    }
    if (kind != "package" && kind != "delegate") {
      // Media and objects this handler cannot read.
      ctx.unchecked.push_back(unchecked_entry(kind, name));
      continue;
    }
    std::string_view blob = pkg.data(name);
    if (kind == "package") {
      if (depth + 1 > PACKAGE_MAX_DEPTH) {
        ctx.unchecked.push_back(unchecked_entry("object", name));
        continue;
      }
      try {
        std::string out = redact_package(blob, env, tally, depth + 1, ctx.learned_names);
        if (out != blob) changed[name] = std::move(out);
      } catch (const std::exception&) {
        ctx.unchecked.push_back(unchecked_entry("object", name));
      }
    } else if (kind == "delegate") {
      std::optional<Delegated> out;
      try {
        out = env.delegate(ext_of(name), blob, tally);
      } catch (const std::exception&) {
        out.reset();
      }
      if (!out || !out->checked) ctx.unchecked.push_back(unchecked_entry("object", name));
      if (out && out->bytes != blob) changed[name] = std::move(out->bytes);
    }
  }
  return changed;
}

// The package written again: changed parts and members in place, the rest copied as they were.
std::string write_package(std::string_view data, Package& pkg, Ctx& ctx, std::map<std::string, std::string>& changed) {
  zip::StringSink sink;
  sink.bytes.reserve(data.size() + data.size() / 8 + 65536);
  zip::Writer writer(sink);
  for (const zip::Entry* e : pkg.members) {
    const std::string& name = e->name;
    std::optional<std::string> payload;
    if (ctx.dirty.count(name) && pkg.trees.count(name)) payload = pkg.serialize(name);
    else if (changed.count(name)) payload = changed[name];
    if (!payload) {
      writer.copy(*pkg.reader, *e);
      continue;
    }
    zip::NewMember m = zip::NewMember::like(*pkg.reader, *e);
    m.local_extra.clear();
    m.central_extra.clear();
    m.internal_attr = 0;
    m.utf8 = (e->flags & zip::FLAG_UTF8) || std::any_of(e->raw_name.begin(), e->raw_name.end(), [](char c) {
               return static_cast<unsigned char>(c) >= 0x80;
             });
    if (!zip::method_supported(m.method)) m.method = zip::DEFLATED;
    writer.add(m, *payload);
  }
  writer.finish(pkg.reader->comment());
  return std::move(sink.bytes);
}

}  // namespace

std::string redact_package(std::string_view data, const PackageEnv& env, Tally& tally, int depth,
                           const std::set<std::u32string>& seed) {
  Package pkg = open_package(data);
  Ctx ctx(env.engine, tally.by_type, tally.warnings, tally.unchecked);
  ctx.letterhead = letterhead(pkg);
  ctx.first_slide = first_slide(pkg);

  // A workbook's sheets and shared strings are read together, in its own order.
  std::optional<std::string> workbook = workbook_part(pkg);
  std::shared_ptr<Workbook> book;
  if (workbook) {
    refuse_oversized_workbook(pkg, *workbook);
    for (const auto& [type, target] : part_rels(pkg, *workbook))
      if (type.ends_with("/worksheet")) pkg.sheets.insert(target);
  }
  if (workbook)
    book = collect_workbook(
        *workbook, [&pkg](const std::string& part) { return pkg.tree(part); },
        [&pkg](const std::string& part) { return part_rels(pkg, part); }, ctx,
        [&pkg](const std::string& part) {
          auto it = pkg.held.find(part);
          return it != pkg.held.end() ? &it->second : nullptr;
        });
  collect_xml_parts(pkg, workbook.has_value(), book.get(), ctx);
  const std::map<std::string, std::string> kinds = collect_other_members(pkg, env, ctx);
  Drawings drawings = open_drawings(pkg, kinds, env, tally, ctx);
  const Sweep sweep = sweep_xml(pkg, ctx, book.get());

  plan_table_rows(ctx, book.get());
  report_drawing_probes(drawings, ctx);
  if (env.trace) {
    std::vector<std::vector<Rep>> found;
    for (const Unit& unit : ctx.units) found.push_back(ctx.planner.reps(unit.text, unit.prefix));
    show_plans(env.trace, "planner", ctx, found);
  }
  std::vector<std::vector<Rep>> plans = plan_units(ctx, env);
  show_plans(env.trace, "final rules", ctx, plans);
  keep_month_labels(ctx, plans);
  drop_lone_word_noise(ctx.units, plans);
  decide_whole_cells(book.get(), ctx, plans, env);
  late_whole_addresses(ctx, plans);
  drop_shape_noise(ctx.units, plans);
  show_plans(env.trace, "table rules", ctx, plans);
  keep_company_data(ctx, book.get(), plans, env.trace);
  PersonFake user_fake = [&env](std::u32string_view v) { return env.engine.replace_value(v, "USERNAME"); };
  PackageNames names([&env](std::u32string_view v) { return env.engine.replace_value(v, "PERSON"); }, user_fake);
  names.learn(ctx.units, plans, sweep_plans(sweep, ctx), seed);
  std::vector<std::u32string> users = sweep_users(sweep);
  users.insert(users.end(), ctx.logins.begin(), ctx.logins.end());
  names.learn_users(users);
  ctx.learned_names = names.values();
  // Identifiers are renamed before the write-back, so that the fields
  // referring to a bookmark can follow it.
  ExtendFn any_case = [&names](std::u32string_view text, const std::vector<Rep>& reps) {
    return names.extend(text, reps, true);
  };
  rename_bookmarks(ctx, any_case);
  // A defined name in which plain extension finds nothing may still run a
  // learned name into its words ("PayAnnaBerg").
  ExtendFn name_words = [&names](std::u32string_view text, const std::vector<Rep>& reps) {
    std::vector<Rep> out = names.extend(text, reps, true);
    return out.empty() ? names.camel_known(text) : out;
  };
  if (book) rename_defined_names(*book, ctx, name_words);
  sheet_name_mentions(book.get(), ctx, plans);
  apply_plans(ctx, plans, names);
  show_plans(env.trace, "propagation", ctx, plans);
  if (book) rewrite_references(*book, ctx);
  std::vector<PlannedText> swept;
  sweep_rewrite(
      sweep, ctx, names, user_fake,
      [&ctx](const std::string& part) { ctx.unchecked.push_back(unchecked_entry("hidden", part)); },
      [&](const std::string& part, const char* kind, const std::u32string& text, const std::vector<Rep>& plan) {
        if (env.trace) swept.push_back({part, kind, text, plan});
      });
  if (env.trace) env.trace("swept values", swept);

  std::map<std::string, std::string> changed = redact_members(pkg, kinds, env, tally, depth, ctx, drawings);
  if (ctx.dirty.empty() && changed.empty()) return std::string(data);
  return write_package(data, pkg, ctx, changed);
}

}  // namespace tw::office
