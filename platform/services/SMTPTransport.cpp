/*
 * Sends one mail through libcurl in a single blocking call. deliver() reads the password from its
 * file, sets up a curl handle, and lets curl pull the message text through readUpload().
 * isLoopbackServer() decides how much encryption curl demands, and redactedServer() makes the form
 * of the URL that goes into failures and the return value. A SecretGuard wipes the local password
 * on each way out.
 */
#include "platform/services/SMTPTransport.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/core/Localization.h"

namespace platform {

namespace {

struct Upload {
    const std::string* text;
    std::size_t offset = 0;
};

// Curl calls this when it can send more. It copies what fits and moves the offset on; once the
// text is used up it returns 0, which ends the upload. With 10 bytes left and room for 4, the
// calls return 4, 4, 2 and 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->offset;
    const std::size_t n = std::min(room, left);
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Wipes the password from memory once the transfer is over.
struct SecretGuard {
    std::string& secret;
    ~SecretGuard() {
        // Volatile, so the compiler cannot drop writes to memory that is about to be released.
        volatile char* p = secret.data();
        for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
        secret.clear();
    }
};

}  // namespace

std::string SMTPTransport::redactedServer(const std::string& url) {
    // Credentials written into the URL never reach a message.
    const auto start = url.find("://");
    if (start == std::string::npos) return url;
    const auto end = url.find_first_of("/?#", start + 3);
    const auto at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start + 3) + url.substr(at + 1);
}

bool SMTPTransport::isLoopbackServer(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) return false;
    std::string rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    std::string host;
    if (!rest.empty() && rest.front() == '[') {
        host = rest.substr(1, rest.find(']') - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host == "::1") return true;
    if (host.rfind("127.", 0) == 0) {
        // 127.x.y.z with digits only: not a name such as 127.example.org.
        return host.find_first_not_of("0123456789.") == std::string::npos;
    }
    return false;
}

ErrorOr<std::string> SMTPTransport::deliver(const MailMessage& message, const std::string& text) {
    const std::string& server = m_settings.server;
    if (message.to.empty()) return Error(_("SMTP: the message has no recipient"));

    std::string password;
    // Declared after the password, so it is destroyed first and the string still exists when it is
    // wiped.
    SecretGuard guard{password};
    if (!m_settings.passwordFile.empty()) {
        auto secret = readSecretFile(m_settings.passwordFile);
        if (secret.isError())
            return Error(formatText(_("SMTP: %s"), secret.error().message().c_str()));
        password = secret.releaseValue();
    }

    initialiseCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return Error(_("SMTP: could not start libcurl"));

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string from = "<" + mailAddressPart(message.from) + ">";
    curl_slist* recipients = nullptr;
    for (const auto& to : message.to)
        recipients = curl_slist_append(recipients, ("<" + mailAddressPart(to) + ">").c_str());

    Upload upload{&text};
    curl_easy_setopt(curl, CURLOPT_URL, server.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without this, curl may use signals for time-outs, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // TRY goes on unencrypted when the server offers no STARTTLS; ALL fails with
    // CURLE_USE_SSL_FAILED instead.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     isLoopbackServer(server) ? static_cast<long>(CURLUSESSL_TRY)
                                              : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    // Curl keeps this pointer and makes no copy, so the list is freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    if (!m_settings.username.empty())
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_settings.username.c_str());
    if (!password.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());

    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        // The buffer stays empty when curl has no detail to give; the general text for the code
        // stands in.
        std::string reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        if (result == CURLE_USE_SSL_FAILED)
            reason =
                formatText(_("%s (the server offers no encryption; mail is only sent encrypted)"),
                           reason.c_str());
        return Error(formatText(_("SMTP %s: %s"), redactedServer(server).c_str(), reason.c_str()));
    }
    return redactedServer(server);
}

}  // namespace platform
