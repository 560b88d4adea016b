#include "platform/core/NSUserDefaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"

namespace {

constexpr double kSaveDelay = 1.0;
// A preferences file is a few hundred bytes; anything this large is not ours.
constexpr std::size_t kMaxFileSize = std::size_t(1) << 20;
// Containers nested deeper than this are dropped when the file is read: the app's values are
// flat, and deep nesting would overflow the writer's stack or blow up the indented file.
constexpr int kMaxDepth = 16;

std::string& configuredStandardPath() {
    static std::string path;
    return path;
}

std::shared_ptr<NSUserDefaults>& standardInstance() {
    static std::shared_ptr<NSUserDefaults> instance;
    return instance;
}

std::string parentFolder(const std::string& path) {
    auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// UTC, to the second. Two files set aside within one second get the same stamp, which is why
// save() may add a number.
std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// Renames without replacing anything already at the new name.
bool renameNoReplace(const std::string& from, const std::string& to, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    // EINVAL means the file system does not support the flag and ENOSYS that the kernel lacks the
    // call. Other errors, such as EEXIST or ENOENT, are returned for the caller to act on.
    if (error != EINVAL && error != ENOSYS) return false;
    struct stat st {};
    // lstat rather than stat, so a link to nothing at the new name also counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        error = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
    return false;
}

// Takes the error by value so about() can add the path. A subject it already has is kept, so a
// folder named by createDirectories() still shows.
void warn(const std::string& path, platform::Error reason) {
    std::fprintf(stderr,
                 "snapora: preferences not saved (%s); kept in memory, retried at the next "
                 "change\n",
                 reason.about(path).message().c_str());
}

}  // namespace

std::string NSUserDefaults::defaultPath() {
    return platform::configHome() + "/snapora/preferences.json";
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    auto& instance = standardInstance();
    if (!instance) {
        const auto& configured = configuredStandardPath();
        instance = create(configured.empty() ? defaultPath() : configured);
    }
    return instance;
}

void NSUserDefaults::setStandardPath(std::string path) {
    auto& instance = standardInstance();
    if (instance) {
        // Written first, so that a successor opened on the same path reads these changes.
        if (instance->m_dirty) (void)instance->synchronize();
        // Holders of the old instance keep it, and it goes on using its old path; only later calls
        // to standardUserDefaults() get the new one.
        instance.reset();
    }
    configuredStandardPath() = std::move(path);
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::create(std::string path) {
    return std::shared_ptr<NSUserDefaults>(new NSUserDefaults(std::move(path)));
}

const ClassInfo& NSUserDefaults::classInfo() {
    static const ClassInfo info = ClassBuilder<NSUserDefaults, Object>("NSUserDefaults")
                                      .selector("synchronize", &NSUserDefaults::synchronize)
                                      .build();
    return info;
}

NSUserDefaults::NSUserDefaults(std::string path) : m_path(std::move(path)) {}

NSUserDefaults::~NSUserDefaults() {
    // The pending save holds only a weak reference; write what it would have written.
    if (m_dirty) (void)save();
}

namespace {

// What the file holds now, as a save or the first read sees it.
struct FileState {
    enum class Kind { Missing, Read, Damaged, Refused } kind = Kind::Missing;
    nlohmann::json values = nlohmann::json::object();
    std::size_t bytes = 0;
    std::string problem;  // for Damaged and Refused
};

FileState readState(const std::string& path) {
    FileState state;
    auto bytes = platform::readSettingsFile(path, kMaxFileSize);
    if (bytes.isError()) {
        const auto& error = bytes.error();
        // Nothing there, not even a folder for it: a first run.
        if (error.isSystem(ENOENT) || error.isSystem(ENOTDIR)) return state;
        state.kind = error.is(platform::ErrorCode::NotOurs) ? FileState::Kind::Refused
                                                            : FileState::Kind::Damaged;
        state.problem = "preferences unreadable, starting empty: " + error.message();
        if (state.kind == FileState::Kind::Refused)
            state.problem = "preferences not used: " + error.message();
        return state;
    }
    bool dropped = false;
    auto keepShallow = [&dropped](int depth, nlohmann::json::parse_event_t event,
                                  nlohmann::json&) {
        using Event = nlohmann::json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth) {
            dropped = true;
            return false;
        }
        return true;
    };
    auto parsed = nlohmann::json::parse(bytes.value().begin(), bytes.value().end(), keepShallow,
                                        /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        state.kind = FileState::Kind::Damaged;
        state.problem = "preferences file " + path + " is damaged, starting empty";
        return state;
    }
    state.kind = FileState::Kind::Read;
    state.bytes = bytes.value().size();
    state.values = std::move(parsed);
    if (dropped) {
        // The file as it was is kept aside at the next save, like a damaged one.
        state.kind = FileState::Kind::Damaged;
        state.problem = "preferences file " + path + " nests values too deeply; those are dropped";
    }
    return state;
}

// One change this process made: the value at a path of keys, or its removal.
struct Change {
    std::vector<std::string> keys;
    std::optional<nlohmann::json> value;  // nothing: removed
};

// What turns `before` into `after`, key by key inside tables of values, so that another
// process's changes to other keys of the same table survive.
void collectChanges(const nlohmann::json& before, const nlohmann::json& after,
                    std::vector<std::string>& at, std::vector<Change>& changes) {
    if (!before.is_object() || !after.is_object() || at.size() >= std::size_t(kMaxDepth)) {
        if (before != after) changes.push_back({at, after});
        return;
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        at.push_back(it.key());
        if (auto old = before.find(it.key()); old == before.end())
            changes.push_back({at, *it});
        else
            collectChanges(*old, *it, at, changes);
        at.pop_back();
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key())) {
            at.push_back(it.key());
            changes.push_back({at, std::nullopt});
            at.pop_back();
        }
}

void applyChange(nlohmann::json& values, const Change& change) {
    nlohmann::json* table = &values;
    for (std::size_t i = 0; i + 1 < change.keys.size(); ++i) {
        nlohmann::json& next = (*table)[change.keys[i]];
        if (!next.is_object()) {
            if (!change.value) return;  // nothing there to remove
            next = nlohmann::json::object();
        }
        table = &next;
    }
    if (change.value)
        (*table)[change.keys.back()] = *change.value;
    else
        table->erase(change.keys.back());
}

// Held while a save reads the file and writes it back, so two processes' saves take turns. The
// lock is on the file's folder, which is there as long as the file is, so no lock file is left
// about. A holder that never lets go costs a few seconds, not the save.
class SaveLock {
public:
    explicit SaveLock(const std::string& file) {
        m_fd = ::open(parentFolder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) return;
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::usleep(10'000);
        }
    }
    ~SaveLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int m_fd = -1;
};

}  // namespace

std::string NSUserDefaults::filePath() const {
    // A link (as dotfile managers keep the file) is read and written through.
    auto target = platform::linkTarget(m_path);
    return target.isError() ? m_path : target.value();
}

void NSUserDefaults::load() {
    if (m_loaded) return;
    m_loaded = true;
    m_values = nlohmann::json::object();
    const std::string file = filePath();
    // Saves killed before their rename left temporaries; the file itself is whole either way.
    const std::string fileName = std::filesystem::path(file).filename().string();
    platform::recoverTemporaries(parentFolder(file), [&](const platform::TemporaryFile& leftover) {
        return leftover.target == fileName;
    });

    FileState state = readState(file);
    if (!state.problem.empty()) std::fprintf(stderr, "snapora: %s\n", state.problem.c_str());
    m_refused = state.kind == FileState::Kind::Refused;
    m_readBytes = state.bytes;
    m_values = std::move(state.values);
    m_base = m_values;
}

// The result points into m_values, so use it before the value is replaced or erased.
const nlohmann::json* NSUserDefaults::find(std::string_view key) {
    load();
    auto it = m_values.find(std::string(key));
    return it == m_values.end() ? nullptr : &*it;
}

bool NSUserDefaults::hasKey(std::string_view key) { return find(key) != nullptr; }

bool NSUserDefaults::boolForKey(std::string_view key) {
    const auto* v = find(key);
    // Other types are not converted: a stored number 1 reads as false.
    return v && v->is_boolean() && v->get<bool>();
}

long NSUserDefaults::integerForKey(std::string_view key) {
    const auto* v = find(key);
    if (!v) return 0;
    // The parser stores non-negative integers as unsigned, while setInteger() stores a signed one.
    // So a 5 set by the app takes this branch now and the next one after a reload. An unsigned
    // value too large for long reads as 0 instead of wrapping to a negative.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<long>();
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<long>::max())
                   ? static_cast<long>(u)
                   : 0;
    }
    return 0;
}

float NSUserDefaults::floatForKey(std::string_view key) {
    const auto* v = find(key);
    if (!v || !v->is_number()) return 0.0f;
    const double d = v->get<double>();
    // Stored exactly as written: NaN and infinities written by the app read back as they were.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return 0.0f;
    return static_cast<float>(d);
}

std::string NSUserDefaults::stringForKey(std::string_view key) {
    const auto* v = find(key);
    if (!v || !v->is_string()) return {};
    return v->get<std::string>();
}

void NSUserDefaults::setString(const std::string& value, std::string_view key) {
    // Returning before set() means that an equal string starts no save and does not add the key to
    // m_setKeys.
    if (const auto* v = find(key); v && v->is_string() && v->get<std::string>() == value) return;
    set(key, value);
}

void NSUserDefaults::set(std::string_view key, nlohmann::json value) {
    load();
    // Keys listed here count toward the size limit in fileText() and are never dropped by it.
    m_setKeys.emplace(key);
    m_values[std::string(key)] = std::move(value);
    changed();
}

nlohmann::json NSUserDefaults::objectForKey(std::string_view key) {
    const auto* v = find(key);
    return v && v->is_object() ? *v : nlohmann::json();
}

void NSUserDefaults::setObject(nlohmann::json value, std::string_view key) {
    if (!value.is_object()) return;
    if (const auto* v = find(key); v && *v == value) return;
    set(key, std::move(value));
}

void NSUserDefaults::setBool(bool value, std::string_view key) { set(key, value); }

void NSUserDefaults::setInteger(long value, std::string_view key) { set(key, value); }

void NSUserDefaults::setFloat(float value, std::string_view key) {
    set(key, static_cast<double>(value));
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
    load();
    if (m_values.erase(std::string(key)) == 0) return;
    changed();
}

// Limits the file to about what was read plus what the app set, trying indented text, then compact
// text, then dropping values the app did not set. With nothing read and only the key a set to 1,
// the budget is 0 + 64 + 3 + 1 + 4 = 72 bytes, and the indented text takes 13. Dropped values
// leave m_values as well, so they are gone from memory too.
std::string NSUserDefaults::fileText() {
    // Bytes that are not valid UTF-8 are written as the replacement character, where the default
    // handler would throw.
    constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
    // What was read plus what the app set, and a little for the braces and separators.
    std::size_t budget = m_readBytes + 64;
    for (const auto& key : m_setKeys)
        if (auto it = m_values.find(key); it != m_values.end())
            budget +=
                nlohmann::json(key).dump().size() + it->dump(-1, ' ', false, kReplace).size() + 4;

    std::string text = m_values.dump(2, ' ', false, kReplace) + "\n";
    if (text.size() <= budget) return text;
    text = m_values.dump(-1, ' ', false, kReplace) + "\n";
    if (text.size() <= budget) return text;
    // Numbers written back in their own form can still outgrow the file: drop the largest
    // values the app did not set until the rest fits.
    std::vector<std::pair<std::size_t, std::string>> foreign;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (!m_setKeys.contains(it.key()))
            foreign.emplace_back(it->dump(-1, ' ', false, kReplace).size(), it.key());
    std::sort(foreign.begin(), foreign.end(), std::greater<>());
    for (const auto& [size, key] : foreign) {
        m_values.erase(key);
        std::fprintf(stderr, "snapora: preferences value %s dropped: it would outgrow the file\n",
                     nlohmann::json(key).dump(-1, ' ', false, kReplace).c_str());
        text = m_values.dump(-1, ' ', false, kReplace) + "\n";
        if (text.size() <= budget) break;
    }
    return text;
}

// Owned by the timer's callback, so its destructor runs when the run loop lets the callback go,
// even if it never ran. It then clears m_saveTimer, which would otherwise stop changed() from
// scheduling again. The serial guards a newer timer: if the callback with serial 1 is destroyed
// after serial 2 was scheduled, the numbers differ and the new timer stays.
struct NSUserDefaults::PendingSave {
    std::weak_ptr<NSUserDefaults> owner;
    std::uint64_t serial;
    ~PendingSave() {
        if (auto self = owner.lock())
            if (self->m_saveSerial == serial) self->m_saveTimer.reset();
    }
};

void NSUserDefaults::changed() {
    m_dirty = true;
    // The delay runs from the first change and is not restarted, so steady changes cannot put a
    // save off: changes at 0, 0.4 and 0.8 seconds are saved together at about 1 second.
    if (m_saveTimer) return;
    auto pending = std::make_shared<PendingSave>();
    pending->owner = std::static_pointer_cast<NSUserDefaults>(shared_from_this());
    pending->serial = ++m_saveSerial;
    m_saveTimer = RunLoop::main().schedule(kSaveDelay, [pending] {
        auto self = pending->owner.lock();
        if (!self) return;
        // Cleared before saving, so that after a failure the object is dirty with no timer and the
        // next change schedules another try.
        self->m_saveTimer.reset();
        if (self->m_dirty) (void)self->save();
    });
}

bool NSUserDefaults::synchronize() {
    load();
    if (m_saveTimer) {
        // The save below takes the place of the pending one. If it fails, no timer remains until
        // the next change.
        RunLoop::main().cancel(*m_saveTimer);
        m_saveTimer.reset();
    }
    if (!m_dirty) return true;
    return save();
}

bool NSUserDefaults::save() {
    const std::string file = filePath();
    if (auto made = platform::createDirectories(parentFolder(file)); made.isError()) {
        warn(m_path, made.releaseError());
        return false;
    }
    SaveLock lock(file);
    // The file as it is now: another window may have saved since this one read it.
    FileState disk = readState(file);
    if (m_refused || disk.kind == FileState::Kind::Refused) {
        warn(m_path, platform::Error(platform::ErrorCode::NotOurs,
                                     _("another user owns it or others may write it; refused")));
        return false;
    }
    if (disk.kind == FileState::Kind::Damaged) {
        // What the user had is kept under a name of its own before anything replaces it.
        const std::string base = file + ".corrupt-" + timestamp();
        std::string aside = base;
        int error = 0;
        bool moved = false, gone = false;
        for (int attempt = 1; attempt < 100; ++attempt) {
            if (renameNoReplace(file, aside, error)) {
                moved = true;
                break;
            }
            if (error == ENOENT) {
                gone = true;  // removed meanwhile: nothing left to keep
                break;
            }
            if (error != EEXIST) break;
            aside = base + "-" + std::to_string(attempt + 1);
        }
        if (!moved && !gone) {
            warn(m_path, platform::Error::fromErrno(error, file,
                                                    _("could not keep the damaged file aside")));
            return false;
        }
        if (moved) std::fprintf(stderr, "snapora: damaged preferences kept as %s\n", aside.c_str());
    }
    // This process's changes since it last read or wrote the file, onto the file as it is.
    std::vector<Change> changes;
    std::vector<std::string> at;
    collectChanges(m_base, m_values, at, changes);
    nlohmann::json merged = std::move(disk.values);
    for (const Change& change : changes) applyChange(merged, change);
    m_values = std::move(merged);
    m_readBytes = disk.bytes;
    auto written = platform::writeFileAtomically(file, fileText());
    if (written.isError()) {
        warn(m_path, written.releaseError());
        return false;
    }
    m_base = m_values;
    m_dirty = false;
    return true;
}
