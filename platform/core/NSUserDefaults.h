#pragma once

// The app's preferences: typed values by key, kept in a JSON file. Reads see writes at once;
// the file is read on first use and saved atomically a second after the first unsaved change
// and on synchronize(). Another process (a second window) may save the same file: a save takes
// a lock on the file's folder, reads it as it is then and writes onto it only what this process
// changed since it last read or wrote it, a table of values entry by entry; afterwards the
// store reads the merged values. A link at the path is read and written through. A file another
// user owns, or others may write, is not used and never written over (said on stderr). A corrupt
// file, or a value of the wrong type, reads as absent, and a corrupt file is kept aside as
// "<name>.corrupt-<timestamp>" before anything replaces it. What is kept stays small whatever the
// file holds: files over 1 MiB are refused, containers nested deeper than 16 are dropped (the
// original is kept aside), and a save never writes more than was read plus what the app set.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/RunLoop.h"

class NSUserDefaults : public Object {
public:
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Hosts and tests. Default: platform::configHome() + "/snapora/preferences.json". Saves
    // what the current standard defaults hold and starts a fresh one on the new path.
    static void setStandardPath(std::string path);
    static std::string defaultPath();

    // A store on its own file (tests; the standard one is the app's).
    static std::shared_ptr<NSUserDefaults> create(std::string path);
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }
    ~NSUserDefaults() override;

    // Absent keys, and values of another type, read as NO / 0 / 0.0.
    bool boolForKey(std::string_view key);
    long integerForKey(std::string_view key);
    float floatForKey(std::string_view key);
    // Absent keys, and values of another type, read as the empty string.
    std::string stringForKey(std::string_view key);
    // A table of values (a JSON object, as per-camera settings keep); null when absent or of
    // another type.
    nlohmann::json objectForKey(std::string_view key);
    bool hasKey(std::string_view key);

    void setBool(bool value, std::string_view key);
    void setInteger(long value, std::string_view key);
    void setFloat(float value, std::string_view key);
    void setString(const std::string& value, std::string_view key);
    // Only a JSON object is stored; anything else is ignored.
    void setObject(nlohmann::json value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Writes unsaved changes now; true when the file holds every value.
    bool synchronize();

    const std::string& path() const { return m_path; }
    bool hasUnsavedChanges() const { return m_dirty; }

protected:
    explicit NSUserDefaults(std::string path);

private:
    struct PendingSave;

    void load();
    // The file itself: m_path with the links at its end followed.
    std::string filePath() const;
    void set(std::string_view key, nlohmann::json value);
    void changed();
    bool save();
    // The file's contents: indented when that fits, never more than was read plus what this
    // run set.
    std::string fileText();
    const nlohmann::json* find(std::string_view key);

    std::string m_path;
    bool m_loaded = false;
    bool m_dirty = false;
    // The file was another user's, or open to others' writes, when read: never written over.
    bool m_refused = false;
    nlohmann::json m_values = nlohmann::json::object();
    // The values as this process last read or wrote them; a save writes the difference.
    nlohmann::json m_base = nlohmann::json::object();
    std::size_t m_readBytes = 0;
    std::set<std::string, std::less<>> m_setKeys;
    // Cleared when the timer's callback is gone (run, cancelled, or dropped by RunLoop::reset),
    // so a later change always schedules a new save.
    std::optional<RunLoop::TimerId> m_saveTimer;
    std::uint64_t m_saveSerial = 0;
};
