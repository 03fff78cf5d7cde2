// Objects embedded in a legacy document: OLE1 objects, compound files, files
// wrapped by the Windows object packager, and custom data stores. An object
// is given back redacted (the same bytes when nothing changed) or fails with
// ObjFail, and the caller replaces it by its picture or removes it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/legacy/context.h"

namespace tw::legacy {

// An embedded object whose content cannot be redacted in place; the reason
// is internal and never shown.
class ObjFail : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Embedded files nested inside embedded files, per thread, at most this deep.
inline constexpr int EMBED_MAX = 3;

// The bytes of an RTF object-data payload, redacted; raises ObjFail.
std::string objdata_redact(std::string_view raw, Context& ctx);

// A custom data store redacted, or none when it holds personal data in a
// form that cannot be rewritten (the caller removes it).
std::optional<std::string> datastore_redact(std::string_view raw, Context& ctx);

// A compound file (an OLE object) redacted: payloads by the handler of their
// type, presentation streams holding personal data dropped; the same bytes
// in the dry pass or when nothing changed. Raises ObjFail.
std::string ole2_redact(std::string_view data, Context& ctx);

// The text nodes of a small XML text redacted, each read after its tag.
std::u32string xml_redact_text(std::u32string_view s, Context& ctx);

// The readable texts of bytes: decoded text (XML read as its text nodes and
// whole), else the printable runs.
std::vector<std::u32string> blob_texts(std::string_view blob);
// Runs of at least 4 printable characters (Windows-1252, then UTF-16LE from
// either byte) holding at least 3 letters.
std::vector<std::u32string> printable(std::string_view data);

}  // namespace tw::legacy
