#pragma once

// Where a composed message goes. deliver() blocks (files, network): it runs on a worker
// thread, never on the main loop.

#include <string>

#include "platform/core/Error.h"
#include "platform/services/MailMessage.h"

namespace platform {

class MailTransport {
public:
    virtual ~MailTransport() = default;
    // message is the RFC 5322 text of the same message. Returns where it went (a file, a
    // server), for the report.
    virtual ErrorOr<std::string> deliver(const MailMessage& message, const std::string& text) = 0;
};

}  // namespace platform
