#pragma once

// Where the settings screen's store links lead: the store's web host, the upgrade's product
// identifier and the publisher whose other applications the search lists. They come from
// platform::configHome() + "/snapora/store.json" when that file exists:
//
//   {"host": "https://itunes.apple.com", "upgradeId": "1234", "publisher": "Vexilo"}
//
// Every key is optional; a missing one keeps its default (the values above). A file that is
// not valid JSON, or holds a value of the wrong type or shape, is not used at all: the
// defaults stand and the reason goes to standard error.

#include <string>
#include <string_view>

#include "platform/core/Error.h"

class StoreSettings {
public:
    static constexpr const char* kDefaultHost = "https://itunes.apple.com";
    static constexpr const char* kDefaultUpgradeId = "1234";
    static constexpr const char* kDefaultPublisher = "Vexilo";

    // The defaults.
    StoreSettings() = default;

    // A host is an http or https address without a path's query or fragment; a trailing "/"
    // is dropped. The identifier and the publisher are non-empty text; the identifier may be
    // given as a whole number too.
    static platform::ErrorOr<StoreSettings> parse(std::string_view json);
    // The file's settings; the defaults when it is absent or broken (a broken file is reported
    // on standard error with its path).
    static StoreSettings load(const std::string& path);
    static std::string defaultPath();

    const std::string& host() const { return m_host; }
    const std::string& upgradeId() const { return m_upgradeId; }
    const std::string& publisher() const { return m_publisher; }

    // The product page: host + "/WebObjects/MZStore.woa/wa/viewSoftware?id=ID&mt=8", the
    // identifier escaped as a query value so it cannot add keys of its own.
    std::string productPageURL(std::string_view productId) const;
    // The publisher search: host + "/WebObjects/MZSearch.woa/wa/search?submit=seeAllLockups
    // &media=software&entity=software&term=" + the publisher escaped as a query value
    // ("Vexilo Apps" gives "Vexilo%20Apps").
    std::string publisherSearchURL() const;

private:
    std::string m_host = kDefaultHost;
    std::string m_upgradeId = kDefaultUpgradeId;
    std::string m_publisher = kDefaultPublisher;
};

// Percent-escapes every byte but the unreserved ones (letters, digits, - . _ ~), so the text
// stays one query value: a space becomes %20, "&" %26, "%" %25.
std::string escapeQueryValue(std::string_view text);
