#include "app/AspectRatioFactory.h"

#include <mutex>

#include "platform/core/Translatable.h"

namespace {

struct Row {
    const char* name;
    float ratio;
    CGSize thumbnail;
    CGSize viewfinder;
    CGSize fullsize2MP;
    CGSize fullsize3MP;
};

// Each cell is the largest portrait frame of the named proportion inside a 3:4 box
// (198 x 264, 320 x 426, 1200 x 1600, 1536 x 2048), rounded half up. The stored values are the
// ones to use, including the viewfinder width 86 of "5:1 Ultra Widescreen*".
// The names are drawn into the masks and thumbnails, in each language (tools/make-resources);
// everywhere else (snapora-image ratios, dumps) they stay as written here.
// clang-format off
constexpr Row kRows[AspectRatioFactory::kCount] = {
    // TRANSLATORS: the aspect ratios' names, drawn on the viewfinder mask and the settings'
    // thumbnail: keep them short (about 26 characters at most), and an asterisk where the
    // English has one.
    {N_("1:1 Square"), 1.0f, {198, 198}, {320, 320}, {1200, 1200}, {1536, 1536}},
    {N_("1.10:1 Boxy*"), 1.1f, {198, 218}, {320, 352}, {1200, 1320}, {1536, 1690}},
    {N_("1.25:1 Stubby*"), 1.25f, {198, 248}, {320, 400}, {1200, 1500}, {1536, 1920}},
    {N_("4:3 Standard"), 1.33f, {198, 264}, {320, 426}, {1200, 1600}, {1536, 2048}},
    {N_("1.43:1 IMAX"), 1.43f, {185, 264}, {298, 426}, {1119, 1600}, {1432, 2048}},
    {N_("3:2 35 mm"), 1.5f, {176, 264}, {284, 426}, {1067, 1600}, {1365, 2048}},
    {N_("1.56:1 Commercial"), 1.56f, {169, 264}, {273, 426}, {1026, 1600}, {1313, 2048}},
    {N_("1.66:1 European Theater"), 1.66f, {159, 264}, {257, 426}, {964, 1600}, {1234, 2048}},
    {N_("16:9 Widescreen HD"), 1.78f, {149, 264}, {240, 426}, {900, 1600}, {1152, 2048}},
    {N_("1.85:1 US Theater"), 1.85f, {143, 264}, {230, 426}, {865, 1600}, {1107, 2048}},
    {N_("2:1 SuperScope"), 2.0f, {132, 264}, {213, 426}, {800, 1600}, {1024, 2048}},
    {N_("2.20:1 70 mm"), 2.2f, {120, 264}, {194, 426}, {727, 1600}, {931, 2048}},
    {N_("2.39:1 Panavision"), 2.39f, {110, 264}, {178, 426}, {669, 1600}, {857, 2048}},
    {N_("2.59:1 Cinerama"), 2.59f, {102, 264}, {164, 426}, {618, 1600}, {791, 2048}},
    {N_("2.75:1 Ultra-Panavision 70"), 2.75f, {96, 264}, {155, 426}, {582, 1600}, {745, 2048}},
    {N_("3:1 Super Widescreen"), 3.0f, {88, 264}, {142, 426}, {533, 1600}, {683, 2048}},
    {N_("3.5:1 Extreme Widescreen*"), 3.5f, {75, 264}, {122, 426}, {457, 1600}, {585, 2048}},
    {N_("4:1 Polyvision"), 4.0f, {66, 264}, {107, 426}, {400, 1600}, {512, 2048}},
    {N_("5:1 Ultra Widescreen*"), 5.0f, {53, 264}, {86, 426}, {320, 1600}, {410, 2048}},
    {N_("10:1 Thin Strip*"), 10.0f, {26, 264}, {43, 426}, {160, 1600}, {205, 2048}},
};
// clang-format on

// The one slot of the catalogue. Neither the slot nor the instance is ever destroyed, so the
// catalogue outlives every static that might still read it at exit.
std::recursive_mutex& instanceLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::shared_ptr<AspectRatioFactory>& instanceSlot() {
    static auto* slot = new std::shared_ptr<AspectRatioFactory>;
    return *slot;
}

}  // namespace

const ClassInfo& AspectRatioFactory::classInfo() {
    static const ClassInfo info =
        ClassBuilder<AspectRatioFactory, Object>("AspectRatioFactory").build();
    return info;
}

AspectRatioFactory::AspectRatioFactory() {
    m_aspectRatios.reserve(kCount);
    for (const Row& row : kRows) {
        auto record = AspectRatio::create();
        record->setThumbnail(row.thumbnail);
        record->setViewfinder(row.viewfinder);
        record->setFullsize2MP(row.fullsize2MP);
        record->setFullsize3MP(row.fullsize3MP);
        record->setName(row.name);
        record->setRatio(row.ratio);
        m_aspectRatios.push_back(std::move(record));
    }
}

std::shared_ptr<AspectRatioFactory> AspectRatioFactory::makeInstance() {
    // The deleter does nothing: however the references come and go, the catalogue stays.
    return std::shared_ptr<AspectRatioFactory>(new AspectRatioFactory, [](AspectRatioFactory*) {});
}

std::shared_ptr<AspectRatioFactory> AspectRatioFactory::sharedInstance() {
    // The list is built while the lock is held, so a second caller waits for a complete list.
    std::lock_guard guard(instanceLock());
    auto& slot = instanceSlot();
    if (!slot) slot = makeInstance();
    return slot;
}

std::shared_ptr<AspectRatioFactory> AspectRatioFactory::create() {
    std::lock_guard guard(instanceLock());
    auto& slot = instanceSlot();
    if (slot) return nullptr;
    slot = makeInstance();
    return slot;
}

std::shared_ptr<AspectRatio> AspectRatioFactory::defaultAspectRatio() const {
    return m_aspectRatios[kDefaultIndex - 1];
}

std::shared_ptr<AspectRatio> AspectRatioFactory::aspectRatioForIndex(long index) const {
    if (index < 1 || index > static_cast<long>(m_aspectRatios.size())) return nullptr;
    return m_aspectRatios[static_cast<std::size_t>(index - 1)];
}
