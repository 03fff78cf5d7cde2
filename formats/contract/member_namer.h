// How a handler names the files and folders it writes inside a file (archive
// members, attachments): one namer per container, asked once per name after
// the container's contents were read, so that a name can be cleaned with
// everything the run has replaced by then, this container's contents included.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/contract/format_handler.h"

namespace tw {

class MemberNamer {
 public:
  virtual ~MemberNamer() = default;
  // The new name of one name component; a file keeps its extension. The
  // replaced values are counted into `stats` when given.
  virtual std::u32string part(std::u32string_view name, bool is_file, FileStats* stats) = 0;
};

// An engine that can give names a second look offers its own namers.
class MemberNaming {
 public:
  virtual ~MemberNaming() = default;
  virtual std::unique_ptr<MemberNamer> member_namer() = 0;
};

// The engine's namer when it offers one, else one that asks `name_part`.
std::unique_ptr<MemberNamer> member_namer(HandlerEngine& engine);

}  // namespace tw
