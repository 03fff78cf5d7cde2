// What the reading of one OpenDocument file carries between its parts and
// its two passes, and the part being edited.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "formats/legacy/context.h"

namespace tw::odf {

// What one file's reading carries between its parts and its passes.
struct FileState {
  std::map<std::u32string, std::u32string> sheet_renames;  // old sheet name -> new
  std::set<std::u32string> sheet_seen;                     // every sheet name met
  std::set<std::u32string> style_seen;                     // style names worth a look
  std::set<std::u32string> ident_names;                    // every identifier declared
  // Embedded objects whose content changed and OLE members to leave out,
  // each under its package's place ("" for the file, "Object 2/" inside it).
  std::set<std::string> changed_objects, ole_drop;
  // Bytes unpacked in this pass by the package and every package inside it.
  uint64_t unpacked = 0;
};

// One part being edited: its root, the file's context and state, and whether
// anything was written.
struct PartEdit {
  xmlNode* root;
  legacy::Context& ctx;
  FileState& st;
  bool changed = false;
};

}  // namespace tw::odf
