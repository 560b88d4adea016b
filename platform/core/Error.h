#pragma once

// Fallible calls return ErrorOr<T>: a value, or an Error. An Error carries its cause (an errno,
// or a code for faults that are not the system's) and its subject, the file it is about, once;
// its message ("/a/in.jpg: JPEG: file is truncated") is composed from those and never parsed:
// callers that need to tell failures apart ask code() or systemError(). No exceptions cross
// the platform layer.
//
// The layer that knows the path names it with about(); an error that already has a subject
// keeps it, so a path reaches the user once however many layers pass the error up.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

enum class ErrorCode {
    Failed,          // no finer cause known (a message only)
    System,          // systemError() holds the errno
    Corrupt,         // the bytes are not what their format says
    Truncated,       // the data ends before its format says it should
    Unsupported,     // well formed, but a kind this program does not handle
    TooLarge,        // over a limit this program sets
    NotRegularFile,  // a folder, device, FIFO or socket where a file was expected
    Invalid,         // bad arguments or settings
    NotOurs,         // a file or folder another user owns or may write, refused
};

class Error {
public:
    // A message only; kept for call sites that have no finer cause to give.
    explicit Error(std::string message) : m_detail(std::move(message)) { compose(); }
    static Error fromString(std::string message) { return Error(std::move(message)); }

    Error(ErrorCode code, std::string detail, std::string subject = {})
        : m_code(code), m_detail(std::move(detail)), m_subject(std::move(subject)) {
        compose();
    }
    // The system's reason for errno `error`, about `subject`.
    static Error fromErrno(int error, std::string subject = {}) {
        Error e(ErrorCode::System, std::strerror(error), std::move(subject));
        e.m_errno = error;
        return e;
    }
    // The same with what was being done: "subject: doing: reason".
    static Error fromErrno(int error, std::string subject, const std::string& doing) {
        Error e(ErrorCode::System, doing + ": " + std::strerror(error), std::move(subject));
        e.m_errno = error;
        return e;
    }

    ErrorCode code() const { return m_code; }
    // The errno of a System error, else 0.
    int systemError() const { return m_errno; }
    bool is(ErrorCode code) const { return m_code == code; }
    bool isSystem(int error) const { return m_code == ErrorCode::System && m_errno == error; }

    const std::string& subject() const { return m_subject; }
    // The reason without the subject ("No such file or directory").
    const std::string& detail() const { return m_detail; }
    // What people read: "subject: detail", or the detail alone.
    const std::string& message() const { return m_message; }

    // Names the subject unless one is named already.
    Error& about(const std::string& subject) & {
        if (m_subject.empty() && !subject.empty()) {
            m_subject = subject;
            compose();
        }
        return *this;
    }
    Error&& about(const std::string& subject) && { return std::move(about(subject)); }

private:
    void compose() { m_message = m_subject.empty() ? m_detail : m_subject + ": " + m_detail; }

    ErrorCode m_code = ErrorCode::Failed;
    int m_errno = 0;
    std::string m_detail;
    std::string m_subject;
    std::string m_message;
};

// E is Error but for the few calls whose callers need a failure of their own kind (the
// album's NSError codes): ErrorOr<std::string, PhotoAlbumFailure>.
template <typename T, typename E = Error>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(E error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !isError(); }
    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T releaseValue() { return std::move(std::get<0>(m_storage)); }
    const E& error() const { return std::get<1>(m_storage); }
    E releaseError() { return std::move(std::get<1>(m_storage)); }

    // Names the error's subject (see Error::about); a value passes unchanged.
    ErrorOr&& about(const std::string& subject) && {
        if (isError()) std::get<1>(m_storage).about(subject);
        return std::move(*this);
    }

private:
    std::variant<T, E> m_storage;
};

template <typename E>
class [[nodiscard]] ErrorOr<void, E> {
public:
    ErrorOr() = default;
    ErrorOr(E error) : m_error(std::move(error)) {}

    bool isError() const { return m_error.has_value(); }
    explicit operator bool() const { return !isError(); }
    const E& error() const { return *m_error; }
    E releaseError() { return std::move(*m_error); }
    // For TRY, which ends in the value of what it tried.
    void releaseValue() {}

    ErrorOr&& about(const std::string& subject) && {
        if (m_error) m_error->about(subject);
        return std::move(*this);
    }

private:
    std::optional<E> m_error;
};

[[noreturn]] inline void verifyFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "VERIFY(%s) failed at %s:%d\n", expression, file, line);
    std::abort();
}

}  // namespace platform

// An invariant that holds in every build; breaking it is a bug, not bad input.
#define VERIFY(expression) \
    ((expression) ? (void)0 : ::platform::verifyFailed(#expression, __FILE__, __LINE__))

// Checks that are too costly or too strict for release builds: thread affinity, argument
// types of selectors sent by name. On in debug builds and in the test build (the build type
// is RelWithDebInfo, whose NDEBUG would otherwise turn them off).
#if !defined(NDEBUG) && !defined(SNAPORA_DEBUG_CHECKS)
#define SNAPORA_DEBUG_CHECKS 1
#endif
#if defined(SNAPORA_DEBUG_CHECKS) && SNAPORA_DEBUG_CHECKS
#define SNAPORA_DEBUG_CHECKS_ON 1
#define DEBUG_VERIFY(expression) VERIFY(expression)
#else
#define SNAPORA_DEBUG_CHECKS_ON 0
#define DEBUG_VERIFY(expression) ((void)0)
#endif

// Evaluates an ErrorOr expression; on error returns the error from the enclosing function (whose
// return type is an ErrorOr), else yields the value. A GNU statement expression (g++, clang).
#define TRY(expression)                                           \
    __extension__({                                               \
        auto _try_result = (expression);                          \
        if (_try_result.isError()) return _try_result.releaseError(); \
        _try_result.releaseValue();                               \
    })
