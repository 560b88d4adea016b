#include "platform/media/PipeWireCamera.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraStats.h"
#include "platform/media/PipeWireHeaders.h"
#include "platform/media/PipeWireParams.h"
#include "platform/media/V4L2Camera.h"

namespace platform {

namespace {

// A live stream that sends nothing whole for this long has stopped.
constexpr double kSilenceSeconds = 3.0;
// How long a started camera has for its first frame (a webcam may take seconds to settle
// before it sends), and the longest a listing waits for PipeWire.
constexpr double kStartSeconds = 5.0;
constexpr double kListSeconds = 3.0;

// pw_init must come before other PipeWire calls. Lister::run() and PipeWireCamera::start() both
// pass through here, and call_once lets them come in any order and from different threads.
void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Ends what a connection to PipeWire is made of, whichever of it was made: the registry, the
// connection itself and its context, each with its listener.
void endConnection(pw_registry* registry, spa_hook& registryListener, pw_core* core,
                   spa_hook& coreListener, pw_context* context) {
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (core) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
}

// Null for a missing dictionary, a missing key and an empty text alike, so callers fall back with
// a single test.
const char* dictValue(const spa_dict* props, const char* key) {
    const char* v = props ? spa_dict_lookup(props, key) : nullptr;
    return v && *v ? v : nullptr;
}

// Words the reason after a connection has failed; it does not test anything itself. A variable
// that is set but empty counts as unset.
std::string noPipeWireReason() {
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!runtime || !*runtime) runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return "PipeWire is not reachable (no XDG_RUNTIME_DIR)";
    return "PipeWire is not running";
}

// A short-lived connection that reads the registry and each camera node's formats, with a
// loop of its own run on the calling thread.
// A video source node's names from its global properties; false for another kind of object.
bool cameraNodeOf(std::uint32_t id, const char* type, const spa_dict* props, PipeWireNode& node) {
    if (!isPipeWireCamera(type, props)) return false;
    node.id = id;
    const char* name = dictValue(props, PW_KEY_NODE_NAME);
    node.name = name ? name : std::to_string(id);
    const char* description = dictValue(props, PW_KEY_NODE_DESCRIPTION);
    if (!description) description = dictValue(props, PW_KEY_NODE_NICK);
    node.description = description ? description : node.name;
    return true;
}

// The node's own properties, all of them (the registry gives only a few): its device's names
// when it says them, the device that made it, and what says which camera it is.
void readNodeInfo(PipeWireNode& node, const pw_node_info* info) {
    if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS) || !info->props) return;
    const spa_dict* props = info->props;
    auto take = [&](const char* key, std::string& into) {
        if (const char* v = dictValue(props, key)) into = v;
    };
    take(PW_KEY_DEVICE_VENDOR_NAME, node.vendor);
    take(PW_KEY_DEVICE_PRODUCT_NAME, node.product);
    take(PW_KEY_DEVICE_SERIAL, node.serial);
    take(PW_KEY_OBJECT_PATH, node.objectPath);
    take("api.v4l2.cap.bus_info", node.bus);
    take("api.v4l2.cap.card", node.card);
    take("api.v4l2.cap.driver", node.driver);
    if (const char* caps = dictValue(props, "api.v4l2.cap.device_caps"))
        node.deviceCaps = static_cast<std::uint32_t>(std::strtoul(caps, nullptr, 16));
    if (const char* v = dictValue(props, PW_KEY_NODE_VIRTUAL)) node.isVirtual = spa_atob(v);
    if (const char* d = dictValue(props, PW_KEY_DEVICE_ID))
        node.deviceId = static_cast<std::uint32_t>(std::strtoul(d, nullptr, 10));
}

class Lister {
public:
    ErrorOr<std::vector<PipeWireNode>> run() {
        initPipeWire();
        m_loop = pw_main_loop_new(nullptr);
        if (!m_loop) return Error(_("cannot make a PipeWire loop"));
        m_context = pw_context_new(pw_main_loop_get_loop(m_loop), nullptr, 0);
        if (!m_context) return Error(_("cannot make a PipeWire context"));
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (!m_core) return Error(noPipeWireReason());
        pw_core_add_listener(m_core, &m_coreListener, &coreEvents(), this);
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents(), this);
        if (!roundtrip())
            return Error(m_error.empty() ? std::string(_("PipeWire does not answer")) : m_error);
        askFormats();
        // Params of a node another client serves may come a moment after the first answer.
        if (!m_nodes.empty() && (!roundtrip() || !roundtrip()))
            return Error(m_error.empty() ? std::string(_("PipeWire does not answer")) : m_error);
        readDeviceNames();
        return m_nodes;
    }

    ~Lister() {
        for (auto& device : m_devices) {
            spa_hook_remove(&device->listener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(device->proxy));
        }
        for (std::size_t i = 0; i < m_proxies.size(); ++i) {
            if (m_listeners[i]) spa_hook_remove(m_listeners[i].get());
            if (m_proxies[i]) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_proxies[i]));
        }
        endConnection(m_registry, m_registryListener, m_core, m_coreListener, m_context);
        if (m_loop) pw_main_loop_destroy(m_loop);
    }

private:
    static const pw_core_events& coreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t id, int seq) {
                auto* self = static_cast<Lister*>(data);
                if (id == PW_ID_CORE && seq == self->m_waitSeq) self->m_synced = true;
            };
            e.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
                auto* self = static_cast<Lister*>(data);
                if (id != PW_ID_CORE) return;
                self->m_error = std::string("PipeWire: ") + (message ? message : spa_strerror(res));
                self->m_synced = true;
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
                PipeWireNode node;
                if (cameraNodeOf(id, type, props, node))
                    static_cast<Lister*>(data)->m_nodes.push_back(std::move(node));
            };
            return e;
        }();
        return events;
    }

    // Each camera's formats and properties, asked for all at once and read after one more
    // round trip.
    void askFormats() {
        static const pw_node_events nodeEvents = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = [](void* data, const pw_node_info* info) {
                readNodeInfo(*static_cast<PipeWireNode*>(data), info);
            };
            e.param = [](void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                         const spa_pod* param) {
                auto* node = static_cast<PipeWireNode*>(data);
                switch (id) {
                    case SPA_PARAM_EnumFormat: {
                        auto more = offersOfPipeWireFormat(param, &node->unreadable);
                        node->offers.insert(node->offers.end(), more.begin(), more.end());
                        break;
                    }
                    case SPA_PARAM_PropInfo:
                        // A kind a node lists twice is the first it lists.
                        if (auto control = pictureControlOfPropInfo(param);
                            control && !findPictureControl(node->controls, control->kind))
                            node->controls.push_back(std::move(*control));
                        break;
                    case SPA_PARAM_Props:
                        readPipeWireProps(param, node->controls);
                        break;
                    default:
                        break;
                }
            };
            return e;
        }();
        m_proxies.resize(m_nodes.size());
        m_listeners.resize(m_nodes.size());
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            auto* proxy = static_cast<pw_node*>(pw_registry_bind(
                m_registry, m_nodes[i].id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            m_proxies[i] = proxy;
            if (!proxy) continue;
            m_listeners[i] = std::make_unique<spa_hook>();
            std::memset(m_listeners[i].get(), 0, sizeof(spa_hook));
            pw_node_add_listener(proxy, m_listeners[i].get(), &nodeEvents, &m_nodes[i]);
            // In this order, so a Props value finds the control its PropInfo made.
            pw_node_enum_params(proxy, 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
            pw_node_enum_params(proxy, 0, SPA_PARAM_PropInfo, 0, UINT32_MAX, nullptr);
            pw_node_enum_params(proxy, 0, SPA_PARAM_Props, 0, UINT32_MAX, nullptr);
        }
    }

    // A camera node made by a device (a webcam) names its maker and product through that
    // device's own properties; a node that says them itself keeps its own.
    struct Device {
        pw_device* proxy = nullptr;
        spa_hook listener{};
        PipeWireNode* node = nullptr;

        // The device's names go to its node, unless the node says its own.
        void named(const spa_dict* props) {
            if (!props) return;
            if (const char* serial = dictValue(props, PW_KEY_DEVICE_SERIAL);
                serial && node->serial.empty())
                node->serial = serial;
            if (!node->vendor.empty() || !node->product.empty()) return;
            if (const char* vendor = dictValue(props, PW_KEY_DEVICE_VENDOR_NAME))
                node->vendor = vendor;
            if (const char* product = dictValue(props, PW_KEY_DEVICE_PRODUCT_NAME))
                node->product = product;
        }
    };

    void readDeviceNames() {
        static const pw_device_events deviceEvents = [] {
            pw_device_events e{};
            e.version = PW_VERSION_DEVICE_EVENTS;
            e.info = [](void* data, const pw_device_info* info) {
                if (info) static_cast<Device*>(data)->named(info->props);
            };
            return e;
        }();
        for (PipeWireNode& node : m_nodes) {
            if (!node.deviceId ||
                (!node.vendor.empty() && !node.product.empty() && !node.serial.empty()))
                continue;
            auto device = std::make_unique<Device>();
            device->proxy = static_cast<pw_device*>(pw_registry_bind(
                m_registry, *node.deviceId, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, 0));
            if (!device->proxy) continue;
            device->node = &node;
            pw_device_add_listener(device->proxy, &device->listener, &deviceEvents, device.get());
            m_devices.push_back(std::move(device));
        }
        // A device that does not answer leaves its nodes unnamed, nothing worse.
        if (!m_devices.empty()) (void)roundtrip();
    }

    // Asks the server for a done event, which it sends after dealing with the requests made before
    // it, so their replies have been handled by then. The deadline is set anew for each call.
    // False means either no answer in time or an error kept in m_error.
    bool roundtrip() {
        m_synced = false;
        m_waitSeq = pw_core_sync(m_core, PW_ID_CORE, m_waitSeq);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(kListSeconds * 1000));
        // Each turn waits at most 50 milliseconds, so the deadline is noticed even when no event
        // comes.
        while (!m_synced && std::chrono::steady_clock::now() < deadline)
            pw_loop_iterate(pw_main_loop_get_loop(m_loop), 50);
        return m_synced && m_error.empty();
    }

    pw_main_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    spa_hook m_coreListener{};
    spa_hook m_registryListener{};
    int m_waitSeq = 0;
    bool m_synced = false;
    std::string m_error;
    std::vector<PipeWireNode> m_nodes;
    std::vector<pw_node*> m_proxies;
    std::vector<std::unique_ptr<spa_hook>> m_listeners;
    std::vector<std::unique_ptr<Device>> m_devices;
};

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

bool isPipeWireCamera(const char* type, const spa_dict* props) {
    if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return false;
    const char* mediaClass = dictValue(props, PW_KEY_MEDIA_CLASS);
    return mediaClass && std::strcmp(mediaClass, "Video/Source") == 0;
}

ErrorOr<std::vector<PipeWireNode>> listPipeWireCameras() {
    Lister lister;
    return lister.run();
}

namespace {

// A buffer's shared memory mapped by the camera itself, apart from the stream's own mapping:
// the frames lent from it hold it, so they stay readable after the stream let the buffer go
// (the camera lost, the format changed), which unmaps the stream's.
struct OwnMapping {
    void* base = MAP_FAILED;
    std::size_t length = 0;
    OwnMapping(void* b, std::size_t n) : base(b), length(n) {}
    OwnMapping(const OwnMapping&) = delete;
    OwnMapping& operator=(const OwnMapping&) = delete;
    ~OwnMapping() {
        if (base != MAP_FAILED) munmap(base, length);
    }
};

// The start of the data's mapped region, held by its mapping; null when it cannot be mapped
// (memory that is no file), whose frames are copied instead.
std::shared_ptr<const std::uint8_t> mapOwn(const spa_data& d) {
    if (d.type != SPA_DATA_MemFd || d.fd < 0 || d.maxsize == 0) return nullptr;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = d.mapoffset / page * page;
    const auto length = static_cast<std::size_t>(d.mapoffset - start + d.maxsize);
    void* at = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(d.fd),
                    static_cast<off_t>(start));
    if (at == MAP_FAILED) return nullptr;
    auto mapping = std::make_shared<OwnMapping>(at, length);
    return {mapping, static_cast<const std::uint8_t*>(at) + (d.mapoffset - start)};
}

constexpr std::size_t kMostDatas = 3;  // I420's planes

}  // namespace

// The live side: a thread loop with its own connection, the stream, and what the callbacks
// share with the main thread. A frame lent to the sinks holds the memory it lies in, not the
// stream: stop() ends the stream at once, and a buffer given back after it, or after the
// stream let it go, is not queued.
struct PipeWireCamera::Stream : std::enable_shared_from_this<PipeWireCamera::Stream> {
    PipeWireCamera* camera = nullptr;  // used only on the loop thread, which stop() ends first
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    pw_node* node = nullptr;  // the camera's node, for its controls
    spa_source* watchdog = nullptr;
    spa_source* giveBackEvent = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    spa_hook nodeListener{};
    std::string prefix;
    // Values set before the connection, sent as it connects.
    std::vector<std::pair<PictureControlKind, std::int64_t>> wanted;

    // On the loop thread.
    CameraOffer format;  // what was negotiated
    bool negotiated = false;
    bool sawFrame = false;
    std::chrono::steady_clock::time_point startedAt, lastFrame;
    std::uint64_t sequence = 0;
    std::optional<std::uint64_t> firstSeq;

    mutable std::mutex mutex;  // main thread and loop thread
    bool failed = false;

    // The stream's buffers, on the loop thread: a number of their own, so that a buffer given
    // back after the stream let it go is known though another one took its address, and the
    // memory of their planes.
    struct Slot {
        std::uint64_t serial = 0;
        std::array<std::shared_ptr<const std::uint8_t>, kMostDatas> planes;
    };
    std::unordered_map<pw_buffer*, Slot> slots;
    std::uint64_t serials = 0;

    // Buffers the sinks gave back from other threads, queued again on the loop thread.
    struct GivenBack {
        pw_buffer* buffer;
        std::uint64_t serial;
    };
    std::mutex giveBackMutex;
    std::vector<GivenBack> givenBack;
    bool lending = true;  // false once the loop stopped: a buffer given back then just goes
    // Set, under the loop's lock, before the loop stops: no frame is taken from then on.
    std::atomic<bool> stopped{false};
    // Under the loop's lock: the stream made inactive, whose silence is no failure.
    bool paused = false;

    ~Stream() {
        if (loop) pw_thread_loop_stop(loop);
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
        }
        if (node) {
            spa_hook_remove(&nodeListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node));
        }
        if (watchdog) pw_loop_destroy_source(pw_thread_loop_get_loop(loop), watchdog);
        if (giveBackEvent) pw_loop_destroy_source(pw_thread_loop_get_loop(loop), giveBackEvent);
        endConnection(registry, registryListener, core, coreListener, context);
        if (loop) pw_thread_loop_destroy(loop);
    }

    // Connects to PipeWire and the stream to the node, asking for exactly `wanted`, and starts
    // the loop thread; under the loop's lock.
    ErrorOr<void> connect(const std::string& node, const CameraOffer& wanted) {
        TRY(connectCore());
        TRY(connectStream(node, wanted));
        startedAt = std::chrono::steady_clock::now();
        pw_loop* l = pw_thread_loop_get_loop(loop);
        watchdog = pw_loop_add_timer(l, onWatch, this);
        timespec value{0, 250'000'000}, interval{0, 250'000'000};
        pw_loop_update_timer(l, watchdog, &value, &interval, false);
        giveBackEvent = pw_loop_add_event(l, onGivenBack, this);
        if (pw_thread_loop_start(loop) < 0) return Error(_("cannot start its thread"));
        return {};
    }

    // The connection, the registry that says when the node goes away, and the node itself,
    // whose controls are set and watched.
    ErrorOr<void> connectCore() {
        core = pw_context_connect(context, nullptr, 0);
        if (!core) return Error(noPipeWireReason());
        pw_core_add_listener(core, &coreListener, &coreEvents(), this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents(), this);
        node = static_cast<pw_node*>(pw_registry_bind(registry, camera->m_node.id,
                                                      PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (node) {
            pw_node_add_listener(node, &nodeListener, &nodeEvents(), this);
            std::uint32_t ids[] = {SPA_PARAM_PropInfo, SPA_PARAM_Props};
            pw_node_subscribe_params(node, ids, 2);
            const auto controls = camera->pictureControls();
            for (const auto& [kind, value] : wanted)
                if (const PictureControl* c = findPictureControl(controls, kind))
                    (void)setControl(*c, value);
        }
        return {};
    }

    // Under the loop's lock.
    ErrorOr<void> setControl(const PictureControl& control, std::int64_t value) {
        if (!node) return Error(ErrorCode::Failed, _("the camera's node cannot be reached"));
        std::uint8_t bytes[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* props = pipeWirePropsSetting(builder, control, value);
        if (!props)
            return Error(ErrorCode::Failed, formatText(_("cannot say %s"), control.name.c_str()));
        const int res = pw_node_set_param(node, SPA_PARAM_Props, 0, props);
        if (res < 0)
            return Error::fromErrno(-res, {}, formatText(_("cannot set %s"), control.name.c_str()));
        return {};
    }

    static const pw_node_events& nodeEvents() {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.param = [](void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                         const spa_pod* param) {
                auto* s = static_cast<Stream*>(data);
                if (id == SPA_PARAM_PropInfo) {
                    if (auto control = pictureControlOfPropInfo(param))
                        s->camera->controlDescribed(std::move(*control));
                } else if (id == SPA_PARAM_Props) {
                    s->camera->controlValuesSaid(param);
                }
            };
            return e;
        }();
        return events;
    }

    ErrorOr<void> connectStream(const std::string& node, const CameraOffer& wanted) {
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Camera", PW_KEY_APP_NAME, "Snapora", PW_KEY_NODE_NAME, "snapora-camera",
            PW_KEY_TARGET_OBJECT, node.c_str(),
            // Another camera is never taken in this one's place: a lost camera is said so.
            PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        stream = pw_stream_new(core, "Snapora camera", props);
        if (!stream) return Error(_("cannot make a stream"));
        pw_stream_add_listener(stream, &streamListener, &streamEvents(), this);
        std::uint8_t bytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* params[1] = {formatParam(builder, wanted)};
        const int connected = pw_stream_connect(
            stream, PW_DIRECTION_INPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
        if (connected < 0)
            return Error(formatText(_("cannot connect (%s)"), spa_strerror(connected)));
        return {};
    }

    static void onWatch(void* data, std::uint64_t) { static_cast<Stream*>(data)->watch(); }
    static void onGivenBack(void* data, std::uint64_t) {
        static_cast<Stream*>(data)->queueGivenBack();
    }

    // Exactly the chosen offer; any frame rate, so a camera that rounds it still links.
    static const spa_pod* formatParam(spa_pod_builder& builder, const CameraOffer& wanted) {
        spa_pod_frame object, choice;
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format,
                                    SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
        if (wanted.format == CameraPixelFormat::MJPEG) {
            spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_mjpg);
        } else {
            spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
            spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
            spa_pod_builder_id(&builder, spaVideoFormatOf(wanted.format));
        }
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&builder, static_cast<std::uint32_t>(wanted.size.width),
                                  static_cast<std::uint32_t>(wanted.size.height));
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
        const auto fps =
            static_cast<std::uint32_t>(wanted.framesPerSecond > 0 ? wanted.framesPerSecond : 30);
        spa_pod_builder_fraction(&builder, fps, 1);
        spa_pod_builder_fraction(&builder, 0, 1);
        spa_pod_builder_fraction(&builder, 1000, 1);
        spa_pod_builder_pop(&builder, &choice);
        return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
    }

    static const pw_core_events& coreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
                if (id != PW_ID_CORE) return;
                static_cast<Stream*>(data)->fail(res == -EPIPE
                                                     ? std::string("PipeWire stopped")
                                                     : std::string("PipeWire: ") +
                                                           (message ? message : spa_strerror(res)));
            };
            return e;
        }();
        return events;
    }

    static const pw_registry_events& registryEvents() {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global_remove = [](void* data, std::uint32_t id) {
                auto* s = static_cast<Stream*>(data);
                if (id == s->camera->m_node.id) s->fail("the camera went away");
            };
            return e;
        }();
        return events;
    }

    static const pw_stream_events& streamEvents() {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                 const char* error) {
                auto* s = static_cast<Stream*>(data);
                if (state == PW_STREAM_STATE_ERROR)
                    s->fail(error && *error ? error : "the stream failed");
                else if (state == PW_STREAM_STATE_UNCONNECTED && s->negotiated)
                    s->fail("the stream was disconnected");
            };
            e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format) static_cast<Stream*>(data)->formatChanged(param);
            };
            e.process = [](void* data) { static_cast<Stream*>(data)->process(); };
            e.add_buffer = [](void* data, pw_buffer* b) { static_cast<Stream*>(data)->added(b); };
            e.remove_buffer = [](void* data, pw_buffer* b) {
                static_cast<Stream*>(data)->slots.erase(b);
            };
            return e;
        }();
        return events;
    }

    // Loop thread (or the main thread holding the loop lock).
    void fail(const std::string& why) {
        if (stopped) return;  // let go of: what becomes of it is no news
        {
            std::lock_guard lock(mutex);
            if (failed) return;
            failed = true;
        }
        camera->setFailure(prefix + why);
        camera->startIsOver();
    }

    void added(pw_buffer* b) {
        Slot slot;
        slot.serial = ++serials;
        const spa_buffer* buffer = b->buffer;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(buffer->n_datas, kMostDatas); ++i)
            slot.planes[i] = mapOwn(buffer->datas[i]);
        slots[b] = std::move(slot);
    }

    // On the loop thread: the buffer is still the stream's, as it was lent.
    bool isCurrent(pw_buffer* b, std::uint64_t serial) const {
        const auto it = slots.find(b);
        return it != slots.end() && it->second.serial == serial;
    }

    // A sink let go of a buffer: back to the stream, from the loop thread.
    void giveBack(pw_buffer* buffer, std::uint64_t serial) {
        std::lock_guard lock(giveBackMutex);
        if (!lending) return;
        if (pw_thread_loop_in_thread(loop)) {
            if (isCurrent(buffer, serial)) pw_stream_queue_buffer(stream, buffer);
            return;
        }
        givenBack.push_back({buffer, serial});
        pw_loop_signal_event(pw_thread_loop_get_loop(loop), giveBackEvent);
    }

    void queueGivenBack() {
        std::vector<GivenBack> buffers;
        {
            std::lock_guard lock(giveBackMutex);
            buffers.swap(givenBack);
        }
        for (const GivenBack& b : buffers)
            if (isCurrent(b.buffer, b.serial)) pw_stream_queue_buffer(stream, b.buffer);
    }

    void process() {
        // A stream let go of: once its loop stopped, PipeWire's data thread may still call.
        if (stopped) return;
        queueGivenBack();
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        bool lent = false;
        auto frame = frameOf(b, lent);
        if (!lent) pw_stream_queue_buffer(stream, b);
        if (!frame) return;
        {
            std::lock_guard lock(mutex);
            if (failed) return;  // the frame gives its buffer back as it goes
        }
        lastFrame = std::chrono::steady_clock::now();
        camera->deliver(frame);
        ++camera->m_framesDelivered;
        sawFrame = true;
    }

    // The frame a buffer holds, lent to the sinks without a copy where the camera mapped its
    // memory itself (`lent`), else copied; null for a buffer that carries nothing.
    VideoFrameRef frameOf(pw_buffer* b, bool& lent) {
        spa_buffer* buffer = b->buffer;
        const auto slot = slots.find(b);
        if (!negotiated || buffer->n_datas < 1 || slot == slots.end()) return nullptr;
        const spa_data& d = buffer->datas[0];
        if (!d.data || !d.chunk || d.chunk->size == 0) return nullptr;
        auto frame = std::make_shared<VideoFrame>();
        frame->format = format.format;
        frame->width = format.size.width;
        frame->height = format.size.height;
        frame->sequence = frameNumber(buffer);
        frame->timestamp = captureTime(buffer);
        const auto& own = slot->second.planes;
        const std::uint32_t datas = std::min<std::uint32_t>(buffer->n_datas, kMostDatas);
        const bool mapped = std::all_of(own.begin(), own.begin() + datas,
                                        [](const auto& plane) { return plane != nullptr; });
        auto block = [&](const spa_data& data) {
            const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
            const auto* base = mapped ? own[static_cast<std::size_t>(&data - buffer->datas)].get()
                                      : static_cast<const std::uint8_t*>(data.data);
            return std::pair(base + offset, static_cast<std::size_t>(size));
        };
        const auto [bytes, size] = block(d);
        const std::size_t stride = format.format == CameraPixelFormat::MJPEG || d.chunk->stride <= 0
                                       ? 0
                                       : static_cast<std::size_t>(d.chunk->stride);
        const bool planar =
            format.format == CameraPixelFormat::NV12 || format.format == CameraPixelFormat::I420;
        if (planar && buffer->n_datas > 1) {
            // Each plane in a block of its own.
            const int planes = std::min<int>(static_cast<int>(buffer->n_datas),
                                             format.format == CameraPixelFormat::NV12 ? 2 : 3);
            for (int i = 0; i < planes; ++i) {
                const spa_data& p = buffer->datas[i];
                if (!p.data || !p.chunk) return nullptr;
                const auto [at, n] = block(p);
                frame->planes[static_cast<std::size_t>(i)] = {
                    at, p.chunk->stride > 0 ? static_cast<std::size_t>(p.chunk->stride) : 0, n};
            }
            frame->planeCount = planes;
        } else {
            frame->setOneBlock(bytes, size, stride);
        }
        // Marked broken by the camera: lent all the same, the sinks that read it say so.
        if (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)
            camera->frameUnreadable("a frame marked corrupt");
        if (!mapped) {
            copyPlanes(*frame);
            return frame;
        }
        struct Lent {
            std::weak_ptr<Stream> stream;
            pw_buffer* buffer;
            std::uint64_t serial;
            std::array<std::shared_ptr<const std::uint8_t>, kMostDatas> planes;
        };
        frame->storage = std::shared_ptr<const Lent>(
            new Lent{weak_from_this(), b, slot->second.serial, own}, [](const Lent* l) {
                if (auto s = l->stream.lock()) s->giveBack(l->buffer, l->serial);
                delete l;
            });
        lent = true;
        return frame;
    }

    // The frame's planes into memory of its own.
    static void copyPlanes(VideoFrame& frame) {
        std::size_t total = 0;
        for (int i = 0; i < frame.planeCount; ++i)
            total += frame.planes[static_cast<std::size_t>(i)].size;
        auto copy = std::make_shared<std::vector<std::uint8_t>>(total);
        std::size_t at = 0;
        for (int i = 0; i < frame.planeCount; ++i) {
            auto& plane = frame.planes[static_cast<std::size_t>(i)];
            std::memcpy(copy->data() + at, plane.data, plane.size);
            plane.data = copy->data() + at;
            at += plane.size;
        }
        frame.storage = std::move(copy);
    }

    // The producer's count where its buffers carry one, so a gap says what it dropped; else
    // ours.
    std::uint64_t frameNumber(spa_buffer* buffer) {
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->seq != 0 || sequence == 0)) {
            if (!firstSeq) firstSeq = header->seq;
            if (header->seq >= *firstSeq) {
                ++sequence;
                return header->seq - *firstSeq;
            }
        }
        return sequence++;
    }

    // The buffer's own time when it says one on our clock, else now.
    static double captureTime(spa_buffer* buffer) {
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        // Producers stamp with clocks of their own too (GStreamer with its running time).
        return captureTimeFrom(header && header->pts > 0 ? static_cast<double>(header->pts) * 1e-9
                                                         : 0);
    }

    void formatChanged(const spa_pod* param) {
        if (!param) return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video)
            return;
        CameraOffer got = camera->offer();
        if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
            spa_video_info_raw info{};
            if (spa_format_video_raw_parse(param, &info) < 0) return fail("an unreadable format");
            auto f = cameraPixelFormatOfSpa(info.format);
            if (!f) return fail("a format that cannot be converted");
            got.format = *f;
            got.size = {static_cast<int>(info.size.width), static_cast<int>(info.size.height)};
            if (info.framerate.denom > 0)
                got.framesPerSecond =
                    static_cast<double>(info.framerate.num) / info.framerate.denom;
        } else if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
            spa_video_info_mjpg info{};
            if (spa_format_video_mjpg_parse(param, &info) < 0) return fail("an unreadable format");
            got.format = CameraPixelFormat::MJPEG;
            got.size = {static_cast<int>(info.size.width), static_cast<int>(info.size.height)};
            if (info.framerate.denom > 0)
                got.framesPerSecond =
                    static_cast<double>(info.framerate.num) / info.framerate.denom;
        } else {
            return fail("a format that cannot be converted");
        }
        if (got.size.width <= 0 || got.size.height <= 0) return fail("a picture of no size");
        if (static_cast<std::int64_t>(got.size.width) * got.size.height > kMaxCameraPixels)
            return fail("sends pictures larger than Snapora reads (" + describeCameraOffer(got) +
                        ")");
        format = got;
        camera->setOffer(got);
        negotiated = true;

        // Buffers we can read in place (shared memory, mapped by the stream), enough of them
        // that sinks holding a few frames each never starve the camera, and each with a header
        // that may say when it was captured.
        std::uint8_t bytes[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        spa_pod_frame object, count;
        spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers,
                                    SPA_PARAM_Buffers);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_push_choice(&builder, &count, SPA_CHOICE_Range, 0);
        spa_pod_builder_int(&builder, kBuffers);
        spa_pod_builder_int(&builder, 2);
        spa_pod_builder_int(&builder, kMaxBuffers);
        spa_pod_builder_pop(&builder, &count);
        spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_builder_int(&builder, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
        if (format.format == CameraPixelFormat::MJPEG) {
            // A JPEG frame has no fixed size: room for the largest one it can be, or frames
            // larger than the first would come cut.
            const int room = format.size.width * format.size.height * 2;
            spa_pod_frame range;
            spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_size, 0);
            spa_pod_builder_push_choice(&builder, &range, SPA_CHOICE_Range, 0);
            spa_pod_builder_int(&builder, room);
            spa_pod_builder_int(&builder, room);
            spa_pod_builder_int(&builder, INT32_MAX);
            spa_pod_builder_pop(&builder, &range);
        }
        const spa_pod* buffers =
            static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
        const spa_pod* header = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        const spa_pod* params[2] = {buffers, header};
        pw_stream_update_params(stream, params, 2);
    }

    void watch() {
        {
            std::lock_guard lock(mutex);
            if (failed) return;
        }
        if (paused) return;
        if (camera->unreadableInARow() >= kUnreadableInARow)
            return fail("sends only broken frames (" + camera->lastUnreadable() + ")");
        if (!sawFrame) {
            // The failure goes out before the start's wait ends (fail ends it), so a headless
            // run never moves on between the two.
            if (secondsSince(startedAt) > kStartSeconds) fail("sends no frames");
            return;
        }
        if (secondsSince(startedAt) > kStartSeconds) camera->startIsOver();
        if (secondsSince(lastFrame) > kSilenceSeconds) fail("stopped sending frames");
    }
};

CameraClass PipeWireNode::cameraClass() const {
    std::vector<std::uint32_t> none;
    // A node made of a V4L2 device says what the device said of itself.
    const CameraClass byDevice =
        v4l2CameraClass(driver, card.empty() ? description : card, deviceCaps, none);
    if (isVirtual || byDevice == CameraClass::Virtual) return CameraClass::Virtual;
    const bool allGrey = offers.empty() && !unreadable.empty() &&
                         std::ranges::all_of(unreadable, [](const std::string& f) {
                             return f.starts_with("GRAY") || f.starts_with("Y");
                         });
    if (allGrey || byDevice == CameraClass::Infrared) return CameraClass::Infrared;
    return CameraClass::Real;
}

std::string PipeWireNode::identity() const {
    const std::string named = card.empty() ? description : card;
    const std::string infrared = cameraClass() == CameraClass::Infrared ? " (infrared)" : "";
    if (!serial.empty()) return "serial:" + serial + " " + named + infrared;
    if (auto bus = v4l2Identity(this->bus, named, cameraClass()); !bus.empty()) return bus;
    if (!objectPath.empty()) return "path:" + objectPath;
    return cameraSource(CameraKindId::PipeWire, name);
}

std::string PipeWireNode::problem() const {
    if (chooseCameraOffer(offers)) return {};
    std::string offered;
    for (const std::string& f : unreadable)
        if (offered.find(f) == std::string::npos) offered += (offered.empty() ? "" : ", ") + f;
    return "offers no picture format Snapora can read" +
           (offered.empty() ? std::string() : " (it offers " + offered + ")");
}

ErrorOr<std::shared_ptr<PipeWireCamera>> PipeWireCamera::open(const std::string& name) {
    const std::string subject = "pipewire: " + name;
    auto nodes = listPipeWireCameras();
    if (nodes.isError()) return Error(nodes.error().code(), nodes.error().message(), subject);
    const PipeWireNode* found = nullptr;
    for (const PipeWireNode& node : nodes.value())
        if (node.name == name) found = &node;
    if (!found)
        for (const PipeWireNode& node : nodes.value())
            if (node.description == name) found = &node;
    if (!found) return Error(ErrorCode::Invalid, _("no such camera"), subject);
    auto offer = chooseCameraOffer(found->offers);
    if (!offer) return Error(ErrorCode::Unsupported, found->problem(), subject);
    return std::shared_ptr<PipeWireCamera>(new PipeWireCamera(*found, *offer));
}

PipeWireCamera::PipeWireCamera(PipeWireNode node, CameraOffer offer)
    : m_node(std::move(node)),
      m_offers(cameraOfferList(m_node.offers)),
      m_offer(offer),
      m_controls(m_node.controls) {
    markInactivePictureControls(m_controls);
}

PipeWireCamera::~PipeWireCamera() { stop(); }

CameraOffer PipeWireCamera::offer() const {
    std::lock_guard lock(m_mutex);
    return m_offer;
}

PixelSize PipeWireCamera::fullSize() const { return offer().size; }

void PipeWireCamera::setOffer(const CameraOffer& offer) {
    std::lock_guard lock(m_mutex);
    m_offer = offer;
}

std::optional<std::string> PipeWireCamera::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::vector<PictureControl> PipeWireCamera::pictureControls() const {
    std::lock_guard lock(m_mutex);
    return m_controls;
}

ErrorOr<void> PipeWireCamera::setPictureControl(PictureControlKind kind, std::int64_t value) {
    PictureControl control;
    {
        std::lock_guard lock(m_mutex);
        const PictureControl* found = findPictureControl(m_controls, kind);
        if (!found) return CameraDevice::setPictureControl(kind, value);
        if (found->readOnly)
            return Error(ErrorCode::Unsupported,
                         formatText(_("%s cannot be set"), found->name.c_str()),
                         "pipewire: " + m_node.description);
        if (found->inactive)
            return Error(ErrorCode::Unsupported,
                         formatText(_("%s is the camera's own while its automatic mode is on"),
                                    found->name.c_str()),
                         "pipewire: " + m_node.description);
        control = *found;
        value = clampPictureControlValue(control, value);
        std::erase_if(m_wanted, [&](const auto& w) { return w.first == kind; });
        m_wanted.emplace_back(kind, value);
        for (PictureControl& c : m_controls)
            if (c.kind == kind) c.value = value;
        for (PictureControl& c : m_controls) c.inactive = false;
        markInactivePictureControls(m_controls);
    }
    if (m_stream) {
        pw_thread_loop_lock(m_stream->loop);
        auto sent = m_stream->setControl(control, value);
        pw_thread_loop_unlock(m_stream->loop);
        if (sent.isError()) return sent.releaseError().about("pipewire: " + m_node.description);
    }
    return {};
}

void PipeWireCamera::controlDescribed(PictureControl control) {
    {
        std::lock_guard lock(m_mutex);
        const auto known = std::ranges::find_if(
            m_controls, [&](const PictureControl& c) { return c.kind == control.kind; });
        if (known != m_controls.end()) {
            // What was set here stands until the node says otherwise in its Props.
            control.value = known->value;
            control.inactive = known->inactive;
            if (*known == control) return;
            *known = std::move(control);
        } else {
            m_controls.push_back(std::move(control));
            const auto& kinds = pictureControlKinds();
            std::ranges::stable_sort(m_controls, {}, [&](const PictureControl& c) {
                return std::ranges::find(kinds, c.kind) - kinds.begin();
            });
        }
        for (PictureControl& c : m_controls) c.inactive = false;
        markInactivePictureControls(m_controls);
    }
    settingsChanged();
}

void PipeWireCamera::controlValuesSaid(const spa_pod* props) {
    {
        std::lock_guard lock(m_mutex);
        if (!readPipeWireProps(props, m_controls)) return;
        for (PictureControl& c : m_controls) c.inactive = false;
        markInactivePictureControls(m_controls);
    }
    settingsChanged();
}

void PipeWireCamera::frameWasRead() { startIsOver(); }

void PipeWireCamera::startIsOver() {
    std::optional<::BackgroundWork> work;
    {
        std::lock_guard lock(m_mutex);
        work.swap(m_starting);
    }
    if (work) work->report([] {});
}

void PipeWireCamera::setFailure(const std::string& why) {
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return;
        m_failure = why;
    }
    endStream(why);
}

ErrorOr<void> PipeWireCamera::start() {
    if (m_running) return {};
    if (auto f = failure()) return Error(*f);
    TRY(connect());
    m_running = true;
    // No wait for the first frame here: the main loop goes on, and a camera that sends
    // nothing fails through the watchdog like one that was lost.
    return {};
}

ErrorOr<void> PipeWireCamera::connect() {
    initPipeWire();
    auto s = std::make_shared<Stream>();
    s->camera = this;
    s->prefix = "pipewire: " + m_node.description + ": ";
    s->loop = pw_thread_loop_new("snapora-camera", nullptr);
    // TRANSLATORS: %s is "pipewire: " and the camera's name, with its colon and space.
    if (!s->loop) return Error(formatText(_("%scannot make a thread loop"), s->prefix.c_str()));
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context) return Error(formatText(_("%scannot make a context"), s->prefix.c_str()));
    {
        std::lock_guard lock(m_mutex);
        m_starting.emplace(RunLoop::main().startBackgroundWork());
        s->wanted = m_wanted;
    }
    pw_thread_loop_lock(s->loop);
    auto connected = s->connect(m_node.name, offer());
    // A stream restarted at another size while nobody sees it waits too.
    s->paused = m_paused;
    if (m_paused && s->stream) pw_stream_set_active(s->stream, false);
    pw_thread_loop_unlock(s->loop);
    if (connected.isError()) {
        startIsOver();
        return Error(s->prefix + connected.error().message());
    }
    m_stream = std::move(s);
    return {};
}

std::shared_ptr<PipeWireCamera::Stream> PipeWireCamera::disconnect() {
    if (!m_stream) return nullptr;
    std::shared_ptr<Stream> st = std::move(m_stream);
    // No frame is taken from here on, not even by PipeWire's data thread, which calls the
    // stream itself once the loop has stopped.
    pw_thread_loop_lock(st->loop);
    st->stopped = true;
    if (st->stream) pw_stream_set_active(st->stream, false);
    pw_thread_loop_unlock(st->loop);
    // The loop ends first: no callback runs after this, and buffers given back from now on
    // just go with the stream.
    pw_thread_loop_stop(st->loop);
    {
        std::lock_guard lock(st->giveBackMutex);
        st->lending = false;
        st->givenBack.clear();
    }
    startIsOver();
    return st;
}

ErrorOr<void> PipeWireCamera::restartAt(const CameraOffer& offer) {
    const CameraOffer before = this->offer();
    setOffer(offer);
    if (!m_running) return {};
    // A new stream at the new size, the old one gone with its link to the node (the frames
    // sinks hold keep their memory); the sinks stay and see the new frames.
    CameraStats::cameraStopped(m_node.description, m_framesDelivered.load(), framesUnreadable());
    disconnect();
    if (auto connected = connect(); connected.isError()) {
        setOffer(before);
        if (auto again = connect(); again.isError()) {
            m_running = false;
            setFailure(again.error().message());
        }
        return connected;
    }
    return {};
}

void PipeWireCamera::pause() {
    if (!m_running || m_paused || !m_stream) return;
    m_paused = true;
    pw_thread_loop_lock(m_stream->loop);
    m_stream->paused = true;
    if (m_stream->stream) pw_stream_set_active(m_stream->stream, false);
    pw_thread_loop_unlock(m_stream->loop);
    // Nobody waits for a first frame that will not come while paused.
    startIsOver();
}

void PipeWireCamera::resume() {
    if (!m_paused) return;
    m_paused = false;
    if (!m_stream) return;
    pw_thread_loop_lock(m_stream->loop);
    Stream& st = *m_stream;
    st.paused = false;
    // The watchdog counts the silence from here.
    st.lastFrame = std::chrono::steady_clock::now();
    if (!st.sawFrame) st.startedAt = st.lastFrame;
    if (st.stream) pw_stream_set_active(st.stream, true);
    pw_thread_loop_unlock(m_stream->loop);
}

void PipeWireCamera::stop() {
    if (!m_stream) return;
    CameraStats::cameraStopped(m_node.description, m_framesDelivered.load(), framesUnreadable());
    auto st = disconnect();
    m_running = false;
    m_paused = false;
    failStills(st->prefix + "the camera was stopped");
    endStream({});
    {
        std::lock_guard lock(m_mutex);
        m_failure.reset();
    }
    // The stream goes here, or with a sink giving a frame back at this moment; the frames
    // sinks still hold keep their memory.
}

}  // namespace platform
