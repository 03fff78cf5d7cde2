// What the text handler's mail reading needs of the run beyond the handler
// contract: file-name stand-ins from the run's name fitting, the values the
// shared engine has replaced so far, and the registry's road for
// attachments, each in a temporary folder of its own.
#pragma once

#include "formats/text/handler.h"

namespace tw {

class Registry;

// The services over a registry; the registry must outlive them.
MailServices mail_services(Registry& registry);

}  // namespace tw
