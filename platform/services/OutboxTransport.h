#pragma once

// Messages as .eml files in a folder, each written atomically under a new name that never
// replaces another file; the files are 0600 in a folder of 0700.

#include "platform/services/MailTransport.h"

namespace platform {

class OutboxTransport final : public MailTransport {
public:
    explicit OutboxTransport(std::string folder) : m_folder(std::move(folder)) {}
    // Returns the path of the new file.
    ErrorOr<std::string> deliver(const MailMessage& message, const std::string& text) override;

    static std::string defaultFolder();

private:
    std::string m_folder;
};

}  // namespace platform
