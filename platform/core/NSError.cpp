/*
 * Builds errors that hold a domain, a code and a description: the factory moves its arguments into
 * a shared object, and later callers only read them.
 */
#include "platform/core/NSError.h"

NSError::NSError(std::string domain, long code, std::string description)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)) {}

std::shared_ptr<NSError> NSError::create(std::string domain, long code, std::string description) {
    return std::shared_ptr<NSError>(new NSError(std::move(domain), code, std::move(description)));
}

const ClassInfo& NSError::classInfo() {
    static const ClassInfo info = ClassBuilder<NSError, Object>("NSError").build();
    return info;
}
