// Small OpenDocument parts and packages for the tests, written here so each
// test shows the markup it is about.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/zip/zip.h"

namespace tw::odf::test {

// Starts with a space so that it can be pasted straight after an element name. A prefix used in a
// test's markup has to be declared here, or the part is not namespace-well-formed.
inline const std::string NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";

// The body is pasted in unescaped. Callers pass finished markup, or broken markup on purpose.
inline std::string content(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + NS + "><office:body>" + body +
         "</office:body></office:document-content>";
}
inline std::string text_doc(const std::string& paras) { return content("<office:text>" + paras + "</office:text>"); }
inline std::string sheet_doc(const std::string& tables) {
  return content("<office:spreadsheet>" + tables + "</office:spreadsheet>");
}

// Paths go into the attribute unescaped, so they must not hold quotes, ampersands or angle
// brackets. The root entry names the text type even when the package is a spreadsheet.
inline std::string manifest(const std::vector<std::string>& paths) {
  std::string m = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                  "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
                  " <manifest:file-entry manifest:full-path=\"/\" "
                  "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n";
  for (const auto& p : paths) m += " <manifest:file-entry manifest:full-path=\"" + p + "\" manifest:media-type=\"\"/>\n";
  return m + "</manifest:manifest>";
}

// A package whose members get distinct times and attributes; "mimetype" is stored.
inline std::string package(const std::vector<std::pair<std::string, std::string>>& members) {
  // The writer fills the sink, and the bytes are complete only after finish, so they are read
  // last.
  zip::StringSink sink;
  zip::Writer w(sink);
  uint16_t n = 0;
  for (const auto& [name, data] : members) {
    zip::NewMember m;
    m.raw_name = name;
    m.method = name == "mimetype" ? zip::STORED : zip::DEFLATED;
    // Adding 33 moves both the minutes and the two-second field of a DOS time: member 0 gets
    // 0x6000, member 1 0x6021 and member 2 0x6042. A copy that mixes up or resets the times
    // therefore shows.
    m.mod_time = static_cast<uint16_t>(0x6000 + 33 * n);
    m.mod_date = static_cast<uint16_t>(0x5A21 + n);
    m.external_attr = 0x81A40000u + n;
    ++n;
    // A name ending in a slash is a directory entry, and any data given for it is ignored.
    if (name.ends_with("/")) w.add_empty(m);
    else w.add(m, data);
  }
  // The comment is there to be lost: the package test expects the copy to have none.
  w.finish("a package comment");
  return sink.bytes;
}

// Puts mimetype first, content.xml second and the manifest last. Tests that patch headers find
// content.xml at index 1, so this order must stay. The manifest lists content.xml and the extra
// members, but not mimetype or itself.
inline std::string odt(const std::string& content_xml,
                       std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content_xml}};
  std::vector<std::string> paths = {"content.xml"};
  for (auto& m : more) {
    // The name is copied before the next line moves the whole pair away.
    paths.push_back(m.first);
    members.push_back(std::move(m));
  }
  members.push_back({"META-INF/manifest.xml", manifest(paths)});
  return package(members);
}

// Member name -> bytes, in archive order.
inline std::vector<std::pair<std::string, std::string>> members_of(const std::string& bytes) {
  zip::Reader r(zip::memory_source(bytes));
  std::vector<std::pair<std::string, std::string>> out;
  // Directories give empty data without a read, and 1 << 30 caps each member at one gigabyte
  // unpacked.
  for (const auto& e : r.entries()) out.emplace_back(e.name, e.is_dir() ? "" : r.read(e, 1 << 30));
  return out;
}

}  // namespace tw::odf::test
