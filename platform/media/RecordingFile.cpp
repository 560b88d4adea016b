/*
 * Keeps a recording in progress in a locked temporary file of the album folder and turns it into
 * an album entry, either when it ends or in a later recovery. The object made by create owns the
 * descriptor until finish, discard or the destructor closes it; an m_fd of -1 marks a file already
 * dealt with. recoverRecording handles leftovers: it remuxes one into a second locked temporary
 * file through a GStreamer pipeline, stores that, and falls back to storing the leftover itself.
 */
#include "platform/media/RecordingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/core/Localization.h"
#include "platform/media/GStreamer.h"
#include "platform/media/PhotoAlbum.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Remuxing reads and writes at disk speed; a file that takes longer than this at 20 MB a
// second more is stuck.
constexpr double kRemuxBaseSeconds = 10;
// Sets the size-dependent part of the time limit: a 200 MB file gets 10 + 200e6 / 20e6 = 20
// seconds.
constexpr double kRemuxBytesPerSecond = 20e6;

const char* demuxerOf(VideoContainer container) {
    return container == VideoContainer::MP4 ? "qtdemux" : "matroskademux";
}
const char* muxerOf(VideoContainer container) {
    return container == VideoContainer::MP4 ? "mp4mux" : "webmmux";
}

// Picks the container from the extension, ignoring case: "IMG_0000.WEBM" gives ".WEBM", then
// "webm". A name without an extension looks up the empty string; the check for empty is needed
// because substr(1) on an empty string throws.
std::optional<VideoContainer> containerOfName(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    std::string lowered;
    for (char c : extension.substr(extension.empty() ? 0 : 1))
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return RecordingSettings::containerNamed(lowered);
}

// Opens a new temporary file for `target` in its folder, locked.
ErrorOr<std::pair<std::string, int>> createLocked(const std::string& target) {
    // O_EXCL makes open fail with EEXIST when the name is taken, so an existing file is never
    // reused. Only that failure is worth another name; any other errno ends the loop at once. The
    // caller owns the returned descriptor, and closing it also gives up the lock.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string path = temporaryPathFor(target);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return std::pair{path, fd};
        }
        if (errno != EEXIST) return Error::fromErrno(errno, target);
    }
    return Error::fromErrno(EEXIST, target);
}

// Links each stream the demuxer finds through a queue to a new pad of the muxer.
void linkToMuxer(GstElement* demuxer, GstPad* pad, gpointer muxerPointer) {
    // Runs for each "pad-added" signal, as the demuxer learns its streams only once it reads the
    // file. The muxer arrives as a plain pointer, so remuxRecording must hold its reference while
    // the pipeline runs.
    auto* muxer = static_cast<GstElement*>(muxerPointer);
    GstRef<GstObject> parent(gst_element_get_parent(demuxer));
    auto* bin = GST_BIN(parent.get());
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (!queue) return;
    gst_bin_add(bin, queue);
    // The pipeline is already changing state when pads appear; an element added now stays in NULL
    // and passes no data unless it is brought to its parent's state.
    gst_element_sync_state_with_parent(queue);
    GstRef<GstPad> queueSink(gst_element_get_static_pad(queue, "sink"));
    GstRef<GstPad> queueSource(gst_element_get_static_pad(queue, "src"));
    GstMiniRef<GstCaps> caps(gst_pad_query_caps(pad, nullptr));
    // The stream's own caps narrow the choice, so that a video stream gets a video pad of the
    // muxer and an audio stream an audio pad.
    GstRef<GstPad> muxerPad(gst_element_get_compatible_pad(muxer, queueSource.get(), caps.get()));
    if (!muxerPad) return;  // a stream the container cannot hold is left out
    if (gst_pad_link(pad, queueSink.get()) == GST_PAD_LINK_OK)
        gst_pad_link(queueSource.get(), muxerPad.get());
}

}  // namespace

ErrorOr<std::unique_ptr<RecordingFile>> RecordingFile::create(const PhotoAlbum& album,
                                                              VideoContainer container) {
    // The folder must exist first, since the temporary file is opened inside it.
    TRY(createDirectories(album.directory()));
    // The number is only a hint for the recovery: the finished file takes the next free one.
    const std::string target = (fs::path(album.directory()) /
                                PhotoAlbum::mediaName(0, RecordingSettings::extensionOf(container)))
                                   .string();
    auto [path, fd] = TRY(createLocked(target));
    return std::unique_ptr<RecordingFile>(
        new RecordingFile(album.directory(), std::move(path), fd, container));
}

RecordingFile::RecordingFile(std::string directory, std::string path, int fd,
                             VideoContainer container)
    : m_directory(std::move(directory)),
      m_path(std::move(path)),
      m_fd(fd),
      m_container(container) {}

RecordingFile::~RecordingFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void RecordingFile::sync() const {
    if (m_fd >= 0) ::fdatasync(m_fd);
}

std::int64_t RecordingFile::size() const {
    // Asks the open descriptor rather than the path. The result is also 0 once the file was
    // finished or discarded, and when fstat fails.
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return st.st_size;
}

std::int64_t RecordingFile::freeSpace() const {
    struct statvfs fsStats {};
    // A failed query reads as unlimited space, so it cannot be taken for a full disk. f_bavail
    // counts the blocks open to unprivileged users, in units of f_frsize.
    if (::statvfs(m_directory.c_str(), &fsStats) != 0) return INT64_MAX;
    return static_cast<std::int64_t>(fsStats.f_bavail) *
           static_cast<std::int64_t>(fsStats.f_frsize);
}

ErrorOr<std::string> RecordingFile::finish() {
    if (m_fd < 0) return Error(ErrorCode::Invalid, _("the recording was already finished"), m_path);
    auto stored = PhotoAlbum(m_directory)
                      .storeRecording(m_path, m_fd, RecordingSettings::extensionOf(m_container));
    // The descriptor is given up only after the file was stored. On an error m_fd stays valid, so
    // finish can be called again or discard can still remove the file.
    if (!stored.isError()) {
        ::close(m_fd);
        m_fd = -1;
    }
    return stored;
}

void RecordingFile::discard() {
    // Does nothing after a successful finish, when m_path may no longer name this recording.
    if (m_fd < 0) return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

ErrorOr<void> remuxRecording(const std::string& from, const std::string& to,
                             VideoContainer container) {
    std::error_code ec;
    const auto bytes = fs::file_size(from, ec);
    if (ec) return Error::fromErrno(ec.value(), from);
    // The file names go in as properties, never through the description's parser.
    auto made =
        parsePipeline(std::string("filesrc name=source ! ") + demuxerOf(container) +
                      " name=demuxer " + muxerOf(container) + " name=muxer ! filesink name=sink");
    if (made.isError()) return made.releaseError();
    GstElement* pipeline = made.value().get();
    auto source = childNamed(pipeline, "source");
    auto sink = childNamed(pipeline, "sink");
    auto demuxer = childNamed(pipeline, "demuxer");
    auto muxer = childNamed(pipeline, "muxer");
    g_object_set(source.get(), "location", from.c_str(), nullptr);
    g_object_set(sink.get(), "location", to.c_str(), nullptr);
    // Must be connected before the pipeline starts, or the first pads could appear with nobody to
    // link them.
    g_signal_connect(demuxer.get(), "pad-added", G_CALLBACK(linkToMuxer), muxer.get());
    ErrorOr<void> result;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        result = Error(ErrorCode::Corrupt, _("it cannot be read"), from);
    else
        result = waitForEnd(pipeline, kRemuxBaseSeconds + double(bytes) / kRemuxBytesPerSecond);
    // Stops the elements and lets filesink close its file before the size is checked. It is needed
    // after a failure too, as a pipeline must be in NULL before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (result.isError()) return Error(ErrorCode::Corrupt, result.error().detail(), from);
    // Reaching the end is not enough: a run that linked no stream may leave an empty file.
    // file_size does not return 0 on an error, so ec is tested as well.
    if (fs::file_size(to, ec) == 0 || ec)
        return Error(ErrorCode::Corrupt, _("no stream could be read"), from);
    return {};
}

std::optional<std::string> recoverRecording(const PhotoAlbum& album, const TemporaryFile& file,
                                            bool* drop) {
    // The container comes from the name the file was meant to get, not from its contents. An
    // unknown extension or an empty file sets drop; a later failure to store leaves drop
    // untouched.
    const auto container = containerOfName(file.target);
    if (!container || file.size <= 0) {
        if (drop) *drop = true;
        return std::nullopt;
    }
    const char* extension = RecordingSettings::extensionOf(*container);
    const std::string target = (fs::path(album.directory()) / file.target).string();
    // The remux goes to a file of its own, so the leftover stays unchanged for the fallback below.
    // If remuxing or storing fails, this copy is closed and unlinked.
    if (auto whole = createLocked(target); !whole.isError()) {
        auto [path, fd] = whole.releaseValue();
        if (!remuxRecording(file.path, path, *container).isError()) {
            auto stored = album.storeRecording(path, fd, extension);
            ::close(fd);
            if (!stored.isError()) {
                std::fprintf(stderr, "snapora: album: recovered an unfinished recording as %s\n",
                             stored.value().c_str());
                return stored.releaseValue();
            }
        } else {
            ::close(fd);
        }
        ::unlink(path.c_str());
    }
    // As it is: it plays up to where it stopped, though players may not know its length.
    auto stored = album.storeRecording(file.path, file.fd, extension);
    if (stored.isError()) return std::nullopt;
    std::fprintf(stderr, "snapora: album: recovered an unfinished recording as %s\n",
                 stored.value().c_str());
    return stored.releaseValue();
}

}  // namespace platform
