/*
 * Tests two things in turn with tables: which strings the parser accepts as a URL, and how the
 * escaping function rewrites text so that the parser will take it. The last check joins them by
 * passing escaped text to the parser.
 */
#include <gtest/gtest.h>

#include "platform/core/NSURL.h"

namespace {

TEST(NSURL, AcceptsOnlyAbsoluteURLsWithoutSpacesOrControls) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"https://store.example.com/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8", true},
        {"mailto:someone@example.com", true},
        {"itms-apps+x.1://a", true},
        {"http://host/search?term=Snapora%20Labs", true},
        {"", false},
        {"://host", false},
        {"no-scheme-here", false},
        {"/absolute/path", false},
        {"1http://host", false},
        {"ht tp://host", false},
        {"http://host/a b", false},
        {"http://host/\t", false},
        {"http://host/\n", false},
        {"http://host/\x7f", false},
        {"http://host/caf\xc3\xa9", true},
    };
    for (const auto& c : cases) {
        // A refused string comes back as null, so the null test is the verdict. An accepted one
        // must come back unchanged: the %20 in the search URL is not decoded.
        auto url = NSURL::URLWithString(c.text);
        EXPECT_EQ(url != nullptr, c.valid) << c.text;
        if (url) {
            EXPECT_EQ(url->absoluteString(), c.text);
        }
    }
    // The scheme reads in lower case however it was typed.
    EXPECT_EQ(NSURL::URLWithString("MAILTO:x@y")->scheme(), "mailto");
}

TEST(NSURL, PercentEscapesWhatAURLMayNotHold) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://h/a?x=1&y=2#f", "http://h/a?x=1&y=2#f"},
        {"term=Snapora Labs", "term=Snapora%20Labs"},
        {"already%20escaped", "already%20escaped"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"a\"b<c>d\\e^f`g{h|i}j", "a%22b%3Cc%3Ed%5Ce%5Ef%60g%7Bh%7Ci%7Dj"},
        {"line\nbreak\t", "line%0Abreak%09"},
        {"user@host:8/p;q,r+s!t*u'(v)$w~x_y.z-", "user@host:8/p;q,r+s!t*u'(v)$w~x_y.z-"},
        {"", ""},
    };
    // A percent sign passes through, so already%20escaped is not escaped twice. Other text is
    // escaped byte by byte, which turns the two bytes C3 A9 into %C3%A9.
    for (const auto& c : cases) EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding(c.in), c.out);
    // What it gives is always a valid URL when the input had a scheme.
    EXPECT_NE(NSURL::URLWithString(stringByAddingPercentEscapesUsingEncoding(
                  "https://h/viewSoftware?id=%@&mt=8 x\x01")),
              nullptr);
}

}  // namespace
