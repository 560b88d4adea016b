// Arbitrary bytes as a screen layout, with every class of the app and the toolkit available:
// it loads or is refused with an error naming the file. The File's Owner is a new object of
// the class the layout asks for, when that class can be made by name, so owner outlets are
// tried too. What a layout leaves behind (an application delegate, timers, animation records)
// is cleared after each run, so runs do not see each other.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/AppClasses.h"
#include "platform/core/Object.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/layout/Layout.h"

namespace {

Id ownerFor(std::string_view json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return nullptr;
    const auto owner = parsed.find("owner");
    if (owner == parsed.end() || !owner->is_object()) return nullptr;
    const auto cls = owner->find("class");
    if (cls == owner->end() || !cls->is_string()) return nullptr;
    const ClassInfo* info = ClassRegistry::find(cls->get<std::string>());
    return info && info->factory() ? info->factory()() : nullptr;
}

void reset() {
    UIApplication::sharedApplication()->reset();
    RunLoop::main().reset();
    RunLoop::main().setClock(std::make_shared<ManualClock>());
    platform::AnimationLog::shared().clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::registerUIClasses();
    registerAppClasses();
    reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    (void)platform::Layout::loadString(json, "fuzz.json", ownerFor(json));
    reset();
    return 0;
}
