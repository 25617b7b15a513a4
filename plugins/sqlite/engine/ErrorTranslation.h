#pragma once
// How a layer turns the errors of the layers below into its own: the two
// forms every translation of the engine, the JSON code and the manager takes.
//
//   rethrowAs<DatabaseError>(DatabaseError::Case::open,
//                            {{UtilsSQLCipherError::Case::getVersion, "Failed in getVersion "}},
//                            [&] { ... });
//       an error of a listed case is raised again as DatabaseError `open`,
//       the row's prefix before its message; every other error passes unchanged.
//
//   rethrowAllAs<PelloraSQLiteError>(PelloraSQLiteError::Case::failed,
//                                    {DatabaseError::Case::deleteDB}, [&] { ... });
//       every failure becomes `failed`: a listed case with (the row's prefix
//       and) its message, anything else with its text form (after an optional
//       prefix of its own, or as its generic description: OtherFailures).
//
// A table's rows are tried in order; the first that matches is used.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "plugins/sqlite/engine/EngineError.h"

// A case of any engine error class, every case of one class, or every engine error.
class ErrorCase {
public:
    template <class Enum>
        requires std::is_enum_v<Enum>
    ErrorCase(Enum errorCase) : type_(&typeid(Enum)), index_(static_cast<int>(errorCase)) {}

    template <class Error>
    static ErrorCase anyOf() {
        return ErrorCase(&typeid(typename Error::Case), anyIndex);
    }
    static ErrorCase anyEngineError() { return ErrorCase(nullptr, anyIndex); }

    bool matches(const EngineErrorBase& error) const {
        if (type_ == nullptr) return true;
        return error.caseType() == *type_ && (index_ == anyIndex || error.caseIndex() == index_);
    }

private:
    static constexpr int anyIndex = -1;
    ErrorCase(const std::type_info* type, int index) : type_(type), index_(index) {}

    const std::type_info* type_;  // nullptr: every engine error
    int index_;
};

// One row of a translation table: errors of `from` are raised again with
// `prefix` before their message, or, for a passing row, left as they are
// (so that a later, wider row does not take them).
struct CasePrefix {
    template <class Enum>
        requires std::is_enum_v<Enum>
    CasePrefix(Enum from, std::string_view prefix = {}) : from(from), prefix(prefix) {}
    CasePrefix(ErrorCase from, std::string_view prefix = {}) : from(from), prefix(prefix) {}

    static CasePrefix passing(ErrorCase from) {
        CasePrefix row(from);
        row.passes = true;
        return row;
    }

    ErrorCase from;
    std::string_view prefix;
    bool passes = false;
};

using CaseTable = std::span<const CasePrefix>;

// The row of the table that names the error's case; nullptr when none does
// (or the error is no engine error).
inline const CasePrefix* rowFor(CaseTable table, const std::exception& error) {
    const auto* engineError = dynamic_cast<const EngineErrorBase*>(&error);
    if (engineError == nullptr) return nullptr;
    for (const CasePrefix& row : table) {
        if (row.from.matches(*engineError)) return &row;
    }
    return nullptr;
}

// How rethrowAllAs writes a failure that its table does not list.
enum class ErrorForm { textForm, genericDescription };

inline std::string describedAs(const std::exception& error, ErrorForm form) {
    return form == ErrorForm::textForm ? errorTextForm(error) : errorGenericDescription(error);
}

// The failures a table does not list: their prefix and form.
struct OtherFailures {
    std::string_view prefix{};
    ErrorForm form = ErrorForm::textForm;
};

template <class To, class Body>
decltype(auto) rethrowAs(typename To::Case toCase, CaseTable table, Body&& body) {
    try {
        return body();
    } catch (const EngineErrorBase& error) {
        const CasePrefix* row = rowFor(table, error);
        if (row == nullptr || row->passes) throw;
        throw To(toCase, std::string(row->prefix) + error.message());
    }
}

template <class To, class Body>
decltype(auto) rethrowAs(typename To::Case toCase, std::initializer_list<CasePrefix> table, Body&& body) {
    return rethrowAs<To>(toCase, CaseTable(table.begin(), table.size()), std::forward<Body>(body));
}

template <class To, class Body>
decltype(auto) rethrowAllAs(typename To::Case toCase, CaseTable keepingMessage, OtherFailures others, Body&& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        if (const CasePrefix* row = rowFor(keepingMessage, error)) {
            if (row->passes) throw;
            throw To(toCase, std::string(row->prefix) + static_cast<const EngineErrorBase&>(error).message());
        }
        throw To(toCase, std::string(others.prefix) + describedAs(error, others.form));
    }
}

template <class To, class Body>
decltype(auto) rethrowAllAs(typename To::Case toCase, std::initializer_list<CasePrefix> keepingMessage,
                            OtherFailures others, Body&& body) {
    return rethrowAllAs<To>(toCase, CaseTable(keepingMessage.begin(), keepingMessage.size()), others,
                            std::forward<Body>(body));
}

template <class To, class Body>
decltype(auto) rethrowAllAs(typename To::Case toCase, std::initializer_list<CasePrefix> keepingMessage, Body&& body) {
    return rethrowAllAs<To>(toCase, keepingMessage, OtherFailures{}, std::forward<Body>(body));
}
