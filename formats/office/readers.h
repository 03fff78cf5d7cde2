// The part readers of a package: each walks one part's element tree and turns
// every visible text container into a unit for the planner. Word parts
// (paragraph runs by channel, revision authors, field codes, people), DrawingML
// text in any part (slides, notes, shapes, alternative texts), presentation
// comments and sections, document properties, external links and free-form XML.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/office/identifiers.h"
#include "formats/office/text_model.h"
#include "formats/office/xml.h"

namespace tw::office {

// What the readers, the planner and the write-back of one package share.
struct Ctx {
  Ctx(const OfficeEngine& e, std::map<std::string, long long>& s, std::vector<std::string>& w,
      std::vector<std::string>& u)
      : engine(e), planner(e), stats(s), warnings(w), unchecked(u) {}
  const OfficeEngine& engine;
  Planner planner;
  std::map<std::string, long long>& stats;
  std::vector<std::string>& warnings;
  std::vector<std::string>& unchecked;
  std::set<std::string> dirty;
  std::deque<Unit> units;
  std::vector<std::u32string> letterhead;  // the first header lines
  std::string first_slide;                 // a deck's first slide part, read as its letterhead
  // Address cells of people's rows left to the table reading (planned empty).
  std::vector<size_t> whole_addr;
  struct Bookmark {
    xmlNode* el;
    const xmlAttr* attr;
    std::string part;
    bool is_name;  // a bookmark's name (else a hyperlink's anchor to one)
  };
  std::vector<Bookmark> bookmarks;
  BookmarkRenames bm_renames;
  std::unique_ptr<Regex> bm_refs;  // the renamed bookmarks' old names, for field instructions
  // The person names this package learned, handed to the packages inside it.
  std::set<std::u32string> learned_names;
  // Logins of the accounts a document names (who may edit a range), replaced
  // as user names wherever the package writes them.
  std::vector<std::u32string> logins;
  // Elements whose text a reader takes apart by its own codes (a sheet's
  // header and footer strings): their text between the codes is read as
  // units, the codes themselves never as text.
  std::vector<const xmlNode*> coded;

  // Finalises a unit of `part`; one worth planning is kept and asked for.
  void add(Unit unit, const std::string& part);
  // The id of a table column of the package: a sheet part and its column.
  ColumnId column(const std::string& part, long column);

 private:
  std::map<std::pair<std::string, long>, ColumnId> columns_;
};

void collect_word(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_drawing(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_presentation_extras(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_chart_strings(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_docprops(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_rels(xmlNode* root, const std::string& part, Ctx& ctx);
void collect_leaf_text(xmlNode* root, const std::string& part, Ctx& ctx);
// A bookmark name read as text: underscores as blanks.
std::u32string bookmark_text(std::u32string_view name);
// A text's changes with the package's learned names added, in any letter case.
using ExtendFn = std::function<std::vector<Rep>(std::u32string_view, const std::vector<Rep>&)>;
// Renames bookmarks whose names hold a find or a name the package learned,
// and the links to them; the suite's own hidden bookmarks stay.
void rename_bookmarks(Ctx& ctx, const ExtendFn& extend);

// The paragraphs' texts of a Word header or footer part, trimmed, non-empty.
std::vector<std::u32string> word_lines(xmlNode* root);

// The value of an author or creator field reads as a person's name.
bool looks_like_person(std::u32string_view value);
// The first letter of every piece of a name, in capitals.
std::u32string initials(std::u32string_view name);
// A GUID, a hexadecimal or decimal number or a truth value: never text.
bool machine_id(std::u32string_view value);

}  // namespace tw::office
