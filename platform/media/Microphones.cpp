/*
 * Lists the microphones PipeWire knows and decides which of them a choice stands for. Each listing
 * opens a connection of its own, runs its loop on the calling thread while the registry's answers
 * fill the Lister, and closes everything when the Lister goes out of scope. Round trips to the
 * server tell when the answers are complete; an error or a timer ends the wait early. The current
 * choice is kept apart, behind a mutex, and resolveMicrophone() works only from the choice and the
 * listing it is handed.
 */
#include "platform/media/Microphones.h"

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/Localization.h"

// PipeWire's headers are C: compound literals and casts that C++'s pedantic mode frowns upon.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

// The longest a listing waits for PipeWire.
constexpr int kListMilliseconds = 3000;
constexpr const char* kDefaultSourceKey = "default.audio.source";

// Missing properties read the same as a missing key.
const char* dictValue(const spa_dict* props, const char* key) {
    return props ? spa_dict_lookup(props, key) : nullptr;
}

// One short-lived connection: the registry's audio sources, then the default metadata's source.
class Lister {
public:
    // Blocks the caller until the loop quits. An early return may leave some of the objects
    // unmade; the destructor copes with any stage. Meant for one call per Lister, as the results
    // and sync state are not reset.
    ErrorOr<std::vector<MicrophoneInfo>> run() {
        pw_init(nullptr, nullptr);
        m_loop = pw_main_loop_new(nullptr);
        if (!m_loop) return Error(ErrorCode::Failed, _("cannot make a loop"), "pipewire");
        m_context = pw_context_new(pw_main_loop_get_loop(m_loop), nullptr, 0);
        if (m_context) m_core = pw_context_connect(m_context, nullptr, 0);
        if (!m_core) return Error(ErrorCode::Failed, _("no PipeWire answers"), "pipewire");

        // PipeWire keeps a pointer to this table rather than a copy, so it must outlive the
        // listener. Being static it is filled once and serves every Lister; the data pointer tells
        // them apart.
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t id, int seq) {
                auto* self = static_cast<Lister*>(data);
                // Only the answer to the latest sync counts, so an earlier one cannot end the loop
                // too soon.
                if (id != PW_ID_CORE || seq != self->m_sync) return;
                // A second round trip lets the metadata bound in the first answer.
                if (self->m_metadata && !self->m_metadataSynced) {
                    self->m_metadataSynced = true;
                    // The server answers in order, so this reply comes after the properties that
                    // the bind set off. Quitting at the first reply could leave the default source
                    // unknown. The flag set above keeps it to one extra trip.
                    self->m_sync = pw_core_sync(self->m_core, PW_ID_CORE, self->m_sync);
                    return;
                }
                pw_main_loop_quit(self->m_loop);
            };
            e.error = [](void* data, std::uint32_t id, int, int, const char* message) {
                auto* self = static_cast<Lister*>(data);
                // An error on another object, such as the metadata, does not end the listing.
                if (id != PW_ID_CORE) return;
                self->m_error = message ? message : "PipeWire failed";
                pw_main_loop_quit(self->m_loop);
            };
            return e;
        }();
        pw_core_add_listener(m_core, &m_coreListener, &coreEvents, this);
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type,
                          std::uint32_t, const spa_dict* props) {
                static_cast<Lister*>(data)->global(id, type, props);
            };
            return e;
        }();
        pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents, this);
        // Sent after the registry was asked for, so its reply marks the end of the first run of
        // globals. No callback runs before the loop does, so m_sync is set in time.
        m_sync = pw_core_sync(m_core, PW_ID_CORE, 0);

        spa_source* timer = pw_loop_add_timer(
            pw_main_loop_get_loop(m_loop),
            [](void* data, std::uint64_t) {
                auto* self = static_cast<Lister*>(data);
                self->m_error = _("PipeWire did not answer in time");
                pw_main_loop_quit(self->m_loop);
            },
            this);
        // Split into seconds and nanoseconds: 3000 gives 3 and 0, while 2500 would give 2 and
        // 500,000,000. The zero interval makes the timer fire once.
        timespec value{kListMilliseconds / 1000, (kListMilliseconds % 1000) * 1'000'000L};
        timespec none{0, 0};
        pw_loop_update_timer(pw_main_loop_get_loop(m_loop), timer, &value, &none, false);
        pw_main_loop_run(m_loop);
        // A timeout sets m_error too, so a list that may be incomplete is dropped, not returned.
        if (!m_error.empty()) return Error(ErrorCode::Failed, m_error, "pipewire");
        // Marked only now because the default's name may arrive before or after the node it names.
        // With no name known, no microphone is marked.
        for (auto& microphone : m_microphones)
            microphone.isDefault = !m_defaultName.empty() && microphone.name == m_defaultName;
        return m_microphones;
    }

    // Takes things down in the reverse of the order they were made, since each depends on the one
    // before it. The hooks live inside this object and are unlinked before their proxies go.
    ~Lister() {
        if (m_metadata) {
            spa_hook_remove(&m_metadataListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_metadata));
        }
        if (m_registry) {
            spa_hook_remove(&m_registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
        }
        if (m_core) {
            spa_hook_remove(&m_coreListener);
            pw_core_disconnect(m_core);
        }
        if (m_context) pw_context_destroy(m_context);
        if (m_loop) pw_main_loop_destroy(m_loop);
    }

private:
    void global(std::uint32_t id, const char* type, const spa_dict* props) {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char* mediaClass = dictValue(props, PW_KEY_MEDIA_CLASS);
            // The match is exact: a class such as Audio/Source/Virtual is left out.
            if (!mediaClass || std::strcmp(mediaClass, "Audio/Source") != 0) return;
            MicrophoneInfo info;
            if (const char* name = dictValue(props, PW_KEY_NODE_NAME)) info.name = name;
            const char* description = dictValue(props, PW_KEY_NODE_DESCRIPTION);
            if (!description) description = dictValue(props, PW_KEY_NODE_NICK);
            info.description = description ? description : info.name;
            // A node without a name is dropped, as a choice could not refer to it by name. The
            // description falls back to the nick, then to the name.
            if (!info.name.empty()) m_microphones.push_back(std::move(info));
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !m_metadata) {
            const char* name = dictValue(props, PW_KEY_METADATA_NAME);
            // Metadata objects of other names are passed over; once the one named "default" is
            // bound, later ones are ignored.
            if (!name || std::strcmp(name, "default") != 0) return;
            m_metadata = static_cast<pw_metadata*>(pw_registry_bind(
                m_registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            if (!m_metadata) return;
            static const pw_metadata_events metadataEvents = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = [](void* data, std::uint32_t, const char* key, const char*,
                                const char* value) {
                    // A null key or value stands for a removal and is ignored, so a name received
                    // earlier stays.
                    if (key && value && std::strcmp(key, kDefaultSourceKey) == 0)
                        static_cast<Lister*>(data)->defaultSource(value);
                    return 0;
                };
                return e;
            }();
            pw_metadata_add_listener(m_metadata, &m_metadataListener, &metadataEvents, this);
        }
    }

    // The value is JSON: {"name": "alsa_input.usb-..."}.
    void defaultSource(const char* value) {
        // With false as the third argument, broken JSON gives a discarded value instead of an
        // exception, which must not pass through PipeWire's C code. That value is not an object,
        // so the name stays unchanged.
        auto parsed = nlohmann::json::parse(value, nullptr, false);
        if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string())
            m_defaultName = parsed["name"].get<std::string>();
    }

    // These pointers stay null until run() reaches them, and the destructor tests them to know
    // what to release.
    pw_main_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    pw_metadata* m_metadata = nullptr;
    spa_hook m_coreListener{};
    spa_hook m_registryListener{};
    spa_hook m_metadataListener{};
    int m_sync = 0;
    bool m_metadataSynced = false;
    std::string m_error;
    std::string m_defaultName;
    std::vector<MicrophoneInfo> m_microphones;
};

std::mutex& choiceMutex() {
    static std::mutex mutex;
    return mutex;
}
// The reference may be used only while choiceMutex() is held, which is why current() returns a
// copy.
MicrophoneChoice& currentChoice() {
    static MicrophoneChoice choice;
    return choice;
}

}  // namespace

ErrorOr<std::vector<MicrophoneInfo>> listMicrophones() {
    Lister lister;
    return lister.run();
}

ErrorOr<MicrophoneChoice> MicrophoneChoice::parse(const std::string& value) {
    constexpr std::string_view kPrefix = "pipewire:";
    if (value == "none") return MicrophoneChoice{Kind::Off, {}};
    // The strict comparison asks for at least one character after the prefix: "pipewire:abc" gives
    // the name "abc", while "pipewire:" alone is an error.
    if (value.size() > kPrefix.size() && value.starts_with(kPrefix))
        return MicrophoneChoice{Kind::Named, value.substr(kPrefix.size())};
    return Error(ErrorCode::Invalid,
                 formatText(_("unknown microphone \"%s\" (pipewire:NAME or none)"), value.c_str()));
}

void MicrophoneChoice::setCurrent(MicrophoneChoice choice) {
    std::lock_guard lock(choiceMutex());
    currentChoice() = std::move(choice);
}

MicrophoneChoice MicrophoneChoice::current() {
    std::lock_guard lock(choiceMutex());
    return currentChoice();
}

// Gives nothing when the microphone is off, the listing failed, a named one is not listed or the
// list is empty, and then puts the reason in `why` unless that is null. On success `why` is left
// untouched.
std::optional<MicrophoneInfo> resolveMicrophone(const MicrophoneChoice& choice,
                                                const ErrorOr<std::vector<MicrophoneInfo>>& listed,
                                                std::string* why) {
    auto say = [&](std::string text) {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (choice.kind == MicrophoneChoice::Kind::Off) return say(_("no microphone was asked for"));
    if (listed.isError())
        return say(formatText(_("no microphone: %s"), listed.error().message().c_str()));
    const auto& microphones = listed.value();
    if (choice.kind == MicrophoneChoice::Kind::Named) {
        // The name and the description both count, and the first match in list order wins, so of
        // two microphones with the same description the earlier is taken.
        for (const auto& m : microphones)
            if (m.name == choice.name || m.description == choice.name) return m;
        return say(formatText(_("the microphone %s is not there"), choice.name.c_str()));
    }
    if (microphones.empty()) return say(_("no microphone found"));
    for (const auto& m : microphones)
        if (m.isDefault) return m;
    // Reached when no entry is marked as default, for instance because its name never arrived; the
    // list is known not to be empty here.
    return microphones.front();
}

}  // namespace platform
