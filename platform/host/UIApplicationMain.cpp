#include "platform/host/UIApplicationMain.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/Resources.h"
#include "platform/core/RunLoop.h"
#include "platform/host/DesktopHost.h"
#include "platform/host/DesktopPanel.h"
#include "platform/host/DesktopWindow.h"
#include "platform/host/HeadlessLoop.h"
#include "platform/host/HostOptions.h"
#include "platform/host/HostSession.h"
#include "platform/host/RecordingOptions.h"
#include "platform/host/Script.h"
#include "platform/host/WindowMemory.h"
#include "platform/media/CameraFactory.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/RecordingSession.h"
#include "platform/media/TickSound.h"
#include "platform/media/UnsavedPhotos.h"
#include "platform/media/VideoPlayer.h"
#include "platform/services/MailService.h"
#include "platform/services/UIPasteboard.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Forward.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/layout/Layout.h"

namespace {

namespace fs = std::filesystem;

// The shift makes this 4 × 1,048,576 = 4,194,304 bytes, the limit handed to readFile.
constexpr std::size_t kMaxScriptBytes = 4 << 20;

// A variable that is set but empty counts as missing. This only tells whether opening a window is
// worth trying; the attempt can still fail, and the caller handles that separately.
bool hasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

std::string demoScriptPath() { return platform::resourcesDirectory() + "/scripts/demo.txt"; }

// A new folder under $TMPDIR (or /tmp) for the demo's album and preferences.
platform::ErrorOr<std::string> demoFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/snapora-demo-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return platform::Error(platform::formatText(_("cannot make a folder for the demo: %s: %s"),
                                                    pattern.c_str(), std::strerror(errno)));
    return pattern;
}

// The path stays with the script so that errors found while it runs can name the file.
struct LoadedScript {
    std::string name;
    platform::Script script;
};

// Reads and parses a script; a file that cannot be read or a bad line is bad usage.
std::optional<LoadedScript> loadScript(const std::string& path) {
    auto bytes = platform::readFile(path, kMaxScriptBytes);
    if (bytes.isError()) {
        std::fprintf(stderr, "snapora: %s: %s\n", path.c_str(), bytes.error().message().c_str());
        return std::nullopt;
    }
    const auto& b = bytes.value();
    auto script =
        platform::parseScript(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (script.isError()) {
        std::fprintf(stderr, "snapora: %s: %s\n", path.c_str(), script.error().message().c_str());
        return std::nullopt;
    }
    return LoadedScript{path, script.releaseValue()};
}

// Photos an earlier run could not save come into the album now that it may take them; the
// viewfinder says so when it shows.
void bringInUnsavedPhotos() {
    const auto brought = platform::UnsavedPhotos::bringIn(platform::UnsavedPhotos::defaultFolder(),
                                                          platform::PhotoAlbum::current());
    if (brought.empty()) return;
    platform::MediaConfiguration::postNotice(
        brought.size() == 1
            ? std::string(_("A photo not saved last time is now in the album"))
            : platform::formatText(
                  P_("%zu photo not saved last time is now in the album",
                     "%zu photos not saved last time are now in the album", brought.size()),
                  brought.size()));
}

// Services the command line configures. Returns false (after saying why) when one cannot be
// set up.
bool configureServices(const platform::HostOptions& options, bool headless, bool demo) {
    if (options.preferences) NSUserDefaults::setStandardPath(*options.preferences);
    if (options.album) platform::MediaConfiguration::setAlbumDirectory(*options.album);
    platform::PhotoAlbum::setReportsSaves(headless);
    // Photos whose save a crash interrupted come back before anything lists or adds to the album.
    platform::PhotoAlbum::current().recoverLeftovers();
    // The demo's album is a passing one: the user's photos do not go there.
    if (!demo) bringInUnsavedPhotos();
    if (options.camera) {
        auto camera = platform::openCamera(*options.camera);
        if (camera.isError()) {
            // The camera's own error names its source and device already.
            std::fprintf(stderr, "snapora: camera: %s\n", camera.error().message().c_str());
            return false;
        }
        platform::MediaConfiguration::setCamera(camera.releaseValue());
        // Remembered where the kind of camera is (CameraKind.h).
        platform::MediaConfiguration::rememberCameraChoice(*options.camera);
    }
    auto& mail = platform::MailService::shared();
    if (options.outbox) mail.setOutboxFolder(*options.outbox);
    mail.setMailDisabled(options.noMail);
    // A headless run records the URLs it would open and keeps the desktop clipboard alone.
    platform::URLOpener::shared().setMode(headless ? platform::URLOpener::Mode::Record
                                                   : platform::URLOpener::Mode::Launch);
    platform::URLOpener::shared().install();
    platform::TickSound::shared().setMode(headless ? platform::TickSound::Mode::Count
                                                   : platform::TickSound::Mode::Play);
    UIPasteboard::generalPasteboard()->setDesktopClipboardEnabled(!headless);
    if (const char* layouts = std::getenv("SNAPORA_LAYOUTS_DIR"); layouts && *layouts)
        platform::Layout::setDirectory(layouts);
    return true;
}

// --list-cameras: one camera a line, "SOURCE  DESCRIPTION  WIDTHxHEIGHT" or "... unusable: WHY"
// (real cameras first, then infrared and virtual ones, marked so in a fourth column, then the
// test scene), what could not be looked at on stderr.
int listCameras() {
    std::vector<std::string> notes;
    for (const auto& camera : platform::listCameras(&notes)) {
        std::string line = camera.source + "\t" + camera.description + "\t";
        if (camera.problem.empty())
            line +=
                std::to_string(camera.largest.width) + "x" + std::to_string(camera.largest.height);
        else
            line += "unusable: " + camera.problem;
        if (camera.cameraClass == platform::CameraClass::Infrared) line += "\tinfrared";
        if (camera.cameraClass == platform::CameraClass::Virtual) line += "\tvirtual";
        std::printf("%s\n", line.c_str());
    }
    for (const auto& note : notes) std::fprintf(stderr, "snapora: %s\n", note.c_str());
    return 0;
}

}  // namespace

int UIApplicationMain(int argc, char** argv) {
    platform::configureProcessMemory();
    // Everything after this speaks the person's language, the option errors and --help too.
    platform::setUpLocalization();
    auto parsed = platform::parseHostOptions(argc, argv);
    if (parsed.isError()) {
        std::fprintf(stderr, "snapora: %s (%s)\n", parsed.error().message().c_str(),
                     platform::hostUsage());
        return 2;
    }
    platform::HostOptions options = parsed.releaseValue();
    if (options.help) {
        std::fputs(platform::hostHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\nresources: %s\n", platform::hostVersion().c_str(),
                    platform::resourcesDirectory().c_str());
        return 0;
    }
    if (options.listCameras) return listCameras();
    if (options.listMicrophones) return platform::listMicrophonesCommand();
    platform::applyRecordingOptions(options);
    if (auto resources = platform::checkResources(platform::resourcesDirectory());
        resources.isError() && !std::getenv("SNAPORA_LAYOUTS_DIR")) {
        std::fprintf(stderr, "snapora: %s\n", resources.error().message().c_str());
        return 1;
    }
    if (platform::homeDirectory().empty()) {
        // Nothing of ours may land in a place others can write: no home, no start.
        std::fprintf(stderr, "snapora: %s\n",
                     platform::formatText(_("no home folder: HOME is not set and the account (uid "
                                            "%u) has none in the passwd database; set HOME to a "
                                            "folder of yours"),
                                          static_cast<unsigned>(::geteuid()))
                         .c_str());
        return 1;
    }

    std::optional<LoadedScript> script;
    std::string demoAlbum;  // where the demo of a run without a display saves its photos
    if (options.script) {
        script = loadScript(*options.script);
        if (!script) return 2;
    }

    // The window, unless the run is headless or there is nowhere to show it. A display that
    // cannot give a window ends the start with its reason: the person asked for a window.
    bool headless = options.headless;
    std::unique_ptr<platform::DesktopWindow> window;
    if (!headless && hasDisplay()) {
        // The window opens as it was left: its size, and the panel folded or not.
        if (options.preferences) NSUserDefaults::setStandardPath(*options.preferences);
        using Panel = platform::DesktopPanel;
        const double open =
            platform::WindowMemory::panelFolded() ? Panel::kFoldedWidth : Panel::kOpenWidth;
        std::optional<platform::RememberedSize> size;
        if (auto kept = platform::WindowMemory::size())
            size = platform::RememberedSize{kept->width, kept->height};
        auto opened = platform::DesktopWindow::open(options.scale, "Snapora",
                                                    {open, Panel::kFoldedWidth}, size);
        if (opened.isError()) {
            std::fprintf(stderr, "snapora: %s\n", opened.error().message().c_str());
            return 1;
        }
        window = opened.releaseValue();
    } else if (!headless) {
        headless = true;
        if (!script) {
            std::fprintf(stderr, "snapora: %s\n",
                         _("no display; running headless with the demo script"));
            script = loadScript(demoScriptPath());
            if (!script) return 1;
            // The demo's photos and settings are its own, not the user's.
            if (!options.album || !options.preferences) {
                auto folder = demoFolder();
                if (folder.isError()) {
                    std::fprintf(stderr, "snapora: %s\n", folder.error().message().c_str());
                    return 1;
                }
                demoAlbum = options.album.value_or(folder.value() + "/album");
                if (!options.album) options.album = demoAlbum;
                if (!options.preferences)
                    options.preferences = folder.value() + "/preferences.json";
            }
        } else {
            std::fprintf(stderr, "snapora: %s\n", _("no display; running the script headless"));
        }
    }

    RunLoop& loop = RunLoop::main();
    if (headless)
        loop.setClock(std::make_shared<ManualClock>());
    else
        loop.setClock(std::make_shared<SystemClock>());

    if (!configureServices(options, headless, !demoAlbum.empty())) return 1;
    // A headless run's videos play without sound, on the same clock.
    platform::VideoPlayer::setSoundOutput(headless ? platform::SoundOutput::None
                                                   : platform::SoundOutput::Speakers);
    platform::registerUIClasses();

    // Headless pictures are at 2 pixels a point unless told, a fractional scale rounded up; a
    // window's follow the pixels it has.
    const int scale =
        window ? window->snapshotScale() : (options.scale > 0 ? int(std::ceil(options.scale)) : 2);
    // Thumbnails are made for the pixels the screen really has.
    platform::MediaConfiguration::setDisplayScale(scale);
    platform::HostSession session(
        scale, headless ? platform::HostClock::Manual : platform::HostClock::Real);
    auto application = UIApplication::sharedApplication();

    auto layout = platform::Layout::load("MainWindow");
    if (layout.isError()) {
        std::fprintf(stderr, "snapora: %s\n", layout.error().message().c_str());
        return 1;
    }
    Id delegateObject = layout.value().applicationDelegate();
    if (!delegateObject) delegateObject = application->delegate();
    auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(delegateObject);
    if (!delegate) {
        std::fprintf(stderr, "snapora: %s: no application delegate\n",
                     platform::Layout::pathFor("MainWindow").c_str());
        return 1;
    }
    delegate->applicationDidFinishLaunching(application);
    session.settle();

    int status = 0;
    if (headless) {
        platform::ScriptRunner runner(script ? std::move(script->script) : platform::Script{},
                                      session);
        status = platform::runScriptHeadless(runner);
        if (!runner.error().empty())
            std::fprintf(stderr, "snapora: %s: %s\n", script ? script->name.c_str() : "script",
                         runner.error().c_str());
        // As the window does at quit: what a service has under way (a photo being saved) ends
        // first.
        loop.drainBackgroundWork();
        loop.runDue();
    } else {
        status = platform::runDesktop(
            *window, session, script ? std::optional(std::move(script->script)) : std::nullopt,
            script ? script->name : std::string());
    }

    // A photo the album could not take, its alert still up, is kept rather than dropped.
    platform::UnsavedPhotos::shared().keep(
        demoAlbum.empty() ? platform::UnsavedPhotos::defaultFolder()
                          : fs::path(demoAlbum).parent_path().string() + "/unsaved");
    delegate->applicationWillTerminate(application);
    // A recording is finished whole before the camera it records goes.
    platform::RecordingSession::shared().finishAll();
    platform::MediaConfiguration::stopCamera();
    if (!NSUserDefaults::standardUserDefaults()->synchronize())
        std::fprintf(stderr, "snapora: %s\n", _("the preferences could not be saved"));
    window.reset();
    if (!demoAlbum.empty())
        std::fprintf(
            stderr, "snapora: %s\n",
            platform::formatText(_("the demo's photos are in %s"), demoAlbum.c_str()).c_str());
    // What the run made goes with it, so that another run in the same process starts clean.
    application->reset();
    platform::AnimationLog::shared().clear();
    loop.reset();
    return status;
}
