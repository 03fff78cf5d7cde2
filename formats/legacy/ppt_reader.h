// The reader of PowerPoint 97-2003 presentations (.ppt, .pps, .pot): the
// "PowerPoint Document" stream's records and the OfficeArt drawings inside
// them, read into sheets (slides, notes pages, masters) with their shapes,
// positions, drawing properties, text blocks, text styles and colour schemes.
// The stream is held once and every walk goes by offsets into it; every count
// of the file only bounds a loop, chains are walked with visited sets and
// nesting is bounded, so a hostile file ends a walk instead of the process.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cfb/cfb.h"
#include "formats/legacy/word_pictures.h"

namespace tw::legacy::ppt {

inline constexpr const char* NOT_PPT = "not a PowerPoint 97-2003 presentation";
inline constexpr const char* DAMAGED = "the presentation is damaged and could not be read";
inline constexpr const char* PASSWORD = "password-protected presentation: cannot be read without its password";

// Record types of sheets.
inline constexpr uint16_t RT_SLIDE = 0x03EE, RT_MAIN_MASTER = 0x03F8, RT_NOTES = 0x03F0;

// Nesting bounds: OfficeArt groups, the plain text walk, the comment walk and
// the steps up through masters.
inline constexpr int MAX_GROUP_DEPTH = 12, MAX_TEXT_DEPTH = 30, MAX_COMMENT_DEPTH = 20, MAX_INHERIT = 4;

struct Rec {
  uint16_t ver = 0, inst = 0, type = 0;
  size_t body = 0, len = 0;
  size_t end() const { return body + len; }
};

// The records between two offsets; a body running past `end` is cut to it.
std::vector<Rec> records(std::string_view d, size_t start, size_t end);

// Paragraph or character properties by key ("level", "bullet", "size", ...).
using Props = std::map<std::string, int64_t>;
// (character count, properties) runs.
using Runs = std::vector<std::pair<size_t, Props>>;

// One entry of the PowerPoint 2000 numbering list.
struct Numbering {
  std::optional<bool> automatic;
  std::optional<int> scheme, start;
};

struct Link {
  size_t begin = 0, end = 0;
  uint32_t id = 0;
};

struct TextBlock {
  int type = 4;
  std::u16string text;
  std::optional<std::pair<size_t, size_t>> style;  // where its StyleTextPropAtom lies
  std::map<int, std::pair<std::optional<int64_t>, std::optional<int64_t>>> ruler;  // level → marl, indent
  std::vector<std::pair<size_t, int>> mlevels;
  std::map<size_t, std::string> fields;  // position → "date", "slidenum", "header", "footer"
  std::vector<Link> links;
  Runs pf, cf;
  std::vector<Numbering> pp9;
  bool used = false;
};

// A drawing property table: id (14 bits) to value, and complex data by id.
struct Opts {
  std::map<uint16_t, uint32_t> v;
  std::map<uint16_t, std::string_view> cx;
};
// The first map of the chain, nearest first, that holds the id.
std::optional<uint32_t> opt(const std::vector<const Opts*>& chain, uint16_t id);
// From the first map whose value sets the use bit (bit << 16): whether `bit` is set.
std::optional<bool> opt_bool(const std::vector<const Opts*>& chain, uint16_t id, uint32_t bit);
Opts read_opts(std::string_view d, const Rec& r);

struct Rect {
  double l = 0, t = 0, r = 0, b = 0;
};

struct Shape {
  int spt = 0;
  uint32_t flags = 0;
  std::optional<Rect> anchor, child, fspgr, rect;
  Opts opts;
  std::optional<int> ph;
  std::optional<TextBlock> text;
  int ref = -1;
};

struct HeadersFooters {
  uint16_t flags = 0;
  std::u16string date, header, footer;
};

using Rgb = std::array<uint8_t, 3>;
using Scheme = std::array<Rgb, 8>;
// Text type → level → (paragraph, character) properties.
using Styles = std::map<int, std::map<int, std::pair<Props, Props>>>;

struct Sheet {
  uint32_t persist = 0;
  uint16_t rt = 0;
  uint32_t master = 0, notes = 0, slide_ref = 0;
  uint16_t flags = 0;
  std::optional<Scheme> scheme;
  Styles styles;
  std::vector<Shape> shapes;
  std::optional<Shape> bg;
  std::optional<HeadersFooters> hf;
  std::vector<std::u16string> comments;
  std::vector<TextBlock> outline;
};

struct ListEntry {
  uint32_t persist = 0, slide_id = 0;
  std::vector<TextBlock> blocks;
};

struct SlideRef {
  const Sheet* sheet = nullptr;
  const Sheet* notes = nullptr;
  uint32_t slide_id = 0;
};

// Text atoms (and CStrings of instance 0 and 1) below a range, in stream
// order: (record type, instance, text).
struct TextAtom {
  uint16_t type = 0, inst = 0;
  std::u16string text;
};
std::vector<TextAtom> texts(std::string_view d, size_t start, size_t end);
// Author and text CStrings of every Comment10 below a range.
std::vector<std::u16string> comments(std::string_view d, size_t start, size_t end);

// Paragraph and character runs of a StyleTextPropAtom body for `n` characters.
void style_runs(std::string_view body, size_t n, Runs& pf, Runs& cf);

class Reader {
 public:
  // Reads the file's bytes; raises tw::Error with the reasons above.
  explicit Reader(std::string_view file);

  bool ok = false;
  std::optional<std::pair<int32_t, int32_t>> size;
  int first_slide = 1;
  std::optional<uint32_t> notes_master_ref;
  std::vector<std::u16string> fonts;
  std::map<int, std::pair<Props, Props>> env_styles;  // level → properties
  Opts dgg_opts;
  std::map<uint32_t, std::string> links;
  std::optional<HeadersFooters> hf_slide;
  std::array<std::vector<ListEntry>, 3> lists;  // slides, masters, notes pages

  std::string_view doc() const { return d_; }
  const cfb::Node& root() const { return root_; }
  std::string_view pictures() const { return pics_; }
  const std::map<uint32_t, uint32_t>& persist() const { return persist_; }

  std::vector<SlideRef> slides();
  // The sheet at a persist id, read once; nullptr when it is none (or is being
  // read, so a sheet leading back to itself reads as nothing).
  const Sheet* sheet(uint32_t ref, const std::vector<TextBlock>* outline = nullptr);
  const Sheet* master_of(const Sheet& s);
  const Styles& styles_of(const Sheet& s);
  Scheme scheme_of(const Sheet& s);
  // (type, body start, body end) of the record at a stream offset.
  std::optional<Rec> container(size_t off) const;
  // A picture-store entry (1-based) or a fill's picture along a chain.
  std::optional<word::Blip> blip(uint32_t idx) const;
  std::optional<word::Blip> fill_blip(const std::vector<const Opts*>& chain) const;

 private:
  void read_persist(std::string_view current_user);
  void read_document(const Rec& doc);
  void read_drawing(Sheet& s, const Rec& drawing);
  void read_group(Sheet& s, const Rec& group, const std::optional<struct Transform>& tf, int depth);
  Shape read_shape(Sheet& s, const Rec& sp);
  const Sheet* notes_for(const ListEntry& e, const Sheet& slide);

  cfb::Node root_;
  std::string_view d_, pics_;
  std::map<uint32_t, uint32_t> persist_;
  std::optional<uint32_t> doc_ref_;
  struct Stored {
    bool in_doc = false;
    size_t off = 0, end = 0;
  };
  std::vector<std::optional<Stored>> blips_;
  std::map<uint32_t, std::unique_ptr<Sheet>> sheets_;
  std::set<uint32_t> reading_;
  std::optional<std::map<uint32_t, uint32_t>> orphan_notes_;
  Styles no_styles_;
};

// Text blocks over a run of records (a ClientTextbox's or a slide list
// entry's); `d` is the stream the records lie in.
std::vector<TextBlock> text_blocks(std::string_view d, const std::vector<Rec>& recs);

// Colours: an OfficeArtCOLORREF and a ColorIndexStruct against a scheme.
std::optional<Rgb> rgb(uint32_t colorref, const Scheme& scheme);
std::optional<Rgb> text_rgb(uint32_t color_index, const Scheme& scheme);

}  // namespace tw::legacy::ppt
