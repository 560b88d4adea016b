/*
 * Keeps the copied image in the app and passes it on to the desktop's clipboard tool. setImage()
 * stores the image, picks a command and calls handToDesktop(), where a worker thread encodes the
 * PNG and runs the tool. The outcome comes back through the run loop's background work and ends in
 * a notice or in tellUser(). A mutex and a generation number, shared by all pasteboards of the
 * process, keep overlapping hand-overs in order.
 */
#include "platform/services/UIPasteboard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/core/Localization.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/services/Process.h"
#include "platform/ui/NoticeView.h"
#include "platform/ui/UIAlertView.h"

namespace {

// A variable set to an empty string counts as unset.
bool hasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Hand-overs run one at a time, and one that a newer image has overtaken is skipped, so the
// desktop ends up with the last image set.
std::mutex& handOverMutex() {
    static std::mutex m;
    return m;
}

// The number of the newest hand-over. A worker whose own number is lower has been overtaken.
std::atomic<long>& latestHandOver() {
    static std::atomic<long> generation{0};
    return generation;
}

}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    static const auto pasteboard = create();
    return pasteboard;
}

// The constructor is protected, which rules out make_shared. handToDesktop() calls
// shared_from_this(), so a pasteboard must be owned by a shared_ptr.
std::shared_ptr<UIPasteboard> UIPasteboard::create() {
    return std::shared_ptr<UIPasteboard>(new UIPasteboard());
}

const ClassInfo& UIPasteboard::classInfo() {
    static const ClassInfo info = ClassBuilder<UIPasteboard, Object>("UIPasteboard")
                                      .selector("setImage:", &UIPasteboard::setImage)
                                      .build();
    return info;
}

void UIPasteboard::reset() {
    m_image.reset();
    m_changeCount = 0;
    m_desktopEnabled = true;
    m_commandOverride.reset();
    m_lastDesktopError.clear();
}

// An override wins even when it is empty, which setImage() treats as no tool. Wayland is asked
// first because a Wayland session often sets DISPLAY too; without wl-copy, such a session still
// falls through to xclip.
std::optional<std::vector<std::string>> UIPasteboard::desktopClipboardCommand() const {
    if (m_commandOverride) return m_commandOverride;
    if (hasEnvironment("WAYLAND_DISPLAY"))
        if (auto tool = platform::findExecutable("wl-copy"))
            return std::vector<std::string>{*tool, "--type", "image/png"};
    if (hasEnvironment("DISPLAY"))
        if (auto tool = platform::findExecutable("xclip"))
            return std::vector<std::string>{*tool, "-selection", "clipboard",
                                            "-t",  "image/png",  "-i"};
    return std::nullopt;
}

void UIPasteboard::setImage(std::shared_ptr<UIImage> image) {
    m_image = std::move(image);
    // Counted before the early return, so clearing the pasteboard is a change as well.
    ++m_changeCount;
    if (!m_image || !m_image->CGImage()) return;
    if (!m_desktopEnabled) {
        NoticeView::post(_(kCopiedNotice));
        return;
    }
    auto command = desktopClipboardCommand();
    if (!command || command->empty()) {
        // The copy stays in the app, but other applications cannot paste it: say so.
        tellUser(platform::formatText(_("Snapora keeps the photo, but other applications cannot "
                                        "paste it: the desktop's clipboard needs %s."),
                                      kClipboardTools));
        return;
    }
    handToDesktop(m_image, std::move(*command));
}

void UIPasteboard::tellUser(const std::string& message) {
    m_lastDesktopError = message;
    std::fprintf(stderr, "snapora: clipboard: %s\n", message.c_str());
    // Only an alert with this title is replaced; one about something else stays.
    if (auto shown = UIAlertView::visibleAlert(); shown && shown->title() == _(kNotCopiedTitle))
        shown->dismiss();  // one at a time: the newest reason
    UIAlertView::create(_(kNotCopiedTitle), message)->show();
}

void UIPasteboard::handToDesktop(const std::shared_ptr<UIImage>& image,
                                 std::vector<std::string> command) {
    RunLoop& loop = RunLoop::main();
    // Taken on the calling thread, so the numbers follow the order of the calls and not the order
    // in which the workers get to run.
    const long generation = ++latestHandOver();
    // Weak, so a slow tool does not keep the pasteboard alive.
    std::weak_ptr<UIPasteboard> weak = std::static_pointer_cast<UIPasteboard>(shared_from_this());
    CGImageRef picture = image->CGImage();
    const UIImageOrientation orientation = image->imageOrientation();
    std::thread([work = loop.startBackgroundWork(), weak, picture, orientation, generation,
                 command = std::move(command)]() mutable {
        std::string error;
        // The desktop gets the picture as it displays.
        auto png = platform::encodePNG(platform::uprightImage(picture, orientation));
        if (png.isError()) {
            error = png.error().message();
        } else {
            std::lock_guard lock(handOverMutex());
            // Checked under the lock, which is held until the tool ends. If images 1 and 2 are set
            // quickly and worker 2 runs first, worker 1 then finds 2 as the latest and leaves the
            // clipboard alone. Encoding happens before the lock, so several images can be encoded
            // at once.
            if (generation == latestHandOver().load()) {
                auto run = platform::runProcess(command, png.value());
                if (run.isError())
                    error = run.error().message();
                else if (run.value().exitStatus != 0)
                    error = command[0] + " ended with status " +
                            std::to_string(run.value().exitStatus);
            }
        }
        // The worker does not touch the pasteboard itself; its members change only in this
        // reported step.
        work.report([weak, error] {
            auto self = weak.lock();
            if (!self) return;
            if (error.empty()) {
                self->m_lastDesktopError.clear();
                NoticeView::post(_(kCopiedNotice));
            } else
                self->tellUser("the photo could not be handed to the desktop (" + error + ").");
        });
    }).detach();
}
