#pragma once
// The errors the geolocation plugin answers with: a case, its number, its
// code ("QV-PLUG-GLOC-" and the number in four digits) and its message.

#include <string>

class GeolocationError {
public:
    enum class Case {
        badInputOfClearWatch = 6,
        locationServicesDisabled = 7,
        permissionDenied = 3,
        permissionRestricted = 8,
        positionUnavailable = 2,
        timeout = 10,
    };

    explicit GeolocationError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }
    int number() const { return static_cast<int>(case_); }
    std::string code() const;
    std::string message() const;

private:
    Case case_;
};

// The refusal of a watch opened under the id of a watch still open (no code:
// it is none of the numbered cases).
std::string watchIdInUseMessage(const std::string& id);
