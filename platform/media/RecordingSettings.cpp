/*
 * Reads and writes the recording choices through NSUserDefaults, turning stored text and numbers
 * into checked values. Loading starts from the struct's defaults and replaces a field only with a
 * value that parses or lies in range, then lays the process-wide container override on top. That
 * override sits behind one mutex, shared by its setter and the loader. The name functions work in
 * pairs, so the names that saving writes are ones that loading recognises.
 */
#include "platform/media/RecordingSettings.h"

#include <mutex>
#include <string>

#include "platform/core/NSUserDefaults.h"

namespace platform {

namespace {

// Beyond a day or a terabyte a limit is a typing slip; it reads as none.
constexpr long kLongestLimitSeconds = 24 * 3600;
constexpr long kLargestLimitMegabytes = 1'000'000;

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers hold overrideMutex() while they use the returned reference, since it gives direct access
// to the shared value.
std::optional<VideoContainer>& commandLineContainer() {
    static std::optional<VideoContainer> container;
    return container;
}

long limitFor(NSUserDefaults& defaults, std::string_view key, long largest) {
    if (!defaults.hasKey(key)) return 0;
    const long value = defaults.integerForKey(key);
    // With the seconds limit, 86400 is kept, while 86401, 0 and -5 all give 0, which means no
    // limit.
    return value > 0 && value <= largest ? value : 0;
}

}  // namespace

RecordingSettings RecordingSettings::load() {
    RecordingSettings settings;
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (auto container = containerNamed(defaults->stringForKey(kVideoFormatPreference)))
        settings.container = *container;
    if (auto quality = qualityNamed(defaults->stringForKey(kVideoQualityPreference)))
        settings.quality = *quality;
    settings.maxSeconds = limitFor(*defaults, kRecordingMaxSecondsPreference, kLongestLimitSeconds);
    settings.maxMegabytes =
        limitFor(*defaults, kRecordingMaxMegabytesPreference, kLargestLimitMegabytes);
    std::lock_guard lock(overrideMutex());
    // Applied last, so an override wins over whatever the preferences gave; nullopt leaves the
    // loaded container alone.
    if (commandLineContainer()) settings.container = *commandLineContainer();
    return settings;
}

void RecordingSettings::save() const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setString(nameOf(container), kVideoFormatPreference);
    defaults->setString(nameOf(quality), kVideoQualityPreference);
    defaults->setInteger(maxSeconds, kRecordingMaxSecondsPreference);
    defaults->setInteger(maxMegabytes, kRecordingMaxMegabytesPreference);
}

void RecordingSettings::setCommandLineContainer(std::optional<VideoContainer> container) {
    std::lock_guard lock(overrideMutex());
    commandLineContainer() = container;
}

std::optional<VideoContainer> RecordingSettings::containerNamed(std::string_view name) {
    if (name == "webm") return VideoContainer::WebM;
    if (name == "mp4") return VideoContainer::MP4;
    return std::nullopt;
}

const char* RecordingSettings::nameOf(VideoContainer container) {
    return container == VideoContainer::MP4 ? "mp4" : "webm";
}

const char* RecordingSettings::extensionOf(VideoContainer container) { return nameOf(container); }

std::optional<VideoQuality> RecordingSettings::qualityNamed(std::string_view name) {
    if (name == "low") return VideoQuality::Low;
    if (name == "standard") return VideoQuality::Standard;
    if (name == "high") return VideoQuality::High;
    return std::nullopt;
}

const char* RecordingSettings::nameOf(VideoQuality quality) {
    switch (quality) {
        case VideoQuality::Low:
            return "low";
        case VideoQuality::High:
            return "high";
        case VideoQuality::Standard:
            break;
    }
    // Outside the switch, so a value matching no case still gets a name that qualityNamed()
    // accepts.
    return "standard";
}

}  // namespace platform
