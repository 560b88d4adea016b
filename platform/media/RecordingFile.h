#pragma once

// A video being recorded into the album, written as the album writes photos: into a hidden
// temporary file of its folder (".IMG_NNNN.webm.<16 hex digits>.tmp"), locked while it is
// written so a recovery leaves it alone, and given the next IMG_NNNN name when it is finished.
// A recording cut short by a crash stays as that temporary file, playable up to where it
// stopped; the album's recovery (recoverRecording) brings it in at the next start, remuxed so
// that its length and index are written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/FileSystem.h"
#include "platform/media/RecordingSettings.h"

namespace platform {

class PhotoAlbum;

class RecordingFile {
public:
    // Creates the album folder when missing and an empty temporary file in it.
    static ErrorOr<std::unique_ptr<RecordingFile>> create(const PhotoAlbum& album,
                                                          VideoContainer container);
    // An unfinished file stays where it is, for the next start's recovery.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // The temporary file the muxer writes.
    const std::string& path() const { return m_path; }
    VideoContainer container() const { return m_container; }
    // Flushes what was written to the disk, so a power cut keeps it. Any thread.
    void sync() const;
    // Bytes written so far. Any thread.
    std::int64_t size() const;
    // Bytes the album's file system has left for us.
    std::int64_t freeSpace() const;

    // Gives the finished recording its album name and returns that path.
    ErrorOr<std::string> finish();
    // Removes it (a recording with nothing in it).
    void discard();

private:
    RecordingFile(std::string directory, std::string path, int fd, VideoContainer container);

    std::string m_directory;
    std::string m_path;
    int m_fd = -1;
    VideoContainer m_container;
};

// Writes the streams of a recording again, unchanged, into a new file of the same container,
// which gets the length and index a cut-short file lacks. Blocking.
ErrorOr<void> remuxRecording(const std::string& from, const std::string& to,
                             VideoContainer container);

// For the album's recovery: brings a recording's leftover temporary file into the album,
// remuxed where that works, else as it is (it plays up to where it stopped). The path it has
// now; nothing when it was left for a later try. An empty file is dropped (returns nothing,
// and sets `drop`).
std::optional<std::string> recoverRecording(const PhotoAlbum& album, const TemporaryFile& file,
                                            bool* drop = nullptr);

}  // namespace platform
