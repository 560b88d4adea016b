/*
 * Turns a camera source such as "v4l2:/dev/video0" into the table row that can check, open, list
 * and name such a camera, and turns a kind and an argument back into a source. cameraKindOf finds
 * the row by prefix, cameraSourceArgument takes what follows the colon, and the row's
 * checkArgument judges it; isValidCameraSource and badCameraSource both go through these steps in
 * that order. The rows are constant, so the pointers and references handed out stay good while the
 * program runs. describeCameraProblem stands apart from the table and puts errors into words.
 */
#include "platform/media/CameraKind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Localization.h"
#include "platform/media/FolderCamera.h"
#include "platform/media/PipeWireCamera.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/V4L2Camera.h"

namespace platform {

namespace {

// The help text in the table spells this size out, so the two have to change together.
constexpr PixelSize kTestSceneSize{2048, 1536};

// The sizes the test scene is drawn at besides its default, by the argument that asks for each.
struct TestSceneSize {
    std::string_view argument;
    PixelSize size;
};
// The default size is listed as well, so that "synthetic:3mp" passes the argument check and draws
// the same picture as plain "synthetic".
constexpr TestSceneSize kTestSceneSizes[] = {{"2mp", {1600, 1200}}, {"3mp", kTestSceneSize}};

PixelSize testSceneSizeFor(std::optional<std::string_view> argument) {
    for (const TestSceneSize& s : kTestSceneSizes)
        if (argument == s.argument) return s.size;
    // No argument, an empty one and an unknown one all end here; refusing an unknown size is left
    // to the row's checkArgument.
    return kTestSceneSize;
}

// `why` in English, translated where it is said.
std::string needs(std::optional<std::string_view> argument, const char* why) {
    // Refuses both "v4l2" (no argument) and "v4l2:" (an empty one). An empty result means the
    // argument will do.
    return !argument || argument->empty() ? std::string(why) : std::string();
}

// A webcam names itself: its maker and product where the device says them, else its
// description as the model, without a make.
CameraNames deviceNames(const CameraDevice& camera) {
    return {camera.vendor(), camera.product().empty() ? camera.name() : camera.product()};
}

// The table's open pointers share one return type, so each camera class's own result is converted
// to the base class here, with an error passed on as it is.
template <typename Camera>
ErrorOr<std::shared_ptr<CameraDevice>> opened(ErrorOr<std::shared_ptr<Camera>> camera) {
    if (camera.isError()) return camera.releaseError();
    return std::shared_ptr<CameraDevice>(camera.releaseValue());
}

std::vector<CameraListing> listPipeWire(std::vector<std::string>* notes) {
    std::vector<CameraListing> cameras;
    auto nodes = listPipeWireCameras();
    if (nodes.isError()) {
        // A failed lookup becomes a note and an empty list, not an error. The caller may pass null
        // when it wants no notes.
        if (notes) notes->push_back("pipewire: " + nodes.error().message());
        return cameras;
    }
    for (const PipeWireNode& node : nodes.value()) {
        CameraListing c{cameraSource(CameraKindId::PipeWire, node.name),
                        node.description,
                        {},
                        node.problem(),
                        node.cameraClass()};
        // Without an offer to choose, `largest` stays 0 x 0, which marks a camera that cannot be
        // used; it is still listed, along with its problem.
        if (auto best = chooseCameraOffer(node.offers)) c.largest = best->size;
        cameras.push_back(std::move(c));
    }
    return cameras;
}

// Takes the notes parameter only to fit the table's `list` pointer; a device's trouble travels in
// its own listing's `problem`.
std::vector<CameraListing> listV4L2(std::vector<std::string>*) {
    std::vector<CameraListing> cameras;
    for (const V4L2DeviceInfo& device : listV4L2Devices()) {
        CameraListing c{cameraSource(CameraKindId::V4L2, device.device),
                        device.card.empty() ? device.device : device.card,
                        {},
                        device.problem,
                        device.cameraClass};
        if (device.best) c.largest = device.best->size;
        cameras.push_back(std::move(c));
    }
    return cameras;
}

// Rows are filled in by position, so a field added to CameraKind needs a value at the same place
// in each of them. The lambdas must capture nothing, or they would not convert to function
// pointers. The vector is built during start-up, so static initialisers in other source files
// cannot count on it being there yet.
const std::vector<CameraKind> kKinds = {
    {
        CameraKindId::PipeWire,
        "pipewire",
        // TRANSLATORS: a --camera source of --help: keep "pipewire:", NAME may be translated.
        N_("pipewire:NAME"),
        N_("a PipeWire camera, by node name or description"),
        N_("pipewire:NAME"),
        [](std::optional<std::string_view> a) { return needs(a, N_("needs a node name")); },
        [](std::string_view a) { return opened(PipeWireCamera::open(std::string(a))); },
        listPipeWire,
        CameraChoice::Remembered,
        deviceNames,
        false,
    },
    {
        CameraKindId::V4L2,
        "v4l2",
        // TRANSLATORS: a --camera source of --help: keep "v4l2:", DEVICE may be translated.
        N_("v4l2:DEVICE"),
        N_("a V4L2 webcam, e.g. v4l2:/dev/video0 (also under pw-v4l2)"),
        N_("v4l2:DEVICE"),
        [](std::optional<std::string_view> a) { return needs(a, N_("needs a device")); },
        [](std::string_view a) { return opened(V4L2Camera::open(std::string(a))); },
        listV4L2,
        CameraChoice::Remembered,
        deviceNames,
        false,
    },
    {
        CameraKindId::Folder,
        "folder",
        // TRANSLATORS: a --camera source of --help: keep "folder:", DIR may be translated.
        N_("folder:DIR"),
        N_("the photos of a folder, one a shot"),
        N_("folder:DIR"),
        [](std::optional<std::string_view> a) { return needs(a, N_("needs a folder")); },
        [](std::string_view a) { return opened(FolderCamera::open(std::string(a))); },
        nullptr,
        CameraChoice::Forgotten,
        [](const CameraDevice&) {
            return CameraNames{"Snapora", "folder camera"};
        },
        false,
    },
    {
        CameraKindId::TestScene,
        "synthetic",
        "synthetic",
        N_("a drawn test scene, 2048 x 1536 (synthetic:2mp: 1600 x 1200)"),
        "synthetic, synthetic:2mp, synthetic:3mp",
        [](std::optional<std::string_view> a) {
            // Plain "synthetic" passes, but "synthetic:" does not: its argument is present and
            // empty, and matches no listed size.
            const bool known = !a || std::ranges::any_of(kTestSceneSizes, [&](const auto& s) {
                return *a == s.argument;
            });
            return known ? std::string() : std::string(N_("unknown size"));
        },
        [](std::string_view a) -> ErrorOr<std::shared_ptr<CameraDevice>> {
            return std::shared_ptr<CameraDevice>(SyntheticCamera::create(testSceneSizeFor(a)));
        },
        [](std::vector<std::string>*) {
            return std::vector<CameraListing>{{testSceneSource(kTestSceneSize),
                                               "test scene",
                                               kTestSceneSize,
                                               {},
                                               CameraClass::Real}};
        },
        // Passed in the round of the C key; the camera chosen before it stays remembered.
        CameraChoice::Forgotten,
        [](const CameraDevice&) {
            return CameraNames{"Snapora", "test scene"};
        },
        true,
    },
};

}  // namespace

const std::vector<CameraKind>& cameraKinds() { return kKinds; }

const CameraKind& cameraKind(CameraKindId id) {
    const auto it = std::ranges::find(kKinds, id, &CameraKind::id);
    // Each CameraKindId needs a row in the table; an enumerator added without one stops here.
    VERIFY(it != kKinds.end());
    return *it;
}

std::string cameraSource(CameraKindId id, std::optional<std::string_view> argument) {
    std::string source(cameraKind(id).prefix);
    // An empty argument still gets its colon: V4L2 with "" gives "v4l2:", with none "v4l2".
    // cameraSourceArgument keeps the same difference when it takes the source apart.
    if (argument) (source += ':') += *argument;
    return source;
}

std::string testSceneSource(PixelSize size) {
    // The default size is skipped although "3mp" matches it, so one picture size has one source:
    // 1600 x 1200 gives "synthetic:2mp", 2048 x 1536 gives plain "synthetic".
    for (const TestSceneSize& s : kTestSceneSizes)
        if (s.size == size && s.size != kTestSceneSize)
            return cameraSource(CameraKindId::TestScene, s.argument);
    return cameraSource(CameraKindId::TestScene, std::nullopt);
}

const CameraKind* cameraKindOf(std::string_view source) {
    for (const CameraKind& kind : kKinds) {
        if (!source.starts_with(kind.prefix)) continue;
        const std::string_view rest = source.substr(kind.prefix.size());
        // The prefix must end the source or be followed by a colon: "v4l2x" leaves "x" and is of
        // no kind, while "v4l2:/dev/video0" leaves ":/dev/video0" and matches.
        if (rest.empty() || rest.front() == ':') return &kind;
    }
    return nullptr;
}

std::optional<std::string_view> cameraSourceArgument(const CameraKind& kind,
                                                     std::string_view source) {
    // Expects a source of this kind, since the prefix is cut by length and not compared. The min
    // keeps substr from throwing on a shorter source. The result points into the characters of
    // `source` and must not outlive them.
    const std::string_view rest = source.substr(std::min(source.size(), kind.prefix.size()));
    if (rest.empty()) return std::nullopt;
    // Only the first colon goes, so "folder:/a:b" gives "/a:b", and "folder:" gives an empty
    // argument rather than none.
    return rest.substr(1);
}

// Translates on each call, so the list follows the language in use at that moment.
std::string cameraSourceForms() {
    std::string forms;
    for (const CameraKind& kind : kKinds)
        forms += (forms.empty() ? "" : ", ") + translate(std::string(kind.forms));
    return forms;
}

bool isValidCameraSource(std::string_view source) {
    const CameraKind* kind = cameraKindOf(source);
    // Looks at the text alone and touches no device.
    return kind && kind->checkArgument(cameraSourceArgument(*kind, source)).empty();
}

Error badCameraSource(std::string_view source) {
    // A source that lacks what its kind needs says what; any other is unknown.
    if (const CameraKind* kind = cameraKindOf(source)) {
        const auto argument = cameraSourceArgument(*kind, source);
        const std::string why = kind->checkArgument(argument);
        // Only a missing or empty argument gets the kind's own reason. "synthetic:" is reported as
        // "unknown size", while "synthetic:5mp" fails the same check but falls through to the
        // unknown source message, which quotes it whole.
        if (!why.empty() && (!argument || argument->empty()))
            return Error(
                ErrorCode::Invalid,
                // TRANSLATORS: "camera source v4l2: needs a device (pipewire:NAME, ...)"
                formatText(_("camera source %s: %s (%s)"), std::string(kind->prefix).c_str(),
                           translate(why).c_str(), cameraSourceForms().c_str()));
    }
    // TRANSLATORS: "unknown camera source "x" (pipewire:NAME, v4l2:DEVICE, ...)"
    return Error(ErrorCode::Invalid,
                 formatText(_("unknown camera source \"%s\" (%s)"), std::string(source).c_str(),
                            cameraSourceForms().c_str()));
}

// English, as --list-cameras prints it; marked so that the panel shows it translated.
std::string describeCameraProblem(int systemError) {
    switch (systemError) {
        case EACCES:
        case EPERM:
            return N_("no permission to open it");
        case EBUSY:
            return N_("in use by another program");
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return N_("unplugged");
        default:
            // Copied into the returned string at once, as a later strerror call may overwrite the
            // text.
            return std::strerror(systemError);
    }
}

std::string describeCameraProblem(const Error& error) {
    // Only system errors carry an errno to word; the others speak for themselves, through the
    // detail alone when they have a subject.
    if (error.code() == ErrorCode::System) return describeCameraProblem(error.systemError());
    return error.subject().empty() ? error.message() : error.detail();
}

const CameraKind& testSceneKind() {
    // Found by its flag rather than its id, so one row has to keep testScene set; with several,
    // the first would win.
    const auto it = std::ranges::find_if(kKinds, [](const CameraKind& k) { return k.testScene; });
    VERIFY(it != kKinds.end());
    return *it;
}

}  // namespace platform
