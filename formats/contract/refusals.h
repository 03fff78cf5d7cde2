// The sentences with which a file, or content inside one, is refused because
// its type cannot be read. The report shows them word for word, so each is
// written here once.
#pragma once

namespace tw {

// A file or content of a type a handler is expected to read, whose handler
// failed to load (or is not built): it fails, never copied unread.
inline constexpr const char* FAILED_TO_LOAD = "support for this file type failed to load";
// A mail holding an attachment of a type that is read, or expected to be,
// which could not be redacted: the whole mail fails.
inline constexpr const char* ATTACHMENT_NOT_PROCESSED = "an attachment of a supported type could not be processed";

}  // namespace tw
