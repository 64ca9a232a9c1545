#pragma once
// A value or an error text. Pure code returns this instead of throwing or taking an out-parameter.

#include <string>
#include <utility>
#include <variant>

namespace dovrel {

// What a caller may have to tell apart without reading the text.
enum class ErrorCode {
    none,
    exists,              // the thing to create is already there
    locked,              // another holder has it
    undefined_variable,  // a rule's text names a variable that is not set
    logged,              // already written to the log: a caller need not write it again
    unanswered,          // a request went out whole but its answer did not come: it may still be carried out
};

struct Error {
    std::string message;
    ErrorCode code = ErrorCode::none;
};

inline Error make_error(std::string message, ErrorCode code = ErrorCode::none) { return Error{std::move(message), code}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    // The error text; empty when the result holds a value.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<Error>(m_state).message;
    }

    ErrorCode error_code() const { return ok() ? ErrorCode::none : std::get<Error>(m_state).code; }

    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_state;
};

// For operations that return nothing but may fail.
struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

} // namespace dovrel
