#pragma once

// A failure reported to the app: a domain, a code within it, and a sentence for people.

#include <memory>
#include <string>

#include "platform/core/Object.h"

class NSError : public Object {
public:
    static std::shared_ptr<NSError> create(std::string domain, long code, std::string description);
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const std::string& localizedDescription() const { return m_description; }

protected:
    NSError(std::string domain, long code, std::string description);

private:
    std::string m_domain;
    long m_code;
    std::string m_description;
};
