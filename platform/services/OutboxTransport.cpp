/*
 * Stores a message's text as a new private file, making the folder first if needed. Names join a
 * UTC time, a counter and a random number, and a clash leads to another try.
 */
#include "platform/services/OutboxTransport.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <random>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"

namespace platform {

std::string OutboxTransport::defaultFolder() { return dataHome() + "/snapora/outbox"; }

ErrorOr<std::string> OutboxTransport::deliver(const MailMessage&, const std::string& text) {
    // Mail and the photos in it are the owner's alone.
    TRY(createDirectories(m_folder, FileAccess::Private));
    // Shared by all instances and threads of the process, so messages stored within the same
    // second normally differ here before the random part counts.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int attempt = 0; attempt < 20; ++attempt) {
        char name[96];
        // The name takes 33 characters: a 15-character stamp, then for example
        // "-0007-1a2b3c4d.eml".
        std::snprintf(name, sizeof name, "%s-%04u-%08x.eml", stamp, counter++ % 10000,
                      static_cast<unsigned>(random()));
        const std::string path = m_folder + "/" + name;
        auto written = writeFileAtomically(path, text, ReplaceExisting::No, FileAccess::Private);
        if (!written.isError()) return path;
        // Only a name already in use is worth another try; a full disk or a denied write would
        // fail again, so it is returned at once.
        if (!written.error().isSystem(EEXIST)) return written.releaseError();
    }
    return Error(ErrorCode::Failed, _("no free file name in the outbox"), m_folder);
}

}  // namespace platform
