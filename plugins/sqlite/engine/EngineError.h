#pragma once
// Errors of the database engine and of the plugin's own classes: one exception
// type per class, each carrying a case of that class's enumeration and, for the
// cases that have one, a message.
//
// Defining a new error type:
//
//   enum class UtilsThingErrorCase { first, second };
//   struct UtilsThingErrorTraits {
//       using Case = UtilsThingErrorCase;
//       static constexpr std::string_view typeName = "UtilsThingError";
//       static constexpr std::string_view caseNames[] = {"first", "second"};
//   };
//   using UtilsThingError = EngineError<UtilsThingErrorTraits>;
//
//   throw UtilsThingError(UtilsThingError::Case::first, "what went wrong");
//   throw UtilsThingError(UtilsThingError::Case::second);   // a case without message
//
// The case names must be listed in the enumeration's order.

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

// Common base, so that one helper can write the text form of any engine error.
class EngineErrorBase : public std::runtime_error {
public:
    // The message, or the empty text for a case without one.
    const std::string& message() const { return message_ ? *message_ : emptyMessage(); }
    bool hasMessage() const { return message_.has_value(); }

    virtual std::string_view typeName() const = 0;
    virtual std::string_view caseName() const = 0;
    // The case as its enumeration and its index there, so that a table can
    // name cases of several classes (ErrorTranslation.h).
    virtual const std::type_info& caseType() const = 0;
    virtual int caseIndex() const = 0;

protected:
    EngineErrorBase(std::string_view caseName, std::optional<std::string> message)
        : std::runtime_error(message ? *message : std::string(caseName)), message_(std::move(message)) {}

private:
    static const std::string& emptyMessage() {
        static const std::string empty;
        return empty;
    }
    std::optional<std::string> message_;
};

template <class Traits>
class EngineError : public EngineErrorBase {
public:
    using Case = typename Traits::Case;

    EngineError(Case errorCase, std::string message)
        : EngineErrorBase(nameOf(errorCase), std::move(message)), case_(errorCase) {}
    explicit EngineError(Case errorCase) : EngineErrorBase(nameOf(errorCase), std::nullopt), case_(errorCase) {}

    Case errorCase() const { return case_; }
    bool is(Case errorCase) const { return case_ == errorCase; }

    std::string_view typeName() const override { return Traits::typeName; }
    std::string_view caseName() const override { return nameOf(case_); }
    const std::type_info& caseType() const override { return typeid(Case); }
    int caseIndex() const override { return static_cast<int>(case_); }

    static std::string_view nameOf(Case errorCase) {
        const auto index = static_cast<std::size_t>(errorCase);
        constexpr std::size_t count = sizeof(Traits::caseNames) / sizeof(Traits::caseNames[0]);
        return index < count ? Traits::caseNames[index] : std::string_view("unknown");
    }

private:
    Case case_;
};

// The error's text form: for an engine error with a message
//   caseName(message: "escaped message")
// (quotation marks, backslashes and control characters escaped by a backslash),
// for a case without message its name alone, for any other error its own
// description (what()).
std::string errorTextForm(const std::exception& error);

// The generic description of an error: names the type and the case of an
// engine error but never its message; any other error gives its own
// description (what()).
std::string errorGenericDescription(const std::exception& error);

// A message text written as a quoted literal, as the text form does.
std::string quotedLiteral(std::string_view text);

// Writes one diagnostic line of the engine to standard error (standard output
// carries the program's transport). Never pass a passphrase.
void printEngineLine(std::string_view line);
