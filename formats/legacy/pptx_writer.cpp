// Writes the presentation package of a converted old presentation (and the
// self-test's deck): our own template parts (master, blank and, when used,
// title-and-content layouts, theme, notes master) and the slides, notes
// pages, pictures and properties, zipped with formats/zip.
#include "formats/legacy/pptx_writer.h"

#include "formats/legacy/files.h"

namespace tw::legacy::pptx {
namespace {

// An XML declaration counts only at the very start of a document, so the part builders here put
// this first and nothing may come before it.
constexpr const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Declares the three prefixes on the root element of each presentation part. The converter's
// ready-made strings, Slide::background and Slide::shapes, land inside such a root, so they can
// use a:, r: and p: without declaring them; any other prefix they must declare themselves.
constexpr const char* NS =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// rel() adds a short type name to this base. The core-properties relationship has a different
// base, so bytes() writes that element out in full.
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string PML = "application/vnd.openxmlformats-officedocument.presentationml.";
constexpr const char* PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Puts its arguments into the attributes unescaped, so they must already be valid XML text. The
// target is relative to the folder of the part that owns the relationship: a slide reaches a
// picture as ../media/image1.png, the presentation part reaches a slide as slides/slide1.xml.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + REL + type + "\" Target=\"" + target + "\"/>";
}

// Takes finished Relationship elements and joins them in the given order. Ids must be unique
// within one list; nothing here checks that.
std::string rels(const std::vector<std::string>& items) {
  std::string x = std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_RELS + "\">";
  for (const auto& i : items) x += i;
  return x + "</Relationships>";
}

// The group properties that have to open every shape tree, with or without shapes after them. They
// use up shape id 1, which is why the layout placeholders and Slide::next_id start at 2.
constexpr const char* EMPTY_TREE =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
// Shared by the slide master and the notes master. It ties the colour names used in shapes to
// theme slots: bg1 means lt1, which theme() sets to FFFFFF, so the master's background comes out
// white.
constexpr const char* CLR_MAP =
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/>";

std::string theme() {
  // Each list of the format scheme needs at least three entries, so one plain style is repeated
  // three times. phClr stands for the colour given by whatever refers to the style.
  std::string fill3 = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  // Line widths are in EMU, 12700 to a point, so 9525 is 0.75 pt.
  std::string ln = "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
  std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  return std::string(XML_HEAD) +
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
         "<a:themeElements><a:clrScheme name=\"Office\">"
         "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
         "</a:clrScheme><a:fontScheme name=\"Office\">"
         "<a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
         "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>" +
         fill3 + fill3 + fill3 + "</a:fillStyleLst><a:lnStyleLst>" + ln + ln + ln +
         "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect + "</a:effectStyleLst><a:bgFillStyleLst>" +
         fill3 + fill3 + fill3 +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
}

// The relationship ids must match master_rels in bytes(): rId1 is the blank layout, rId2 the
// theme, rId3 the optional second layout. Naming rId3 here without that relationship would leave a
// dangling reference. Layout ids share one number space with the master's own id, 2147483648 in
// the presentation part, so they go on from there.
std::string master(bool title_and_content) {
  // Background index 1001 picks the first entry of the theme's bgFillStyleLst, a solid fill, and
  // bg1 gives it its colour.
  return std::string(XML_HEAD) + "<p:sldMaster " + NS + "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/>"
         "</p:bgRef></p:bg><p:spTree>" + EMPTY_TREE + "</p:spTree></p:cSld>" + CLR_MAP +
         "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>" +
         (title_and_content ? "<p:sldLayoutId id=\"2147483650\" r:id=\"rId3\"/>" : "") +
         "</p:sldLayoutIdLst><p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";
}

// Has no placeholders, so a slide on this layout inherits no positions and its shapes must carry
// their own.
std::string layout() {
  return std::string(XML_HEAD) + "<p:sldLayout " + NS + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">"
         "<p:spTree>" + EMPTY_TREE + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
         "</p:sldLayout>";
}

// A placeholder of a layout with its own place: the master holds none, so
// each placeholder says where it stands.
std::string placeholder(int id, const std::string& name, const std::string& ph, int64_t x, int64_t y, int64_t cx,
                        int64_t cy) {
  // The ph argument is a whole p:ph element, and the place and size are in EMU. The text body
  // keeps one empty paragraph because a body without any is not valid.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm>"
         "<a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" + std::to_string(cx) +
         "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>";
}

std::string title_and_content_layout(int64_t cx, int64_t cy) {
  // For the default 9144000 by 6858000 slide the margin is 457200 and the width 8229600. The title
  // then runs from 274320 to 1417320 and the content from 1714500 to 6286500, so the two do not
  // overlap and both stay on the slide.
  const int64_t margin = cx / 20, width = cx - 2 * margin;
  return std::string(XML_HEAD) + "<p:sldLayout " + NS + " type=\"obj\" preserve=\"1\"><p:cSld name=\"Title and Content\">"
         "<p:spTree>" + EMPTY_TREE + placeholder(2, "Title 1", "<p:ph type=\"title\"/>", margin, cy / 25, width, cy / 6) +
         placeholder(3, "Content Placeholder 2", "<p:ph idx=\"1\"/>", margin, cy / 4, width, cy * 2 / 3) +
         "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

std::string notes_master() {
  return std::string(XML_HEAD) + "<p:notesMaster " + NS + "><p:cSld><p:spTree>" + EMPTY_TREE +
         "</p:spTree></p:cSld>" + CLR_MAP + "</p:notesMaster>";
}

// Makes one paragraph per line of the text. "a\n\nb" gives three paragraphs, the middle one empty,
// and an empty text still gives one, so the body is never left without a paragraph.
std::string notes_slide(const std::string& text, int64_t cx, int64_t cy) {
  std::string paras;
  size_t from = 0;
  for (;;) {
    size_t to = text.find('\n', from);
    // When no line feed is left, npos is passed on as the length and substr takes the rest of the
    // text.
    std::string line = text.substr(from, to == std::string::npos ? to : to - from);
    paras += line.empty() ? "<a:p/>" : "<a:p><a:r><a:rPr/><a:t>" + word::xml_text(line) + "</a:t></a:r></a:p>";
    if (to == std::string::npos) break;
    // After a final line feed this equals the text's size, which find and substr both accept, so
    // the last round adds one empty paragraph.
    from = to + 1;
  }
  std::string w = std::to_string(cx * 8 / 10), h = std::to_string(cy * 4 / 10);
  return std::string(XML_HEAD) + "<p:notes " + NS + "><p:cSld><p:spTree>" + EMPTY_TREE +
         "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image\"/><p:cNvSpPr><a:spLocks noGrp=\"1\" noRot=\"1\" "
         "noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>"
         "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
         "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
         std::to_string(cx / 10) + "\" y=\"" + std::to_string(cy / 2) + "\"/><a:ext cx=\"" + w + "\" cy=\"" + h +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>" +
         paras + "</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";
}

}  // namespace

// The extension is compared as it stands, in lower case. Metafiles and jpg need their own cases
// because their content types differ from the extension; others fall through, so "png" gives
// image/png.
std::string image_type(const std::string& ext) {
  if (ext == "emf") return "image/x-emf";
  if (ext == "wmf") return "image/x-wmf";
  if (ext == "jpeg" || ext == "jpg") return "image/jpeg";
  if (ext == "tiff") return "image/tiff";
  return "image/" + ext;
}

// Stores a picture's bytes once but adds a relationship on every call, so showing the same picture
// twice on a slide gives two ids for one part.
std::string Presentation::add_image(Slide& s, std::string bytes, const std::string& ext) {
  // The key must be taken before the bytes are moved into media_ below. The extension belongs to
  // it because the content type follows from the extension: the same bytes under two extensions
  // become two parts.
  auto key = std::pair{std::hash<std::string>{}(bytes), ext};
  std::string name;
  // An equal hash does not prove equal pictures, so the bytes themselves are compared before a
  // part is reused.
  for (auto it = by_content_.find(key); it != by_content_.end() && it->first == key && name.empty(); ++it)
    if (media_.at(it->second) == bytes) name = it->second;
  if (name.empty()) {
    // Numbers run over all pictures whatever their extension, and nothing is taken out of media_,
    // so a number cannot come up twice: a third picture may be image3.png after image2.emf.
    name = "image" + std::to_string(media_.size() + 1) + "." + ext;
    media_[name] = std::move(bytes);
    by_content_.emplace(key, name);
  }
  // bytes() gives rId1 to the slide's layout and rId2 to its notes page, so a slide's own
  // relationships start at rId3. rId2 stays reserved even without notes, as has_notes may still be
  // set after this id is in the shape XML.
  std::string id = "rId" + std::to_string(s.rels.size() + 3);
  s.rels.push_back(rel(id, "image", "../media/" + name));
  return id;
}

// Writes its element itself instead of calling rel(), because the address comes from outside and
// goes through word::xml_text, and because TargetMode External is needed to stop the target being
// taken for a part of the package. Ids come from the same count as those of add_image, so the two
// may be mixed.
std::string Presentation::add_link(Slide& s, const std::string& url) {
  std::string id = "rId" + std::to_string(s.rels.size() + 3);
  s.rels.push_back("<Relationship Id=\"" + id + "\" Type=\"" + REL + "hyperlink\" Target=\"" + word::xml_text(url) +
                   "\" TargetMode=\"External\"/>");
  return id;
}

// Builds the whole package in memory and changes nothing in the object, so it can be called again
// after more slides are added. The slide loop fills the content types, the presentation's
// relationships and the slide id list together, and the fixed parts are put together only after
// it.
std::string Presentation::bytes() const {
  std::vector<std::pair<std::string, std::string>> m;
  std::string types = std::string(XML_HEAD) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Serves as a set: many pictures may share an extension, but an extension may be declared only
  // once among the content types.
  std::map<std::string, std::string> exts;
  for (const auto& [name, data] : media_) exts[name.substr(name.rfind('.') + 1)];
  for (const auto& [ext, unused] : exts)
    types += "<Default Extension=\"" + ext + "\" ContentType=\"" + image_type(ext) + "\"/>";
  // The xml default above is too general for these parts, so each is named with its exact type.
  // Part names take a leading slash here, while the zip members are named without one.
  auto over = [&](const std::string& part, const std::string& type) {
    types += "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
  };
  over("ppt/presentation.xml", PML + "presentation.main+xml");
  over("ppt/slideMasters/slideMaster1.xml", PML + "slideMaster+xml");
  over("ppt/slideLayouts/slideLayout1.xml", PML + "slideLayout+xml");
  // The second layout is written only if some slide uses it. This flag has to steer its content
  // type, its entry in the master, the master's relationship and its two members alike, or the
  // package would refer to a part it does not hold.
  bool title_and_content = false;
  for (const Slide& s : slides) title_and_content |= s.layout == Slide::Layout::title_and_content;
  if (title_and_content) over("ppt/slideLayouts/slideLayout2.xml", PML + "slideLayout+xml");
  over("ppt/notesMasters/notesMaster1.xml", PML + "notesMaster+xml");
  over("ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
  over("ppt/theme/theme2.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
  over("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");

  // These three ids are fixed and used again in the presentation XML below, so the slides' ids
  // start at rId4.
  std::vector<std::string> deck_rels = {rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml"),
                                        rel("rId2", "notesMaster", "notesMasters/notesMaster1.xml"),
                                        rel("rId3", "theme", "theme/theme1.xml")};
  std::string ids;
  // Notes pages are counted apart from slides: if only slides 1 and 3 have notes, their parts are
  // notesSlide1 and notesSlide2, and only the relationships tell which slide each belongs to.
  int notes_no = 0;
  for (size_t k = 0; k < slides.size(); ++k) {
    const Slide& s = slides[k];
    std::string n = std::to_string(k + 1), part = "ppt/slides/slide" + n + ".xml";
    over(part, PML + "slide+xml");
    deck_rels.push_back(rel("rId" + std::to_string(k + 4), "slide", "slides/slide" + n + ".xml"));
    // Slide ids may not be below 256, so the first slide gets id 256 with rId4, the second 257
    // with rId5.
    ids += "<p:sldId id=\"" + std::to_string(256 + k) + "\" r:id=\"rId" + std::to_string(k + 4) + "\"/>";
    const char* layout_part = s.layout == Slide::Layout::title_and_content ? "../slideLayouts/slideLayout2.xml"
                                                                            : "../slideLayouts/slideLayout1.xml";
    std::vector<std::string> r = {rel("rId1", "slideLayout", layout_part)};
    if (s.has_notes) {
      std::string nn = std::to_string(++notes_no), npart = "ppt/notesSlides/notesSlide" + nn + ".xml";
      over(npart, PML + "notesSlide+xml");
      r.push_back(rel("rId2", "notesSlide", "../notesSlides/notesSlide" + nn + ".xml"));
      m.emplace_back(npart, notes_slide(s.notes, cx, cy));
      // The notes page points back to its slide by the slide's number n, not nn. Slide and notes
      // page must name each other.
      m.emplace_back("ppt/notesSlides/_rels/notesSlide" + nn + ".xml.rels",
                     rels({rel("rId1", "notesMaster", "../notesMasters/notesMaster1.xml"),
                           rel("rId2", "slide", "../slides/slide" + n + ".xml")}));
    }
    // These elements keep the ids handed out by add_image and add_link, since the shapes already
    // refer to them; renumbering here would break pictures and links.
    r.insert(r.end(), s.rels.begin(), s.rels.end());
    // The background has to stand before the shape tree. Both strings go in as they are, so
    // malformed XML from the caller would spoil the slide part.
    m.emplace_back(part, std::string(XML_HEAD) + "<p:sld " + NS + "><p:cSld>" + s.background + "<p:spTree>" +
                             EMPTY_TREE + s.shapes + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/>"
                             "</p:clrMapOvr></p:sld>");
    m.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", rels(r));
  }
  // Closes the list, so any call of over() has to come before this.
  types += "</Types>";

  // The first slide number is written only when it differs from 1, the format's default, and the
  // slide list is left out altogether for a deck without slides. The child elements must keep this
  // order.
  std::string deck = std::string(XML_HEAD) + "<p:presentation " + NS +
                     (first_slide != 1 ? " firstSlideNum=\"" + std::to_string(first_slide) + "\"" : "") +
                     " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                     "</p:sldMasterIdLst><p:notesMasterIdLst><p:notesMasterId r:id=\"rId2\"/></p:notesMasterIdLst>" +
                     (ids.empty() ? "" : "<p:sldIdLst>" + ids + "</p:sldIdLst>") + "<p:sldSz cx=\"" +
                     std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/><p:notesSz cx=\"" +
                     std::to_string(cy) + "\" cy=\"" + std::to_string(cx) + "\"/></p:presentation>";

  // The ids answer to those written by master(); change them only together.
  std::vector<std::string> master_rels = {rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                          rel("rId2", "theme", "../theme/theme1.xml")};
  if (title_and_content) master_rels.push_back(rel("rId3", "slideLayout", "../slideLayouts/slideLayout2.xml"));
  // The lists built above are copied in here, so they must be complete by now. The theme is
  // written twice because the slide master and the notes master each need a theme part of their
  // own.
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml", types},
      {"_rels/.rels",
       rels({rel("rId1", "officeDocument", "ppt/presentation.xml"),
             "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
             "core-properties\" Target=\"docProps/core.xml\"/>"})},
      {"docProps/core.xml", word::core_part(props, word::PropsFor::presentation)},
      {"ppt/presentation.xml", deck},
      {"ppt/_rels/presentation.xml.rels", rels(deck_rels)},
      {"ppt/slideMasters/slideMaster1.xml", master(title_and_content)},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(master_rels)},
      {"ppt/slideLayouts/slideLayout1.xml", layout()},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
       rels({rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")})},
      {"ppt/notesMasters/notesMaster1.xml", notes_master()},
      {"ppt/notesMasters/_rels/notesMaster1.xml.rels", rels({rel("rId1", "theme", "../theme/theme2.xml")})},
      {"ppt/theme/theme1.xml", theme()},
      {"ppt/theme/theme2.xml", theme()}};
  if (title_and_content) {
    members.emplace_back("ppt/slideLayouts/slideLayout2.xml", title_and_content_layout(cx, cy));
    members.emplace_back("ppt/slideLayouts/_rels/slideLayout2.xml.rels",
                         rels({rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")}));
  }
  // The slide parts are local and can be moved, but the pictures are copied, as this method is
  // const and media_ must stay whole for a later call.
  for (auto& x : m) members.push_back(std::move(x));
  for (const auto& [name, data] : media_) members.emplace_back("ppt/media/" + name, data);

  return word::package_zip(members);
}

// The package is complete before atomic_write is called, so an exception while building it leaves
// the target file untouched.
void Presentation::save(const std::filesystem::path& out) const { atomic_write(out, bytes()); }

}  // namespace tw::legacy::pptx
