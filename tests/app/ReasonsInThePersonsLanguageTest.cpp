/*
 * Provokes one failure in each of several lower layers and compares the error's text and code with
 * the German expected. The failures are kept as functions in a table and run only after the locale
 * has been set up, because a message is translated when it is composed. The files they need are
 * made first in a temporary folder, whose paths also appear in the expected texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Localization.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/services/MailSettings.h"
#include "platform/services/Trash.h"
#include "platform/ui/layout/Layout.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// The reasons the lower layers give reach a person whole in their language: each is composed
// where it is known, translated there, and keeps its cause for the callers that branch on it.
// The system's own reasons (strerror) come from libc's catalogue.
TEST(ReasonsInThePersonsLanguage, LowerLayersComposeTheirReasonsInGerman) {
    test_support::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string notAnObject = folder / "mail.json";
    // Valid JSON but an array, so it is the check for an object that fails and not the parser.
    std::ofstream(notAnObject) << "[1]";
    const std::string secret = folder / "password";
    std::ofstream(secret) << "hunter2";
    ::chmod(secret.c_str(), 0644);
    const std::string empty = folder / "empty.jpg";
    // Opening the stream creates the file with no bytes in it. The flush call also makes this an
    // expression: without it the line would declare a variable named empty.
    std::ofstream(empty).flush();
    // Never created, so the system's own reason for a missing file is what comes back.
    const std::string missing = folder / "missing.jpg";

    struct Case {
        const char* what;
        std::function<platform::Error()> fail;
        std::string message;
        platform::ErrorCode code;
    };
    const Case cases[] = {
        {"mail settings", [&] { return platform::loadMailSettings(notAnObject).error(); },
         "E-Mail-Einstellungen: " + notAnObject + " ist kein JSON-Objekt",
         platform::ErrorCode::Failed},
        {"a password file others may read",
         [&] { return platform::readSecretFile(secret).error(); },
         "die Passwortdatei " + secret +
             " ist für andere lesbar (Modus 0644); abgelehnt: mit chmod 600 privat machen",
         platform::ErrorCode::Failed},
        {"an empty photo", [&] { return platform::decodeImageFile(empty).error(); },
         empty + ": leere Datei", platform::ErrorCode::Truncated},
        {"a truncated JPEG",
         [&] {
             // FF D8 opens a JPEG and the next FF only begins a marker, so the data is recognised
             // as JPEG and then runs out.
             const std::uint8_t stub[] = {0xFF, 0xD8, 0xFF};
             return platform::decodeImage(stub).error();
         },
         "JPEG: Datei ist abgeschnitten", platform::ErrorCode::Truncated},
        {"a layout",
         [&] {
             return platform::Layout::loadString(R"({"objects": [{"class": "NoSuchView"}]})",
                                                 "Broken.json")
                 .error();
         },
         "Broken.json: Objekt „objects[0]“: unbekannte Klasse „NoSuchView“",
         platform::ErrorCode::Failed},
        {"the system's reason", [&] { return platform::Trash::moveToTrash(missing).error(); },
         missing + ": Datei oder Verzeichnis nicht gefunden", platform::ErrorCode::System},
    };

    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The language variables must be in the environment before this call for the messages to come
    // out in German.
    platform::setUpLocalization(SNAPORA_BINARY_DIR "/locale");
    for (const Case& c : cases) {
        const platform::Error error = c.fail();
        // EXPECT and not ASSERT, so that a wrong text neither skips the later cases nor the
        // restoring of the locale below.
        EXPECT_EQ(error.message(), c.message) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
    }
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    // The locale belongs to the whole process, and unsetting the variables does not change one
    // already set; later tests in the same program would otherwise run in it.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
