/*
 * Reads the settings of the camera in use from the open device at each call and keeps no copy of
 * them. An offer or a control goes to the device first and to CameraMemory only once the device
 * has taken it, and then the observers are told. Telling them is put off to the main loop, so a
 * setter returns before any observer runs. With no camera open, the getters give empty or false
 * answers and the calls that can fail return an error.
 */
#include "platform/media/CameraSettings.h"

#include <algorithm>
#include <utility>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraMemory.h"
#include "platform/media/CameraWatch.h"
#include "platform/media/MediaConfiguration.h"

namespace platform {

namespace {

Error noCamera() { return Error(ErrorCode::Invalid, _("no camera in use")); }

}  // namespace

CameraSettings& CameraSettings::shared() {
    // Never destroyed: what observes it may go after the statics at exit.
    static auto* settings = new CameraSettings;
    return *settings;
}

// Ids start at 1, so 0 marks an observation that is empty or was moved from, and destroying it
// removes nobody.
CameraSettings::Observation::~Observation() {
    if (m_id == 0) return;
    std::erase_if(CameraSettings::shared().m_observers,
                  [id = m_id](const Observer& o) { return o.id == id; });
}

CameraSettings::Observation::Observation(Observation&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)) {}

CameraSettings::Observation& CameraSettings::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // `dropped` takes the id held so far, and its destructor ends that observer when the block
        // closes. Moving observation 5 into one that holds 3 leaves 5 here and 0 in `other`, and
        // removes observer 3.
        Observation dropped(std::exchange(m_id, std::exchange(other.m_id, 0)));
        (void)dropped;
    }
    return *this;
}

CameraSettings::Observation CameraSettings::observe(std::function<void()> changed) {
    const std::uint64_t id = m_nextObserver++;
    m_observers.push_back({id, std::move(changed)});
    // The list is watched from the first observer on.
    CameraWatch::shared().start();
    watchCamera(camera());
    return Observation(id);
}

std::shared_ptr<CameraDevice> CameraSettings::camera() const {
    return MediaConfiguration::cameraIfOpen();
}

std::vector<CameraOffer> CameraSettings::offers() const {
    auto device = camera();
    return device ? device->offers() : std::vector<CameraOffer>{};
}

std::optional<CameraOffer> CameraSettings::chosenOffer() const {
    auto device = camera();
    if (!device) return std::nullopt;
    return device->offer();
}

// TRY returns the device's error on the spot, so a refused offer is neither remembered nor
// reported as a change.
ErrorOr<void> CameraSettings::chooseOffer(const CameraOffer& offer) {
    auto device = camera();
    if (!device) return noCamera();
    TRY(device->chooseOffer(offer));
    CameraMemory::rememberOffer(device->identity(), offer);
    changed();
    return {};
}

std::vector<PictureControl> CameraSettings::controls() const {
    auto device = camera();
    return device ? device->pictureControls() : std::vector<PictureControl>{};
}

ErrorOr<void> CameraSettings::setControl(PictureControlKind kind, std::int64_t value) {
    auto device = camera();
    if (!device) return noCamera();
    // What the camera takes, in its range and steps: worked out here, as the camera's own list
    // may meanwhile show a report the camera sent before this value reached it.
    const auto before = device->pictureControls();
    // Points into `before`, which therefore has to outlive the call to the device. Null for a kind
    // the camera does not list, and then nothing is remembered.
    const PictureControl* control = findPictureControl(before, kind);
    TRY(device->setPictureControl(kind, value));
    if (control)
        CameraMemory::rememberControl(device->identity(), kind,
                                      clampPictureControlValue(*control, value));
    changed();
    return {};
}

ErrorOr<void> CameraSettings::resetControls() {
    auto device = camera();
    if (!device) return noCamera();
    // Forgotten before the device is touched, so the remembered values are gone even if setting a
    // default fails below.
    CameraMemory::forgetControls(device->identity());
    auto controls = device->pictureControls();
    // Automatic ones first: a manual default is set only where its partner's default is off.
    std::stable_partition(controls.begin(), controls.end(), [](const PictureControl& c) {
        // True for the automatic controls, those with a manual partner. The partition is stable,
        // so each group keeps the camera's order.
        return manualPartnerOf(c.kind).has_value();
    });
    std::optional<Error> failed;
    for (const PictureControl& control : controls) {
        if (control.readOnly || control.value == control.defaultValue) continue;
        // The list is read again because the automatic partner may have been set earlier in this
        // loop, while `controls` still holds its former value. With the partner on, the manual
        // control is left as it is.
        if (const auto rule = automaticPartnerOf(control.kind)) {
            const auto now = device->pictureControls();
            const PictureControl* automatic = findPictureControl(now, *rule);
            if (automatic && automaticIsOn(*rule, automatic->value)) continue;
        }
        if (auto set = device->setPictureControl(control.kind, control.defaultValue);
            set.isError() && !failed)
            failed = set.releaseError();
    }
    // Reached after failures too, as other controls may have been set; the first error is returned
    // afterwards.
    changed();
    if (failed) return std::move(*failed);
    return {};
}

bool CameraSettings::mirrored() const {
    auto device = camera();
    if (!device) return false;
    // A remembered false counts as a choice: the device's default applies only when nothing is
    // remembered.
    return CameraMemory::recall(device->identity()).mirrored.value_or(device->mirroredByDefault());
}

void CameraSettings::setMirrored(bool mirrored) {
    auto device = camera();
    // Compares with the value in effect, default included, so asking for what already holds stores
    // nothing.
    if (!device || mirrored == this->mirrored()) return;
    CameraMemory::rememberMirrored(device->identity(), mirrored);
    changed();
}

std::vector<CameraSettings::Entry> CameraSettings::cameras() const {
    auto device = camera();
    const std::string inUse = device ? device->source() : std::string();
    std::vector<Entry> entries;
    for (const CameraListing& c : CameraWatch::shared().cameras())
        entries.push_back({c.source, c.description, c.cameraClass, c.problem, c.source == inUse});
    return entries;
}

void CameraSettings::cameraInUseChanged() {
    watchCamera(camera());
    changed();
}

void CameraSettings::camerasChanged() { changed(); }

void CameraSettings::watchCamera(const std::shared_ptr<CameraDevice>& device) {
    if (m_watched.lock() == device) return;
    if (auto old = m_watched.lock()) old->setSettingsObserver({});
    // Held weakly, so watching a camera does not keep it open.
    m_watched = device;
    if (!device || m_observers.empty()) return;
    // From the camera's own threads: heard on the main loop.
    device->setSettingsObserver(
        [] { RunLoop::main().post([] { CameraSettings::shared().changed(); }); });
}

void CameraSettings::changed() {
    // The flag stays set until the posted function runs, so three changes in one handler post one
    // report. Without observers nothing is posted.
    if (m_observers.empty() || m_changePosted) return;
    // One report for a burst of changes, after the change is done.
    m_changePosted = true;
    RunLoop::main().post([] {
        auto& self = CameraSettings::shared();
        // Cleared before the observers run, so a change one of them makes posts a new report and
        // is not lost.
        self.m_changePosted = false;
        // Iterates over a copy, since an observer may add or drop observations while it runs and
        // so alter m_observers. The check against the live list skips one dropped meanwhile; one
        // added meanwhile waits for the next report.
        const auto observers = self.m_observers;
        for (const Observer& o : observers)
            if (std::ranges::any_of(self.m_observers,
                                    [&](const Observer& still) { return still.id == o.id; }))
                o.changed();
    });
}

}  // namespace platform
