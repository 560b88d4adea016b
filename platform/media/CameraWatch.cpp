/*
 * Keeps the list of cameras current from a thread that sleeps in poll on three descriptors: the
 * stop eventfd, inotify on the device folder, and PipeWire's loop. A change there only marks the
 * list stale; once things have settled, the thread lists again and hands the result to the main
 * loop, where listed stores it and tells CameraSettings. Reasons for failed cameras arrive
 * separately through noteFailure and noteStarted, under m_mutex, and cameras merges them into a
 * copy of the list. start and stop bracket the thread's life.
 */
#include "platform/media/CameraWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "platform/media/CameraFactory.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/PipeWireCamera.h"
#include "platform/media/PipeWireHeaders.h"
#include "platform/media/V4L2Io.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A device node appears before udev has given it its rights, and a webcam brings two or three
// nodes at once: the list is made once things have been quiet this long.
constexpr auto kSettle = std::chrono::milliseconds(300);
// How often a PipeWire that is not there (yet, or any more) is looked for.
constexpr auto kReconnect = std::chrono::seconds(3);

// PipeWire's registry, read on the watch's thread through a loop polled there: a video source
// node added or removed after the first round of the registry makes the list stale.
class RegistryWatch {
public:
    // Entering the loop ties it to the calling thread, so the object has to be built, used and
    // destroyed on the watch's thread. If the loop or context cannot be made, connect returns
    // false from then on.
    RegistryWatch() {
        pw_init(nullptr, nullptr);
        m_loop = pw_loop_new(nullptr);
        if (m_loop) {
            pw_loop_enter(m_loop);
            m_context = pw_context_new(m_loop, nullptr, 0);
        }
    }
    ~RegistryWatch() {
        // The connection goes before its context, and the context before the loop it runs on.
        disconnect();
        if (m_context) pw_context_destroy(m_context);
        if (m_loop) {
            pw_loop_leave(m_loop);
            pw_loop_destroy(m_loop);
        }
    }
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    int fd() const { return m_loop ? pw_loop_get_fd(m_loop) : -1; }
    bool connected() const { return m_core != nullptr; }

    // True when it reached PipeWire: what it found is news once the first round is over.
    bool connect() {
        if (m_core || !m_context) return m_core != nullptr;
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (!m_core) return false;
        // PipeWire answers in order, so the reply to the sync below comes after the nodes that
        // already exist. Until then they are noted in m_nodes without counting as changes.
        m_synced = false;
        m_nodes.clear();
        pw_core_add_listener(m_core, &m_coreListener, &coreEvents(), this);
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents(), this);
        // The reply is only handled in dispatch, on this same thread, so m_syncSeq is set before
        // it is compared.
        m_syncSeq = pw_core_sync(m_core, PW_ID_CORE, 0);
        return true;
    }

    // Runs what PipeWire sent; true when the cameras changed (or PipeWire went away).
    bool dispatch() {
        if (!m_loop) return false;
        // A timeout of 0 never blocks; the waiting was done by poll in run.
        pw_loop_iterate(m_loop, 0);
        // The error event only sets a flag. Disconnecting inside it would destroy the core while
        // the loop is still calling its listener.
        if (m_lost) {
            m_lost = false;
            disconnect();
            m_changed = true;
        }
        // Reading the flag clears it, so a change is reported once.
        return std::exchange(m_changed, false);
    }

private:
    void disconnect() {
        if (m_registry) {
            // Hooks are removed before what they listen to is destroyed, and the registry goes
            // before the core it belongs to.
            spa_hook_remove(&m_registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
            m_registry = nullptr;
        }
        if (m_core) {
            spa_hook_remove(&m_coreListener);
            pw_core_disconnect(m_core);
            m_core = nullptr;
        }
    }

    static const pw_core_events& coreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t id, int seq) {
                auto* self = static_cast<RegistryWatch*>(data);
                if (id == PW_ID_CORE && seq == self->m_syncSeq) self->m_synced = true;
            };
            e.error = [](void* data, std::uint32_t id, int, int, const char*) {
                // Errors on other objects leave the connection up; only one on the core itself
                // ends it.
                if (id == PW_ID_CORE) static_cast<RegistryWatch*>(data)->m_lost = true;
            };
            return e;
        }();
        return events;
    }

    static const pw_registry_events& registryEvents() {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type,
                          std::uint32_t, const spa_dict* props) {
                auto* self = static_cast<RegistryWatch*>(data);
                if (!isPipeWireCamera(type, props)) return;
                self->m_nodes.insert(id);
                if (self->m_synced) self->m_changed = true;
            };
            e.global_remove = [](void* data, std::uint32_t id) {
                auto* self = static_cast<RegistryWatch*>(data);
                // A removal carries only an id, not a type, so m_nodes tells whether it was a
                // camera.
                if (self->m_nodes.erase(id) > 0) self->m_changed = true;
            };
            return e;
        }();
        return events;
    }

    pw_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    spa_hook m_coreListener{};
    spa_hook m_registryListener{};
    int m_syncSeq = 0;
    bool m_synced = false;
    bool m_changed = false;
    bool m_lost = false;
    std::set<std::uint32_t> m_nodes;
};

// Whether an inotify read names a video device.
bool namesVideoDevice(int fd) {
    // The alignment lets the bytes be read in place as inotify_event.
    alignas(inotify_event) char buffer[4096];
    bool video = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so a read fails once the queue is empty; that ends the
        // loop with everything drained.
        if (n <= 0) return video;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strncmp(event->name, "video", 5) == 0) video = true;
            // The queue overflowed and events were dropped; one may have named a video device, so
            // the answer is yes.
            if (event->mask & IN_Q_OVERFLOW) video = true;
            // Records vary in length: a 16-byte header followed by len bytes of padded name. For
            // video0 len is 16, so the next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

CameraWatch& CameraWatch::shared() {
    // Never destroyed: it is stopped at exit with the camera (MediaConfiguration::stopCamera).
    static auto* watch = new CameraWatch;
    return *watch;
}

CameraWatch::~CameraWatch() { stop(); }

void CameraWatch::setSources(Sources sources) {
    stop();
    m_sources = std::move(sources);
}

void CameraWatch::start() {
    if (m_thread.joinable()) return;
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd nothing could end the thread, so none is started and a later start may
    // try again.
    if (m_stop < 0) return;
    // The defaults are filled into a copy; m_sources keeps its empty fields, and the thread shares
    // nothing with a later setSources.
    Sources sources = m_sources;
    if (!sources.list) sources.list = [] { return listCameras(); };
    if (sources.deviceFolder.empty()) sources.deviceFolder = V4L2Io::current()->deviceFolder();
    // The first list is work a headless run waits for, so a script sees it.
    m_thread = std::thread([this, sources = std::move(sources), stop = m_stop,
                            first = RunLoop::main().startBackgroundWork()]() mutable {
        run(sources, stop, std::move(first));
    });
}

void CameraWatch::stop() {
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    // The descriptor is closed only after the join, since the thread polls it until then. A
    // listing in progress is waited for.
    m_thread.join();
    ::close(m_stop);
    m_stop = -1;
}

void CameraWatch::run(const Sources& sources, int stop, std::optional<BackgroundWork> first) {
    // Both watches are set up before the first listing, so a camera that appears while it is made
    // still causes another. If inotify fails, poll ignores the negative descriptor and the rest
    // works on.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify >= 0)
        ::inotify_add_watch(inotify, sources.deviceFolder.c_str(),
                            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO);
    std::optional<RegistryWatch> registry;
    if (sources.pipeWire) registry.emplace();
    auto lastTry = Clock::now();
    if (registry) registry->connect();

    auto hand = [&](std::vector<CameraListing> cameras) {
        auto deliver = [cameras = std::move(cameras)]() mutable {
            CameraWatch::shared().listed(std::move(cameras));
        };
        if (first) {
            // The first list completes the background work a headless run waits for; emptying the
            // optional sends later lists down the other branch.
            std::exchange(first, std::nullopt)->report(std::move(deliver));
        } else {
            RunLoop::main().post(std::move(deliver));
        }
    };
    hand(sources.list());

    bool stale = false;  // the list is out of date
    Clock::time_point staleSince;
    for (;;) {
        pollfd fds[3] = {
            {stop, POLLIN, 0}, {inotify, POLLIN, 0}, {registry ? registry->fd() : -1, POLLIN, 0}};
        // With nothing stale and PipeWire connected, or not followed, poll sleeps until a
        // descriptor wakes it.
        int timeout = -1;
        if (stale)
            timeout = static_cast<int>(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(staleSince + kSettle -
                                                                         Clock::now())
                       .count()));
        // While PipeWire is away the thread wakes at least every three seconds, or sooner if a
        // stale list is due: with 120 ms left to settle, the timeout is 120.
        if (registry && !registry->connected())
            timeout = timeout < 0 ? static_cast<int>(kReconnect.count() * 1000)
                                  : std::min(timeout, static_cast<int>(kReconnect.count() * 1000));
        // After an interrupted poll the revents are still 0 from the setup above, so the pass only
        // checks the clocks.
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        bool changed = false;
        if (fds[1].revents & POLLIN) changed = namesVideoDevice(inotify) || changed;
        if (registry) {
            // dispatch stands left of the ||, so it runs even when inotify has already reported a
            // change.
            if (fds[2].revents & POLLIN) changed = registry->dispatch() || changed;
            // lastTry is the last attempt, not the moment of the loss: a connection lost after a
            // minute is tried again in this same pass.
            if (!registry->connected() && Clock::now() - lastTry >= kReconnect) {
                lastTry = Clock::now();
                // A PipeWire that comes back brings its cameras.
                if (registry->connect()) changed = true;
            }
        }
        if (changed) {
            stale = true;
            // Each change restarts the wait. Nodes appearing at 0 and 200 ms give one listing at
            // about 500 ms, not two.
            staleSince = Clock::now();
        }
        if (stale && Clock::now() - staleSince >= kSettle) {
            stale = false;
            hand(sources.list());
        }
    }
    // Torn down here because the loop must be left on the thread that entered it.
    registry.reset();
    if (inotify >= 0) ::close(inotify);
}

void CameraWatch::listed(std::vector<CameraListing> cameras) {
    m_cameras = std::move(cameras);
    ++m_listings;
    {
        // A camera gone takes what it failed for with it.
        std::lock_guard lock(m_mutex);
        std::erase_if(m_failures, [&](const auto& failure) {
            return std::ranges::none_of(
                m_cameras, [&](const CameraListing& c) { return c.source == failure.first; });
        });
    }
    // Called with m_mutex released, here and below: an observer that calls cameras in response
    // would lock it a second time.
    CameraSettings::shared().camerasChanged();
}

std::vector<CameraListing> CameraWatch::cameras() const {
    std::vector<CameraListing> cameras = m_cameras;
    std::lock_guard lock(m_mutex);
    for (CameraListing& c : cameras)
        for (const auto& [source, why] : m_failures)
            if (c.source == source && c.problem.empty()) c.problem = why;
    return cameras;
}

void CameraWatch::noteFailure(const std::string& source, const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        // The old reason is dropped first, so a source has at most one, the latest.
        std::erase_if(m_failures, [&](const auto& f) { return f.first == source; });
        m_failures.emplace_back(source, why);
    }
    // From another thread the reason is only stored; it shows the next time cameras is called.
    if (RunLoop::isMainThread()) CameraSettings::shared().camerasChanged();
}

void CameraWatch::noteStarted(const std::string& source) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::erase_if(m_failures, [&](const auto& f) { return f.first == source; });
    }
    // A camera with no failure on record changes nothing in the list, so nobody is told.
    if (dropped > 0 && RunLoop::isMainThread()) CameraSettings::shared().camerasChanged();
}

}  // namespace platform
