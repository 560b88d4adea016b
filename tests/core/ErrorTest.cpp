/*
 * Checks that an error keeps its code, errno, subject path and detail text, and that message()
 * joins subject and detail. The small helpers half, quarter, check and checkedOne fail on demand,
 * so the tests can watch TRY pass an error up through one or two calls or hand back the value.
 */
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;

namespace {

ErrorOr<int> half(int n) {
    if (n % 2) return Error(ErrorCode::Invalid, "odd");
    return n / 2;
}

// The inner TRY leaves quarter before the outer half runs. For 8 the steps are 4, then 2; for 6
// the inner call gives 3 and the outer one fails as odd.
ErrorOr<int> quarter(int n) { return TRY(half(TRY(half(n)))); }

ErrorOr<void> check(bool ok) {
    if (!ok) return Error::fromErrno(EACCES, "/a/b");
    return {};
}

ErrorOr<int> checkedOne(bool ok) {
    // With ErrorOr<void> there is no value to take, so TRY serves only to return early on an
    // error.
    TRY(check(ok));
    return 1;
}

}  // namespace

TEST(Error, CarriesItsCauseAndSubjectOnce) {
    auto e = Error::fromErrno(ENOSPC, "/album/IMG_0001.JPG");
    EXPECT_TRUE(e.isSystem(ENOSPC));
    EXPECT_FALSE(e.isSystem(EACCES));
    EXPECT_EQ(e.code(), ErrorCode::System);
    EXPECT_EQ(e.message(), std::string("/album/IMG_0001.JPG: ") + std::strerror(ENOSPC));

    // A second layer naming the same or another path does not add it again.
    e.about("/album/IMG_0001.JPG").about("/album");
    EXPECT_EQ(e.subject(), "/album/IMG_0001.JPG");
    EXPECT_EQ(e.message(), std::string("/album/IMG_0001.JPG: ") + std::strerror(ENOSPC));

    Error unnamed(ErrorCode::Truncated, "JPEG: file is truncated");
    EXPECT_EQ(unnamed.message(), "JPEG: file is truncated");
    // The error had no subject yet, so this first path is taken and prefixed to the message, while
    // detail() stays without it.
    unnamed.about("/in.jpg");
    EXPECT_EQ(unnamed.message(), "/in.jpg: JPEG: file is truncated");
    EXPECT_EQ(unnamed.detail(), "JPEG: file is truncated");
    EXPECT_EQ(unnamed.systemError(), 0);
}

TEST(Error, OldMessageOnlyConstructorsStillWork) {
    EXPECT_EQ(Error("plain").message(), "plain");
    EXPECT_EQ(Error::fromString("plain").code(), ErrorCode::Failed);
}

TEST(Error, TryReturnsTheFirstErrorOrYieldsTheValue) {
    EXPECT_EQ(quarter(8).value(), 2);
    auto odd = quarter(6);
    ASSERT_TRUE(odd.isError());
    EXPECT_TRUE(odd.error().is(ErrorCode::Invalid));

    EXPECT_EQ(checkedOne(true).value(), 1);
    auto denied = checkedOne(false);
    ASSERT_TRUE(denied.isError());
    EXPECT_TRUE(denied.error().isSystem(EACCES));
    EXPECT_EQ(denied.error().subject(), "/a/b");
}

TEST(Error, ErrorOrNamesTheSubjectOfAnErrorOnly) {
    auto named = half(3).about("/x");
    EXPECT_EQ(named.error().message(), "/x: odd");
    auto value = half(4).about("/x");
    EXPECT_EQ(value.value(), 2);
}
