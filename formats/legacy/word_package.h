// The Word package a converted old document is written into: a minimal
// template of our own (document defaults, settings, comments, headers,
// footers, pictures, core properties) around body XML the converter builds,
// and the text-only package of the last fallback. Every text put into it goes
// through `xml_text`, which drops what XML cannot hold and escapes the rest.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::legacy::word {

// UTF-16 text as escaped UTF-8 element or attribute content, without the
// characters XML cannot hold (C0 controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF); a lone surrogate becomes U+FFFD.
std::string xml_text(std::u16string_view s);
std::string xml_text(std::string_view utf8);
// UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD).
std::string utf8_of(std::u16string_view s);

// The document properties carried over from the old file (UTF-8).
struct CoreProps {
  std::string creator, last_modified_by, title, subject, keywords, description, category;
  // Creation and last-saved times as "2003-04-05T06:07:08Z", "" when the old
  // file holds none after 1980.
  std::string created, modified;
};

// The package the properties go into: each writes what the old file left
// empty in its own way, and only workbooks and presentations take the times.
enum class PropsFor { document, workbook, presentation };

// The docProps/core.xml part of a converted package.
std::string core_part(const CoreProps& props, PropsFor kind);

// The zip bytes of a converted package's members, in the order given, each
// dated 1980-01-01: the copy carries no time of its own.
std::string package_zip(const std::vector<std::pair<std::string, std::string>>& members);

class Package {
 public:
  // Body content (blocks) and the last section's properties.
  std::string body, final_sectpr;
  // Default font name and size of the document defaults.
  std::string default_font = "Times New Roman";
  int default_hps = 20;
  bool even_and_odd_headers = false;
  CoreProps props;

  // A new header or footer part; returns its relationship id. Its content
  // is set later by `set_part`.
  std::string add_header_footer(bool footer);
  void set_part(const std::string& rid, std::string blocks);
  // A picture part related from `owner` ("" for the document, else the rid
  // of a header or footer part); returns the relationship id.
  std::string add_picture(const std::string& owner, std::string bytes, const std::string& ext,
                          const std::string& content_type);
  // Comment elements (each a whole <w:comment>).
  std::vector<std::string> comments;

  // The whole package as zip bytes.
  std::string bytes() const;
  void save(const std::filesystem::path& out) const;

 private:
  struct Part {
    std::string name;  // "header1.xml"
    bool footer = false;
    std::string blocks;
    std::vector<std::pair<std::string, std::string>> media;  // rid, target
  };
  std::vector<Part> parts_;  // rid of part k: "rIdH" + k
  std::vector<std::pair<std::string, std::string>> doc_media_;
  std::map<std::string, std::string> media_files_;  // "media/image1.png" -> bytes
  std::map<std::string, std::string> media_types_;  // extension -> content type
};

// A package of one paragraph per text; U+000B inside a text is a line break.
Package paragraphs_package(const std::vector<std::u16string>& paras);

}  // namespace tw::legacy::word
