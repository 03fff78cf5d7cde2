// The Word package of a converted old document: our own minimal template
// written around the converter's body XML, zipped with formats/zip.
#include "formats/legacy/word_package.h"

#include "core/text.h"
#include "formats/legacy/files.h"
#include "formats/zip/zip.h"

namespace tw::legacy::word {
namespace {

// Gathers the parts of a .docx as strings and zips them in one go. A converter fills the public
// fields and calls add_header_footer, set_part and add_picture, which only store content and hand
// out relationship ids. The output is made when bytes() runs: it derives content types,
// relationships and parts from the stored state, adds the properties from core_part and passes the
// list to package_zip. Header and footer ids are worked out from positions in parts_ both when
// handed out and when written, so that order must not change in between. Body and block strings go
// in as finished XML, unescaped.
constexpr const char* W_NS =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
constexpr const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Surrogates are not tested here; for UTF-16 input code_points has already turned lone ones into
// U+FFFD.
bool xml_forbidden(char32_t c) {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

// The double quote is escaped as well because results also land inside double-quoted attributes,
// such as the font name in bytes().
void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    default: append_utf8(out, c);
  }
}

// Targets are relative to the folder of the owning part, so "media/image1.png" stands for
// word/media/image1.png. `extra` holds complete Relationship elements, while `media` holds pairs
// of id and target.
std::string rels(const std::vector<std::pair<std::string, std::string>>& media,
                 const std::vector<std::string>& extra = {}) {
  std::string x = std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_REL_NS + "\">";
  for (const auto& e : extra) x += e;
  for (const auto& [rid, target] : media)
    x += "<Relationship Id=\"" + rid + "\" Type=\"" + REL_NS + "/image\" Target=\"" + target + "\"/>";
  return x + "</Relationships>";
}

}  // namespace

// Calls `each` with the code points of UTF-16 text.
template <class F>
void code_points(std::u16string_view s, F each) {
  for (size_t k = 0; k < s.size(); ++k) {
    char32_t c = s[k];
    // A high surrogate forms a pair only when a low one follows: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. The extra ++k keeps the low half from being read again as a lone
    // surrogate.
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < s.size() && s[k + 1] >= 0xDC00 && s[k + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[k + 1] - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    each(c);
  }
}

std::string xml_text(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  code_points(s, [&](char32_t c) {
    if (!xml_forbidden(c)) append_escaped(out, c);
  });
  return out;
}

// Nothing is escaped or dropped here, so the result is plain text and not XML content.
std::string utf8_of(std::u16string_view s) {
  std::string out;
  code_points(s, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string xml_text(std::string_view utf8) {
  std::string out;
  for (char32_t c : from_utf8(utf8))
    if (!xml_forbidden(c)) append_escaped(out, c);
  return out;
}

// File names count headers and footers apart, ids count them together. Adding a header, a footer
// and a header gives header1.xml as rIdH1, footer1.xml as rIdH2 and header2.xml as rIdH3.
std::string Package::add_header_footer(bool footer) {
  Part p;
  p.footer = footer;
  int n = 1;
  for (const Part& q : parts_) n += q.footer == footer;
  p.name = std::string(footer ? "footer" : "header") + std::to_string(n) + ".xml";
  parts_.push_back(std::move(p));
  return "rIdH" + std::to_string(parts_.size());
}

void Package::set_part(const std::string& rid, std::string blocks) {
  // Drops the four characters "rIdH" and turns the 1-based number into an index. The rid must come
  // from add_header_footer; a number outside parts_ makes at() throw.
  parts_.at(std::stoul(rid.substr(4)) - 1).blocks = std::move(blocks);
}

std::string Package::add_picture(const std::string& owner, std::string bytes, const std::string& ext,
                                 const std::string& content_type) {
  // Pictures are numbered across the whole package, whoever owns them, so two owners cannot
  // collide on a file name. After the insertion below, size() equals this number, which makes
  // rIdM1 belong to image1.
  std::string target = "media/image" + std::to_string(media_files_.size() + 1) + "." + ext;
  media_files_[target] = std::move(bytes);
  // One content type is kept per extension, and a later picture with the same extension replaces
  // it.
  media_types_[ext] = content_type;
  auto& list = owner.empty() ? doc_media_ : parts_.at(std::stoul(owner.substr(4)) - 1).media;
  std::string rid = "rIdM" + std::to_string(media_files_.size());
  list.emplace_back(rid, target);
  return rid;
}

std::string core_part(const CoreProps& p, PropsFor kind) {
  std::string x = std::string(XML_HEAD) +
                  "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                  "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                  "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  // A presentation clears every property the old file left empty, a workbook
  // only its author; elsewhere an empty property is left out.
  auto prop = [&](const char* tag, const std::string& v) {
    // The tag is compared as a string_view so that its characters count and not the pointer. An
    // empty property that is to be cleared becomes an empty element such as <dc:title/>.
    bool clear = kind == PropsFor::presentation || (kind == PropsFor::workbook && tag == std::string_view("dc:creator"));
    if (v.empty() && !clear) return;
    x += v.empty() ? std::string("<") + tag + "/>" : std::string("<") + tag + ">" + xml_text(v) + "</" + tag + ">";
  };
  prop("dc:title", p.title);
  prop("dc:subject", p.subject);
  prop("dc:creator", p.creator);
  prop("cp:keywords", p.keywords);
  prop("dc:description", p.description);
  prop("cp:lastModifiedBy", p.last_modified_by);
  prop("cp:category", p.category);
  if (kind == PropsFor::presentation) x += "<cp:revision>1</cp:revision>";
  if (kind != PropsFor::document) {
    auto when = [&](const char* tag, const std::string& v) {
      // The time is inserted unescaped, so it must already be in the form CoreProps describes.
      if (!v.empty()) x += std::string("<") + tag + " xsi:type=\"dcterms:W3CDTF\">" + v + "</" + tag + ">";
    };
    when("dcterms:created", p.created);
    when("dcterms:modified", p.modified);
  }
  return x + "</cp:coreProperties>";
}

std::string Package::bytes() const {
  std::vector<std::pair<std::string, std::string>> members;
  std::string types = std::string(XML_HEAD) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [ext, type] : media_types_) types += "<Default Extension=\"" + ext + "\" ContentType=\"" + type + "\"/>";
  const std::string wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  // The Default for "xml" says only application/xml, so the Word parts and the core properties are
  // each typed by an Override under their absolute name.
  auto override_ = [&](const std::string& name, const std::string& type) {
    types += "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
  };
  override_("/word/document.xml", wml + "document.main+xml");
  override_("/word/styles.xml", wml + "styles+xml");
  override_("/word/settings.xml", wml + "settings+xml");
  if (!comments.empty()) override_("/word/comments.xml", wml + "comments+xml");
  for (const Part& p : parts_) override_("/word/" + p.name, wml + (p.footer ? "footer+xml" : "header+xml"));
  override_("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  types += "</Types>";
  members.emplace_back("[Content_Types].xml", types);

  members.emplace_back(
      "_rels/.rels",
      std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_REL_NS + "\">" + "<Relationship Id=\"rId1\" Type=\"" +
          REL_NS + "/officeDocument\" Target=\"word/document.xml\"/>" +
          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
          "core-properties\" Target=\"docProps/core.xml\"/></Relationships>");

  members.emplace_back("docProps/core.xml", core_part(props, PropsFor::document));

  // The prefixes rIdS, rIdT, rIdC, rIdH and rIdM keep the ids distinct inside document.xml.rels,
  // where pictures of the body are listed too.
  std::vector<std::string> extra = {
      "<Relationship Id=\"rIdS\" Type=\"" + std::string(REL_NS) + "/styles\" Target=\"styles.xml\"/>",
      "<Relationship Id=\"rIdT\" Type=\"" + std::string(REL_NS) + "/settings\" Target=\"settings.xml\"/>"};
  if (!comments.empty())
    extra.push_back("<Relationship Id=\"rIdC\" Type=\"" + std::string(REL_NS) + "/comments\" Target=\"comments.xml\"/>");
  // k + 1 must give the same number that add_header_footer returned, because the section
  // properties in the body refer to the part by that id.
  for (size_t k = 0; k < parts_.size(); ++k)
    extra.push_back("<Relationship Id=\"rIdH" + std::to_string(k + 1) + "\" Type=\"" + REL_NS +
                    (parts_[k].footer ? "/footer" : "/header") + "\" Target=\"" + parts_[k].name + "\"/>");
  members.emplace_back("word/_rels/document.xml.rels", rels(doc_media_, extra));
  members.emplace_back("word/document.xml", std::string(XML_HEAD) + "<w:document " + W_NS + "><w:body>" + body +
                                                final_sectpr + "</w:body></w:document>");
  // The font name ends up in attributes and is therefore escaped. The size is in half-points, so
  // the default of 20 means 10 pt.
  std::string font = xml_text(default_font);
  members.emplace_back(
      "word/styles.xml",
      std::string(XML_HEAD) + "<w:styles " + W_NS + "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + font +
          "\" w:hAnsi=\"" + font + "\" w:eastAsia=\"" + font + "\" w:cs=\"" + font + "\"/><w:sz w:val=\"" +
          std::to_string(default_hps) + "\"/><w:szCs w:val=\"" + std::to_string(default_hps) +
          "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
          "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
          "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
          "</w:styles>");
  members.emplace_back("word/settings.xml", std::string(XML_HEAD) + "<w:settings " + W_NS + ">" +
                                                (even_and_odd_headers ? "<w:evenAndOddHeaders/>" : "") +
                                                "</w:settings>");
  if (!comments.empty()) {
    std::string c = std::string(XML_HEAD) + "<w:comments " + W_NS + ">";
    for (const auto& e : comments) c += e;
    members.emplace_back("word/comments.xml", c + "</w:comments>");
  }
  for (const Part& p : parts_) {
    const char* tag = p.footer ? "w:ftr" : "w:hdr";
    members.emplace_back("word/" + p.name,
                         std::string(XML_HEAD) + "<" + tag + " " + W_NS + ">" + p.blocks + "</" + tag + ">");
    // A header or footer resolves picture ids through its own relationships part, not the
    // document's, which is why add_picture needs the owner.
    if (!p.media.empty()) members.emplace_back("word/_rels/" + p.name + ".rels", rels(p.media));
  }
  for (const auto& [name, data] : media_files_) members.emplace_back("word/" + name, data);

  return package_zip(members);
}

std::string package_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  zip::StringSink sink;
  zip::Writer writer(sink);
  for (const auto& [name, data] : members) {
    zip::NewMember m;
    m.raw_name = name;
    // A DOS date holds the day in bits 0-4, the month in bits 5-8 and the years since 1980 above
    // them. Month 1 and day 1 must be set, as a plain zero would name month 0.
    m.mod_date = (1 << 5) | 1;
    writer.add(m, data);
  }
  // Finishing comes before the bytes are taken, since a zip archive ends with its central
  // directory.
  writer.finish("");
  return std::move(sink.bytes);
}

// The package is complete in memory before the write starts, so an exception while building it
// leaves `out` untouched.
void Package::save(const std::filesystem::path& out) const { atomic_write(out, bytes()); }

Package paragraphs_package(const std::vector<std::u16string>& paras) {
  Package pkg;
  for (const auto& p : paras) {
    pkg.body += "<w:p>";
    size_t from = 0;
    // Each piece between U+000B characters becomes a run, and each run but the first opens with a
    // break. "a", U+000B, "b" gives a run with a and a run with a break and b. A trailing U+000B
    // leaves a last run with the break alone, and an empty text still gets one empty run, so its
    // paragraph is kept.
    for (;;) {
      size_t to = p.find(u'\x0B', from);
      std::u16string_view piece = std::u16string_view(p).substr(from, to == std::u16string::npos ? to : to - from);
      pkg.body += "<w:r>";
      if (from > 0) pkg.body += "<w:br/>";
      if (!piece.empty()) pkg.body += "<w:t xml:space=\"preserve\">" + xml_text(piece) + "</w:t>";
      pkg.body += "</w:r>";
      if (to == std::u16string::npos) break;
      from = to + 1;
    }
    pkg.body += "</w:p>";
  }
  // Sizes are in twips, 1440 to the inch: a page of 8.5 by 11 inches with margins of 1 inch above
  // and below and 1.25 inches at the sides.
  pkg.final_sectpr =
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
      "w:left=\"1800\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  return pkg;
}

}  // namespace tw::legacy::word
