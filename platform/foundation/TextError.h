#pragma once
// An error whose message is kept whole. what() is a C string, so a message
// that quotes the caller's data (a path, a URL, a name holding NUL) would end
// at its first NUL: whatever answers or logs a message reads message(), or
// errorMessage() for an error of any type.

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

class TextError : public std::runtime_error {
public:
    explicit TextError(const std::string& message) : std::runtime_error(message), message_(message) {}

    // The whole message, NUL included.
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;  // constant after construction
};

// The error's whole message: message() of a TextError, what() of any other.
inline std::string errorMessage(const std::exception& error) {
    if (const auto* text = dynamic_cast<const TextError*>(&error)) return text->message();
    return error.what();
}
