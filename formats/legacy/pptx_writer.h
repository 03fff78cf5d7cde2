// The presentation package a converted PowerPoint 97-2003 file is written
// into: a minimal template of our own (one master, a blank layout and, when a
// slide asks for it, a title-and-content layout, a theme, a notes master) around the slides' shape XML the converter builds, with
// their pictures, links and notes pages and the carried document properties.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/legacy/word_package.h"

namespace tw::legacy::pptx {

struct Slide {
  std::string background;  // a whole <p:bg> or ""
  std::string shapes;      // children of the shape tree after its group properties
  bool has_notes = false;
  std::string notes;       // UTF-8, paragraphs separated by line feeds
  int next_id = 2;         // the next free shape id
  // The layout the slide follows: the blank one, or the title-and-content
  // one, which the package holds only when a slide uses it.
  enum class Layout { blank, title_and_content } layout = Layout::blank;
  std::vector<std::string> rels;  // whole <Relationship> elements of the slide part
};

class Presentation {
 public:
  int64_t cx = 9144000, cy = 6858000;
  int first_slide = 1;
  word::CoreProps props;
  std::vector<Slide> slides;

  Slide& add_slide() { return slides.emplace_back(); }
  // A picture part of the slide (shared with any earlier slide showing the
  // same bytes); returns its relationship id.
  std::string add_image(Slide& s, std::string bytes, const std::string& ext);
  // An external link of the slide; returns its relationship id.
  std::string add_link(Slide& s, const std::string& url);

  std::string bytes() const;
  void save(const std::filesystem::path& out) const;

 private:
  std::map<std::string, std::string> media_;  // "image3.png" → bytes
  // The part already holding a picture's bytes, so a logo or background
  // shown on every slide is stored once.
  std::map<std::pair<size_t, std::string>, std::string> by_content_;
};

// The content type of a picture extension ("png", "jpeg", "emf", ...).
std::string image_type(const std::string& ext);

}  // namespace tw::legacy::pptx
