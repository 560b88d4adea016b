#pragma once

// An absolute URL as text: a scheme, then anything without spaces or control characters.

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"

class NSURL : public Object {
public:
    // Nil when the text is not a valid absolute URL.
    static std::shared_ptr<NSURL> URLWithString(std::string_view text);
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    const std::string& absoluteString() const { return m_string; }
    // The scheme in lower case ("mailto", "http").
    std::string scheme() const;

protected:
    explicit NSURL(std::string text);

private:
    std::string m_string;
};

// Percent-escapes (UTF-8 bytes) what a URL may not hold: spaces, controls, non-ASCII and
// characters such as " < > \ ^ ` { | }. Reserved characters (: / ? & = % # + @ ...) stay.
std::string stringByAddingPercentEscapesUsingEncoding(std::string_view text);
