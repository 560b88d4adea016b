/*
 * Checks the aspect ratio records and the shared factory that lists them. A table of expected rows
 * is compared with the factory's list, and the lookup by index is tried inside and outside its
 * range. The remaining tests cover the factory's lifetime: one instance, which outlives its
 * callers' pointers and is the same for threads that ask at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/AspectRatio.h"
#include "app/AspectRatioFactory.h"

namespace {

TEST(AspectRatio, NewRecordIsEmptyAndPrintsAsItsName) {
    auto record = AspectRatio::create();
    EXPECT_EQ(record->thumbnail(), CGSizeZero);
    EXPECT_EQ(record->viewfinder(), CGSizeZero);
    EXPECT_EQ(record->fullsize2MP(), CGSizeZero);
    EXPECT_EQ(record->fullsize3MP(), CGSizeZero);
    EXPECT_EQ(record->ratio(), 0.0f);
    EXPECT_EQ(record->name(), "");
    record->setName("10:1 Thin Strip*");
    EXPECT_EQ(record->description(), "10:1 Thin Strip*");
    // A second name shows that the description follows the current name instead of keeping the
    // first one.
    record->setName("other");
    EXPECT_EQ(record->name(), "other");
    EXPECT_EQ(record->description(), "other");
    EXPECT_TRUE(record->isKindOfClass(Object::classInfo()));
    EXPECT_EQ(record->className(), "AspectRatio");
}

// One expected record. Up to 4:3 the widths stay at 198, 320, 1200 and 1536 and the heights grow
// with the ratio; beyond it the heights stay at 264, 426, 1600 and 2048 and the widths shrink. For
// 2:1 the viewfinder is 426 / 2 = 213 wide.
struct Row {
    const char* name;
    float ratio;
    CGSize thumbnail, viewfinder, fullsize2MP, fullsize3MP;
};

// clang-format off
const Row kTable[] = {
    {"1:1 Square", 1.0f, {198, 198}, {320, 320}, {1200, 1200}, {1536, 1536}},
    {"1.10:1 Boxy*", 1.1f, {198, 218}, {320, 352}, {1200, 1320}, {1536, 1690}},
    {"1.25:1 Stubby*", 1.25f, {198, 248}, {320, 400}, {1200, 1500}, {1536, 1920}},
    {"4:3 Standard", 1.33f, {198, 264}, {320, 426}, {1200, 1600}, {1536, 2048}},
    {"1.43:1 IMAX", 1.43f, {185, 264}, {298, 426}, {1119, 1600}, {1432, 2048}},
    {"3:2 35 mm", 1.5f, {176, 264}, {284, 426}, {1067, 1600}, {1365, 2048}},
    {"1.56:1 Commercial", 1.56f, {169, 264}, {273, 426}, {1026, 1600}, {1313, 2048}},
    {"1.66:1 European Theater", 1.66f, {159, 264}, {257, 426}, {964, 1600}, {1234, 2048}},
    {"16:9 Widescreen HD", 1.78f, {149, 264}, {240, 426}, {900, 1600}, {1152, 2048}},
    {"1.85:1 US Theater", 1.85f, {143, 264}, {230, 426}, {865, 1600}, {1107, 2048}},
    {"2:1 SuperScope", 2.0f, {132, 264}, {213, 426}, {800, 1600}, {1024, 2048}},
    {"2.20:1 70 mm", 2.2f, {120, 264}, {194, 426}, {727, 1600}, {931, 2048}},
    {"2.39:1 Panavision", 2.39f, {110, 264}, {178, 426}, {669, 1600}, {857, 2048}},
    {"2.59:1 Cinerama", 2.59f, {102, 264}, {164, 426}, {618, 1600}, {791, 2048}},
    {"2.75:1 Ultra-Panavision 70", 2.75f, {96, 264}, {155, 426}, {582, 1600}, {745, 2048}},
    {"3:1 Super Widescreen", 3.0f, {88, 264}, {142, 426}, {533, 1600}, {683, 2048}},
    {"3.5:1 Extreme Widescreen*", 3.5f, {75, 264}, {122, 426}, {457, 1600}, {585, 2048}},
    {"4:1 Polyvision", 4.0f, {66, 264}, {107, 426}, {400, 1600}, {512, 2048}},
    {"5:1 Ultra Widescreen*", 5.0f, {53, 264}, {86, 426}, {320, 1600}, {410, 2048}},
    {"10:1 Thin Strip*", 10.0f, {26, 264}, {43, 426}, {160, 1600}, {205, 2048}},
};
// clang-format on

TEST(AspectRatioFactory, HoldsTheTwentyRowsInIndexOrder) {
    const auto& list = AspectRatioFactory::sharedInstance()->aspectRatios();
    // Must stop the test on a mismatch, because the loop uses one index for both lists and a
    // longer catalogue would read past kTable.
    ASSERT_EQ(list.size(), std::size(kTable));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(kTable[i].name);
        const auto& r = *list[i];
        EXPECT_EQ(r.name(), kTable[i].name);
        EXPECT_EQ(r.description(), kTable[i].name);
        // Compared exactly, so the catalogue has to hold the same rounded float: 1.33f for 4:3,
        // not 4 / 3.
        EXPECT_EQ(r.ratio(), kTable[i].ratio);
        EXPECT_EQ(r.thumbnail(), kTable[i].thumbnail);
        EXPECT_EQ(r.viewfinder(), kTable[i].viewfinder);
        EXPECT_EQ(r.fullsize2MP(), kTable[i].fullsize2MP);
        EXPECT_EQ(r.fullsize3MP(), kTable[i].fullsize3MP);
        // Lookup counts from 1, so list[0] is index 1 and "4:3 Standard", the fourth row, is index
        // 4. Comparing the pointers demands the very record in the list, not an equal one.
        EXPECT_EQ(AspectRatioFactory::sharedInstance()->aspectRatioForIndex(long(i) + 1), list[i]);
    }
}

TEST(AspectRatioFactory, DefaultIsFourByThree) {
    auto factory = AspectRatioFactory::sharedInstance();
    auto standard = factory->defaultAspectRatio();
    // Stops here on null, since the next lines dereference the record.
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->name(), "4:3 Standard");
    EXPECT_EQ(standard->viewfinder(), CGSizeMake(320, 426));
    EXPECT_EQ(standard->ratio(), 1.33f);
    EXPECT_EQ(standard, factory->aspectRatioForIndex(AspectRatioFactory::kDefaultIndex));
}

TEST(AspectRatioFactory, IndicesOutsideTheListGiveNil) {
    auto factory = AspectRatioFactory::sharedInstance();
    // 0 and 21 lie just outside the valid 1 to 20. The last value is the smallest 32-bit integer,
    // where taking 1 off to get a list position would overflow in 32 bits.
    for (long index : {0L, -1L, 21L, 1000L, -2147483648L})
        EXPECT_FALSE(factory->aspectRatioForIndex(index)) << index;
}

TEST(AspectRatioFactory, OneInstanceNeverCopiedOrDestroyed) {
    // Checked by the compiler: making the factory copyable or movable breaks the build of this
    // test.
    static_assert(!std::is_copy_constructible_v<AspectRatioFactory>);
    static_assert(!std::is_move_constructible_v<AspectRatioFactory>);
    static_assert(!std::is_copy_assignable_v<AspectRatioFactory>);
    static_assert(!std::is_move_assignable_v<AspectRatioFactory>);

    // A weak pointer does not keep the factory alive, so it can tell whether something other than
    // this test does.
    std::weak_ptr<AspectRatioFactory> watch;
    const AspectRatioFactory* address = nullptr;
    const std::vector<std::shared_ptr<AspectRatio>>* list = nullptr;
    {
        auto first = AspectRatioFactory::sharedInstance();
        watch = first;
        address = first.get();
        list = &first->aspectRatios();
        EXPECT_EQ(AspectRatioFactory::sharedInstance(), first);
        // Once the catalogue exists nobody makes a second one.
        EXPECT_FALSE(AspectRatioFactory::create());
    }
    // The block's own shared pointer is gone by now, so the factory must still be owned elsewhere.
    EXPECT_FALSE(watch.expired());
    auto again = AspectRatioFactory::sharedInstance();
    EXPECT_EQ(again.get(), address);
    // The list itself, not a copy.
    EXPECT_EQ(&again->aspectRatios(), list);
    EXPECT_EQ(again->className(), "AspectRatioFactory");
}

TEST(AspectRatioFactory, ThreadsAskingAtOnceShareOneCompleteList) {
    // Sized before any thread starts, so each thread writes its own element without a lock and
    // nothing is reallocated under it.
    std::vector<const AspectRatioFactory*> seen(8);
    std::vector<std::size_t> sizes(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it; the vectors are
            // captured by reference and outlive the threads, which are joined below.
            auto factory = AspectRatioFactory::sharedInstance();
            seen[t] = factory.get();
            sizes[t] = factory->aspectRatios().size();
        });
    // All threads must finish before their results are read.
    for (auto& thread : threads) thread.join();
    // Eight equal addresses collapse to one element in the set; a second instance would make it
    // two.
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
    // A smaller size would mean that a thread saw the list while it was still being filled.
    for (auto size : sizes) EXPECT_EQ(size, 20u);
}

}  // namespace
