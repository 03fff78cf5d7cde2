// The diagnostic fault markers, used by the file dispatch and the registry's
// group locks and tried by the supervisor's tests.
#pragma once

#include <string>

#include "formats/contract/liveness.h"

namespace tw {

// The fault markers (diagnostic, off unless set): a crash, a hang or a slow
// file whose own name holds the marker. With a group lock, only the
// slow-locked marker is tested and the lock is held while it runs.
void test_fault(const std::string& name);
void test_fault(const std::string& name, BeatLock* group);
// The crash marker of a file's second reading (for names known from other
// files): the first reading of the same file goes through.
void test_fault_again(const std::string& name);

}  // namespace tw
