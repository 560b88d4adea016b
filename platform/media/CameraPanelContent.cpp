/*
 * Builds the rows of three panel sections from what the camera, the recording and the microphone
 * objects hold at the moment of the call. The sections carry builder functions instead of finished
 * rows, so running a builder again gives rows of the present state. A list's handler keeps a copy
 * of what the list was built from, turns the index it gets into an entry of that copy and writes
 * it through the shared settings objects or the picker. No handler rebuilds rows itself. The one
 * thing remembered between calls is the list of microphones, for a few seconds.
 */
#include "platform/media/CameraPanelContent.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CameraSettings.h"
#include "platform/media/MicrophoneLevel.h"
#include "platform/media/Microphones.h"
#include "platform/media/PictureControl.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/RecordingSettings.h"
#include "platform/media/SavedPhotoMirror.h"
#include "platform/media/UIImagePickerController.h"

namespace platform {

namespace {

// Row handlers outlive the call that builds them, so they hold the picker weakly: a row neither
// keeps it alive nor reaches it once it is gone. The picker must already be owned by a shared_ptr,
// else shared_from_this throws.
std::weak_ptr<UIImagePickerController> weakOf(UIImagePickerController& picker) {
    return std::static_pointer_cast<UIImagePickerController>(picker.shared_from_this());
}

// The id of a size's choice, apart from the translated title: 1280 by 720 gives "1280x720" in
// every language.
std::string sizeName(PixelSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// %g drops trailing zeros and keeps six significant digits: 30.0 gives "30", 7.5 gives "7.5" and
// 29.97003 gives "29.97".
std::string rateText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", fps);
    return text;
}

// The offer of `size` nearest to `like`: its rate if offered there, else the highest.
std::optional<CameraOffer> offerOfSize(const std::vector<CameraOffer>& offers, PixelSize size,
                                       const std::optional<CameraOffer>& like) {
    std::optional<CameraOffer> first;
    // The first match stands for the highest rate, which relies on the order of the offers. With a
    // size offered at 60 and then 30, a present rate of 30 passes over 60 and returns the second
    // offer; a present rate of 25 matches neither, so the loop ends and 60 is returned. Empty when
    // the size is not offered at all.
    for (const CameraOffer& o : offers) {
        if (o.size.width != size.width || o.size.height != size.height) continue;
        if (!first) first = o;
        if (like && o.framesPerSecond == like->framesPerSecond) return o;
    }
    return first;
}

// A row's handler has nobody to return an error to, so a refused offer ends as a line on stderr.
void choose(const CameraOffer& offer) {
    if (auto chosen = CameraSettings::shared().chooseOffer(offer); chosen.isError())
        std::fprintf(stderr, "snapora: camera: %s\n", chosen.error().message().c_str());
}

// Picks the row that suits the control's type, with one `set` behind all of them. The handlers
// must not refer to `control`: it lives in a list local to pictureItems, which is gone by the time
// a row is used. Hence the copies of the kind and of the menu.
PanelItem controlItem(const PictureControl& control) {
    const std::string name = "control:" + std::string(pictureControlKey(control.kind));
    const PictureControlKind kind = control.kind;
    auto set = [kind](std::int64_t value) {
        if (auto done = CameraSettings::shared().setControl(kind, value); done.isError())
            std::fprintf(stderr, "snapora: camera: %s\n", done.error().message().c_str());
    };
    PanelItem item;
    switch (control.type) {
        case PictureControlType::Boolean:
            item = PanelItem::toggleSwitch(name, control.name, control.value != 0,
                                           [set](bool on) { set(on ? 1 : 0); });
            break;
        case PictureControlType::Menu: {
            std::vector<PanelChoice> choices;
            // Stays -1 when the camera reports a value that none of its menu entries has.
            int chosen = -1;
            for (std::size_t i = 0; i < control.menu.size(); ++i) {
                choices.push_back(
                    {control.menu[i].name, std::to_string(control.menu[i].value), {}});
                if (control.menu[i].value == control.value) chosen = int(i);
            }
            // A menu's values need not be its positions: with entries valued 0, 2 and 3, picking
            // the second gives index 1 and sends 2.
            auto menu = control.menu;
            auto pick = [set, menu](int i) {
                if (i >= 0 && std::size_t(i) < menu.size()) set(menu[std::size_t(i)].value);
            };
            item = choices.size() <= 3
                       ? PanelItem::segments(name, control.name, std::move(choices), chosen, pick)
                       : PanelItem::list(name, control.name, std::move(choices), chosen, pick);
            break;
        }
        case PictureControlType::Integer:
            // A step of 0 or less is raised to 1, so the slider is never given a step it cannot
            // move by. The slider works in doubles and the camera in whole numbers; rounding sends
            // 128 for 127.6, where a plain cast would send 127.
            item = PanelItem::slider(
                name, control.name, double(control.minimum), double(control.maximum),
                double(std::max<std::int64_t>(1, control.step)), double(control.value),
                [set](double v) { set(std::int64_t(std::llround(v))); });
            break;
    }
    // The cast makes the argument match %lld whatever integer type the default value has.
    item.tooltip = formatText(_("%s of the camera (its default: %lld)"), control.name.c_str(),
                              static_cast<long long>(control.defaultValue));
    // Ruled by its automatic partner, or the camera's to say.
    item.enabled = !control.readOnly && !control.inactive;
    return item;
}

// A list of a limit's values (0: none), the one kept chosen; a choice is kept.
PanelItem limitList(std::string name, std::string title, const std::vector<long>& values, long kept,
                    const std::function<std::string(long)>& label, std::function<void(long)> keep) {
    std::vector<PanelChoice> choices;
    // A kept value that is not among those offered marks nothing: 120 kept, with 0, 60 and 300 to
    // choose from, leaves this at -1 and the kept value as it is.
    int chosen = -1;
    for (long v : values) {
        if (v == kept) chosen = int(choices.size());
        choices.push_back({v == 0 ? std::string(_("No limit")) : label(v), std::to_string(v), {}});
    }
    // The handler owns its copy of the values and hands on the value, not the index: index 2 of 0,
    // 60, 300 keeps 300.
    return PanelItem::list(std::move(name), std::move(title), std::move(choices), chosen,
                           [values, keep = std::move(keep)](int i) {
                               if (i >= 0 && std::size_t(i) < values.size())
                                   keep(values[std::size_t(i)]);
                           });
}

// The sources PipeWire has, asked for at most every few seconds of the loop's clock: asking
// means a round trip to PipeWire.
const ErrorOr<std::vector<MicrophoneInfo>>& microphones() {
    constexpr double kListSeconds = 3;
    // Static, so the reference returned stays valid after the call, though a later call may
    // replace what it refers to. A failure is kept just as a list is, so a PipeWire that does not
    // answer is asked no more often than one that does.
    static std::optional<ErrorOr<std::vector<MicrophoneInfo>>> listed;
    static double at = 0;
    const double now = RunLoop::main().now();
    // A list made at 10 s still serves at 12.9 s and is replaced at 13 s. A clock that reads less
    // than `at` also asks anew; otherwise the old list would stay until the clock had caught up.
    if (!listed || now - at >= kListSeconds || now < at) {
        listed.emplace(listMicrophones());
        at = now;
    }
    return *listed;
}

}  // namespace

// Appends after whatever sections the caller already has. Only the camera section needs the
// picker, and it yields no rows once the picker is gone; the other two read shared objects alone.
void CameraPanelContent::addSections(UIImagePickerController& picker,
                                     std::vector<PanelSection>& sections) {
    auto weak = weakOf(picker);
    sections.push_back({"camera", _("Camera"), [weak] {
                            auto p = weak.lock();
                            return p ? cameraItems(*p) : std::vector<PanelItem>{};
                        }});
    sections.push_back({"picture", _("Picture"), [] { return pictureItems(); }});
    sections.push_back({"video", _("Video"), [] { return videoItems(); }});
}

// Works with no camera open too: the cameras are still listed, while the offers are empty, so the
// size list has no choices and the rate row is left out.
std::vector<PanelItem> CameraPanelContent::cameraItems(UIImagePickerController& picker) {
    auto weak = weakOf(picker);
    auto& settings = CameraSettings::shared();
    std::vector<PanelItem> items;

    std::vector<PanelChoice> cameras;
    // Filled in step with `cameras`, which is moved into the row: the same index means the same
    // camera in both, and the handler looks the source up here.
    std::vector<std::string> sources;
    int inUse = -1;
    for (const CameraSettings::Entry& entry : settings.cameras()) {
        // Our own cameras' names (the test scene) are in the catalogue; a device's is as it is.
        std::string title = translate(entry.name);
        if (entry.cameraClass == CameraClass::Infrared)
            title = formatText(_("%s (infrared)"), title.c_str());
        if (entry.cameraClass == CameraClass::Virtual)
            title = formatText(_("%s (virtual)"), title.c_str());
        // Read before the push_back below, so the size is the index this camera is about to get.
        if (entry.inUse) inUse = int(cameras.size());
        // A camera that cannot be used is listed as well, with its reason beside it, and not left
        // out.
        cameras.push_back({title, entry.source, entry.problem});
        sources.push_back(entry.source);
    }
    items.push_back(
        PanelItem::list("camera", _("Camera"), std::move(cameras), inUse, [weak, sources](int i) {
            // The picker does the switching, so a choice made after it is gone does nothing.
            auto p = weak.lock();
            if (p && i >= 0 && std::size_t(i) < sources.size())
                p->switchToCamera(sources[std::size_t(i)]);
        }).withKey("C", _("The camera to use; C goes to the next one")));

    // Read once for the size and rate rows and copied into their handlers, so an index keeps
    // meaning the offer it stood for when the rows were built.
    const auto offers = settings.offers();
    const auto chosen = settings.chosenOffer();
    // A size comes once for each of its rates among the offers; here it is kept once, where it
    // first appears. 1920x1080 at 30, 1280x720 at 60 and 1280x720 at 30 give two sizes, the larger
    // first.
    std::vector<PixelSize> sizes;
    for (const CameraOffer& o : offers)
        if (std::none_of(sizes.begin(), sizes.end(), [&](PixelSize s) {
                return s.width == o.size.width && s.height == o.size.height;
            }))
            sizes.push_back(o.size);
    std::vector<PanelChoice> sizeChoices;
    int sizeChosen = -1;
    for (PixelSize s : sizes) {
        if (chosen && chosen->size.width == s.width && chosen->size.height == s.height)
            sizeChosen = int(sizeChoices.size());
        sizeChoices.push_back({formatText(_("%d x %d"), s.width, s.height), sizeName(s), {}});
    }
    items.push_back(
        PanelItem::list("size", _("Size"), std::move(sizeChoices), sizeChosen,
                        [offers, sizes, chosen](int i) {
                            if (i < 0 || std::size_t(i) >= sizes.size()) return;
                            // A size alone does not make an offer, so the rate in use when the row
                            // was built is carried over to the new size if that size has it.
                            if (auto o = offerOfSize(offers, sizes[std::size_t(i)], chosen))
                                choose(*o);
                        })
            .withTooltip(_("The size the camera sends; a photo is that times the square "
                           "root of two each way, a video that size")));

    // The rates of the size in use only. Stays empty without a chosen offer, and an offer with a
    // rate of 0 or less is left out; with nothing left there is no rate row.
    std::vector<CameraOffer> rates;
    for (const CameraOffer& o : offers)
        if (chosen && o.size.width == chosen->size.width && o.size.height == chosen->size.height &&
            o.framesPerSecond > 0)
            rates.push_back(o);
    std::vector<PanelChoice> rateChoices;
    int rateChosen = -1;
    for (const CameraOffer& o : rates) {
        if (chosen && o.framesPerSecond == chosen->framesPerSecond)
            rateChosen = int(rateChoices.size());
        rateChoices.push_back(
            {formatText(_("%g fps"), o.framesPerSecond), rateText(o.framesPerSecond), {}});
    }
    if (!rateChoices.empty())
        items.push_back(
            PanelItem::list("rate", _("Rate"), std::move(rateChoices), rateChosen, [rates](int i) {
                // Each entry is a whole offer of the present size, so choosing a rate leaves the
                // size alone.
                if (i >= 0 && std::size_t(i) < rates.size()) choose(rates[std::size_t(i)]);
            }).withTooltip(_("Frames a second the camera sends at that size")));

    items.push_back(
        PanelItem::toggleSwitch("mirror", _("Mirror"), picker.isPreviewMirrored(), [weak](bool on) {
            if (auto p = weak.lock()) p->setPreviewMirrored(on);
        }).withKey("M", _("Show the live picture as a mirror would, for this camera")));
    // Independent of the picker, unlike the row above, so its handler captures nothing.
    items.push_back(PanelItem::toggleSwitch("mirrorSaved", _("Mirror photos too"),
                                            SavedPhotoMirror::isOn(),
                                            [](bool on) { SavedPhotoMirror::setOn(on); })
                        .withTooltip(_("Save photos mirrored as the live picture shows them, in "
                                       "their pixels; else as the camera sees them")));
    return items;
}

std::vector<PanelItem> CameraPanelContent::pictureItems() {
    std::vector<PanelItem> items;
    const auto controls = CameraSettings::shared().controls();
    // Rows follow the order of the kinds, not of the camera's own list, so they keep their places
    // from one camera to another. A kind this camera lacks gets no row. `control` points into
    // `controls`, which has to live through the loop.
    for (PictureControlKind kind : pictureControlKinds())
        if (const PictureControl* control = findPictureControl(controls, kind))
            items.push_back(controlItem(*control));
    // True as well when no camera is open, as the controls are empty then. The note stands alone:
    // there would be nothing to reset.
    if (items.empty()) {
        items.push_back(PanelItem::note("noControls", _("This camera offers no picture controls")));
        return items;
    }
    // One control that fails does not stop the others from being reset; the error printed is the
    // first one met.
    items.push_back(PanelItem::button("resetControls", _("Reset"), [] {
                        if (auto done = CameraSettings::shared().resetControls(); done.isError())
                            std::fprintf(stderr, "snapora: camera: %s\n",
                                         done.error().message().c_str());
                    }).withTooltip(_("The camera's own picture settings again")));
    return items;
}

// While a recording runs, the format, quality, limit and microphone rows are disabled and the
// record button stays enabled, even if the source has gone, so that it can be stopped.
std::vector<PanelItem> CameraPanelContent::videoItems() {
    std::vector<PanelItem> items;
    auto& recording = RecordingSession::shared();
    // The handler toggles the session as it is when pressed, whatever the label said when the row
    // was built.
    items.push_back(PanelItem::button("record",
                                      recording.isRecording() ? _("Stop Recording") : _("Record"),
                                      [] { RecordingSession::shared().toggle(); })
                        .withKey("R", _("Record a video, or stop; photos can be taken meanwhile"))
                        .withDetail(recording.indicatorText())
                        .withEnabled(recording.isRecording() || recording.hasSource()));

    const RecordingSettings settings = RecordingSettings::load();
    // Changed while none records: a recording keeps the settings it began with.
    const bool idle = !recording.isRecording();
    // Loads, edits and saves in one go, so a handler changes its own field on top of what is
    // stored by then. Saving the `settings` read above instead would put back old values of fields
    // changed since the rows were built.
    auto change = [](auto edit) {
        RecordingSettings s = RecordingSettings::load();
        edit(s);
        s.save();
    };
    items.push_back(PanelItem::segments("videoFormat", _("Format"),
                                        {// TRANSLATORS: names of video formats.
                                         {_("WebM"), "webm", {}},
                                         {_("MP4"), "mp4", {}}},
                                        settings.container == VideoContainer::MP4 ? 1 : 0,
                                        [change](int i) {
                                            change([i](RecordingSettings& s) {
                                                // Index 1 is MP4, and any other index saves WebM,
                                                // just as any container but MP4 is shown as WebM
                                                // above.
                                                s.container = i == 1 ? VideoContainer::MP4
                                                                     : VideoContainer::WebM;
                                            });
                                        })
                        .withTooltip(_("WebM (VP8 and Opus) plays everywhere; MP4 (H.264) where an "
                                       "encoder is installed"))
                        .withEnabled(idle));
    // The quality's number serves as the index and the index is cast back to a quality, so these
    // choices must stay in the order of VideoQuality.
    items.push_back(PanelItem::segments("videoQuality", _("Quality"),
                                        {{_("Low"), "low", {}},
                                         // TRANSLATORS: short for "standard", on a narrow button.
                                         {_("Std"), "standard", {}},
                                         {_("High"), "high", {}}},
                                        int(settings.quality),
                                        [change](int i) {
                                            change([i](RecordingSettings& s) {
                                                // Keeps the cast within the three choices: -1
                                                // becomes 0 and 7 becomes 2.
                                                s.quality = VideoQuality(std::clamp(i, 0, 2));
                                            });
                                        })
                        .withTooltip(_("The encoder's bit rate: low, standard or high"))
                        .withEnabled(idle));

    // Kept in seconds and shown in minutes: 900 reads "15 min". The division drops any rest, so a
    // value added here should be whole minutes; 90 would read "1 min".
    items.push_back(limitList(
                        "lengthLimit", _("Length limit"), {0, 60, 300, 900, 1800, 3600},
                        settings.maxSeconds,
                        [](long seconds) { return formatText(_("%ld min"), seconds / 60); },
                        [change](long seconds) {
                            // The edit runs before `change` returns, so its reference to `seconds`
                            // is still valid.
                            change([&](RecordingSettings& s) { s.maxSeconds = seconds; });
                        })
                        .withTooltip(_("A recording stops by itself at this length"))
                        .withEnabled(idle));
    items.push_back(
        limitList(
            "sizeLimit", _("Size limit"), {0, 100, 500, 1000, 4000}, settings.maxMegabytes,
            [](long megabytes) {
                // A gigabyte counts as 1000 megabytes: 500 reads "500 MB" and 4000 reads "4 GB".
                // As with minutes, the rest is dropped, so 1500 would read "1 GB".
                return megabytes >= 1000 ? formatText(_("%ld GB"), megabytes / 1000)
                                         : formatText(_("%ld MB"), megabytes);
            },
            [change](long megabytes) {
                change([&](RecordingSettings& s) { s.maxMegabytes = megabytes; });
            })
            .withTooltip(_("A recording stops by itself when its file reaches this size"))
            .withEnabled(idle));

    // The microphones PipeWire has, and none.
    const auto& listed = microphones();
    const MicrophoneChoice current = MicrophoneChoice::current();
    std::string why;
    const auto resolved = resolveMicrophone(current, listed, &why);
    // `mics` and `picks` run in step: "No sound" is entry 0 of both, and the microphones start at
    // 1.
    std::vector<PanelChoice> mics{{_("No sound"), "none", {}}};
    std::vector<MicrophoneChoice> picks{{MicrophoneChoice::Kind::Off, {}}};
    // Sound switched off marks entry 0 at once. Any other choice waits for the loop to find the
    // microphone it resolves to, and marks nothing if there is none.
    int micChosen = current.kind == MicrophoneChoice::Kind::Off ? 0 : -1;
    if (!listed.isError())
        for (const MicrophoneInfo& m : listed.value()) {
            // The test for a negative index keeps the first match, and keeps entry 0 marked when
            // sound is off.
            if (resolved && resolved->name == m.name && micChosen < 0) micChosen = int(mics.size());
            mics.push_back(
                {m.isDefault ? formatText(_("%s (default)"), m.description.c_str()) : m.description,
                 m.name,
                 {}});
            // Even the entry labelled as the default is stored by name, so picking it asks for
            // that microphone and not for whichever is the default later.
            picks.push_back({MicrophoneChoice::Kind::Named, m.name});
        }
    // If the microphones could not be listed, the row remains with "No sound" alone and gives the
    // reason as its detail.
    items.push_back(PanelItem::list("microphone", _("Microphone"), std::move(mics), micChosen,
                                    [picks](int i) {
                                        if (i >= 0 && std::size_t(i) < picks.size())
                                            MicrophoneChoice::setCurrent(picks[std::size_t(i)]);
                                    })
                        .withTooltip(_("Where a recording's sound comes from"))
                        .withDetail(listed.isError() ? formatText(_("No microphones: %s"),
                                                                  listed.error().message().c_str())
                                                     : std::string())
                        .withEnabled(idle));
    // One reading, taken as the row is built; 0 when the choice resolves to no microphone.
    items.push_back(
        PanelItem::meter("microphoneLevel", _("Level"),
                         resolved ? MicrophoneLevel::shared().levelOf(resolved->name) : 0)
            .withTooltip(_("How loud the microphone is now")));
    return items;
}

}  // namespace platform
