#pragma once

// Fallible calls return ErrorOr<T>: a value, or an Error whose message says what failed
// ("JPEG: file is truncated"). No exceptions cross the platform layer.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

class Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    static Error fromString(std::string message) { return Error(std::move(message)); }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

template <typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !isError(); }
    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T releaseValue() { return std::move(std::get<0>(m_storage)); }
    const Error& error() const { return std::get<1>(m_storage); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : m_error(std::move(error)) {}

    bool isError() const { return m_error.has_value(); }
    explicit operator bool() const { return !isError(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

[[noreturn]] inline void verifyFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "VERIFY(%s) failed at %s:%d\n", expression, file, line);
    std::abort();
}

}  // namespace platform

// An invariant that holds in every build; breaking it is a bug, not bad input.
#define VERIFY(expression) \
    ((expression) ? (void)0 : ::platform::verifyFailed(#expression, __FILE__, __LINE__))
