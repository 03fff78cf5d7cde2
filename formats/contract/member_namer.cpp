// The namer of an engine that gives names no second look: each name is the
// engine's first answer.
#include "formats/contract/member_namer.h"

namespace tw {
namespace {

class FirstLookNamer : public MemberNamer {
 public:
  explicit FirstLookNamer(HandlerEngine& engine) : engine_(engine) {}
  std::u32string part(std::u32string_view name, bool is_file, FileStats* stats) override {
    return engine_.name_part(name, is_file, stats);
  }

 private:
  HandlerEngine& engine_;
};

}  // namespace

std::unique_ptr<MemberNamer> member_namer(HandlerEngine& engine) {
  if (auto* naming = dynamic_cast<MemberNaming*>(&engine)) return naming->member_namer();
  return std::make_unique<FirstLookNamer>(engine);
}

}  // namespace tw
