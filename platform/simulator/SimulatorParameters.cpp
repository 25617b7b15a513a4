/*
 * Reads and checks the parameters of simulator requests, turning a bad value into a SimulatorError
 * that names the parameter, says what was expected and quotes what was sent. SimulatorParameters
 * looks keys up in a request object and hands out SimulatorParameter views. Each view holds a name
 * and a pointer to the value, null when the key is absent. The typed readers on a view either
 * return the value or refuse. Array elements get indexed names such as items[2], and range and
 * choice descriptions supply the wording of refusals.
 */
#include "platform/simulator/SimulatorParameters.h"

#include <algorithm>
#include <cstdio>

#include "platform/values/BridgeJsonText.h"

namespace {

// A refusal quotes the value, cut short: a test that sent a large one needs only its start.
constexpr std::size_t kLongestQuotedValue = 60;

// Cuts at 60 bytes of JSON text, stepping back over UTF-8 continuation bytes (10xxxxxx) so no
// character is split; a 100-byte text becomes at most its first 60 bytes plus "...".
std::string quoted(const BridgeValue& value) {
    std::string text = jsonText(value);
    if (text.size() <= kLongestQuotedValue) return text;
    std::size_t cut = kLongestQuotedValue;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return text.substr(0, cut) + "...";
}

// Whole finite numbers under 1e15 print without a decimal point, so 5.0 reads "5"; others use %g,
// so 0.5 reads "0.5" and 1e20 reads "1e+20".
std::string numberText(double number) {
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number));
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

}  // namespace

// NaN and infinities are never held; aboveMin makes the lower bound exclusive, while the upper
// bound is always inclusive.
bool NumberRange::holds(double value) const {
    if (!std::isfinite(value)) return false;
    return (aboveMin ? value > min : value >= min) && value <= max;
}

// An infinite bound means that side is open. Min 0 exclusive with max 1 gives "a number above 0
// and at most 1"; min 0 inclusive with infinite max gives "a number of 0 or more".
std::string NumberRange::described() const {
    const bool bounded = std::isfinite(max);
    if (!std::isfinite(min)) return bounded ? "a number of " + numberText(max) + " or less" : "a finite number";
    if (aboveMin)
        return "a number above " + numberText(min) + (bounded ? " and at most " + numberText(max) : std::string());
    return bounded ? "a number from " + numberText(min) + " to " + numberText(max)
                   : "a number of " + numberText(min) + " or more";
}

// The int64 limits stand for no bound on that side.
std::string IntegerRange::described() const {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    if (min == lowest && max == highest) return "a whole number";
    if (min == lowest) return "a whole number of " + std::to_string(max) + " or less";
    if (max == highest) return "a whole number of " + std::to_string(min) + " or more";
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// Names are quoted as JSON strings and joined by commas and a final "or"; a non-empty otherwise is
// appended unquoted. Names a and b with otherwise null give "a", "b" or null.
std::string describedChoices(const std::vector<std::string>& names, const std::string& otherwise) {
    std::vector<std::string> items;
    for (const auto& name : names) {
        std::string quotedName;
        appendJsonString(quotedName, name);
        items.push_back(std::move(quotedName));
    }
    if (!otherwise.empty()) items.push_back(otherwise);
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    return out;
}

// Refuses at the first key not in known, in the object's iteration order; path prefixes the key
// for nested objects, so key k under notification reads notification.k.
void refuseUnknownNames(const BridgeObject& given, const ParameterNames& known, const std::string& owner,
                        const std::string& path) {
    for (const auto& [key, value] : given) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        std::string takes;
        for (const auto& name : known) takes += (takes.empty() ? "" : ", ") + name;
        throw SimulatorError("unknown parameter " + (path.empty() ? key : path + "." + key) + "; " + owner +
                             (known.empty() ? " takes no parameters" : " takes " + takes));
    }
}

// Fewer than two is accepted. a, b, c throw "a cannot be given with b or c"; a, b, c, d give "a
// cannot be given with b, c or d".
void refuseGivenTogether(const std::vector<std::string>& given) {
    if (given.size() < 2) return;
    std::string others;
    for (std::size_t i = 1; i < given.size(); ++i) {
        if (i > 1) others += i + 1 == given.size() ? " or " : ", ";
        others += given[i];
    }
    throw SimulatorError(given.front() + " cannot be given with " + others);
}

// MARK: one parameter

const BridgeValue& SimulatorParameter::value() const {
    // An absent value is refused as missing; a null one is returned and left to the caller.
    if (!value_) refuse("any value");
    return *value_;
}

// Always throws, which lets each reader below end in a call to it. Absent and null both read as
// not provided; any other value is quoted, as in "captured must be true or false, not 1".
void SimulatorParameter::refuse(const std::string& expected) const {
    if (!value_ || value_->isNull()) throw SimulatorError("Must provide " + name_ + ": " + expected);
    throw SimulatorError(name_ + " must be " + expected + ", not " + quoted(*value_));
}

bool SimulatorParameter::boolean() const {
    if (auto flag = value_ ? value_->getBool() : std::nullopt) return *flag;
    refuse("true or false");
}

std::string SimulatorParameter::text() const {
    if (const auto* given = value_ ? value_->getString() : nullptr) return *given;
    refuse("a text");
}

// A null value gives nullopt; any other non-string is refused.
std::optional<std::string> SimulatorParameter::textOrNull() const {
    if (isNull()) return std::nullopt;
    if (const auto* given = value_ ? value_->getString() : nullptr) return *given;
    refuse("a text or null");
}

double SimulatorParameter::number(NumberRange range) const {
    // A numeric value outside the range and a non-number get the same refusal naming the range.
    if (auto given = value_ ? value_->asDouble() : std::nullopt; given && range.holds(*given)) return *given;
    refuse(range.described());
}

// Integers pass as they are; a double counts only when it has no fraction and lies in [-2^63,
// 2^63), so 3.0 gives 3 while 3.5 and 1e19 give nothing.
std::optional<std::int64_t> wholeNumberOf(const BridgeValue& value) {
    if (auto integer = value.getInt()) return integer;
    if (!value.isDouble()) return std::nullopt;
    const double number = *value.getDouble();
    // [-2^63, 2^63): every double there is a whole int64 once truncated.
    constexpr double limit = 9223372036854775808.0;
    if (number != std::trunc(number) || number < -limit || number >= limit) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::int64_t SimulatorParameter::integer(IntegerRange range) const {
    // A whole double beyond int64 gets a refusal adding "within 64 bits", so 1e19 is refused for
    // its size and 2.5 for not being whole.
    const std::optional<std::int64_t> given = value_ ? wholeNumberOf(*value_) : std::nullopt;
    if (given && range.holds(*given)) return *given;
    // A whole number past what 64 bits hold is refused for its size.
    if (!given && value_ && value_->isDouble() && *value_->getDouble() == std::trunc(*value_->getDouble()))
        refuse(range.described() + " within 64 bits");
    refuse(range.described());
}

Url SimulatorParameter::url() const {
    if (const auto* given = value_ ? value_->getString() : nullptr)
        if (auto parsed = Url::parse(*given)) return *parsed;
    refuse("a URL");
}

SimulatorParameters SimulatorParameter::object(const ParameterNames& takes) const {
    const auto& given = dataObject();
    // The parameter's own name is both owner and path, so an unknown key reads "unknown parameter
    // notification.k; notification takes ...".
    refuseUnknownNames(given, takes, name_, name_);
    return SimulatorParameters(given, name_);
}

const BridgeObject& SimulatorParameter::dataObject() const {
    if (const auto* given = value_ ? value_->getObject() : nullptr) return *given;
    refuse("an object");
}

std::vector<SimulatorParameter> SimulatorParameter::array() const {
    const auto* given = value_ ? value_->getArray() : nullptr;
    if (!given) refuse("an array");
    std::vector<SimulatorParameter> elements;
    elements.reserve(given->size());
    for (std::size_t i = 0; i < given->size(); ++i)
        elements.emplace_back(name_ + "[" + std::to_string(i) + "]", &(*given)[i]);
    return elements;
}

std::vector<std::string> SimulatorParameter::texts() const {
    // A non-array, null included, is refused with the wording about texts; an absent value falls
    // through to array, which refuses it as missing.
    if (value_ && !value_->isArray()) refuse("an array of texts");
    std::vector<std::string> out;
    for (const auto& element : array()) out.push_back(element.text());
    return out;
}

// MARK: a method's parameters

bool SimulatorParameters::given(const std::string& key) const {
    auto it = params_.find(key);
    // A key present with null counts as not given.
    return it != params_.end() && !it->second.isNull();
}

SimulatorParameter SimulatorParameters::required(const std::string& key) const {
    auto it = params_.find(key);
    // An absent key yields a parameter with no value, which its readers refuse as missing.
    return SimulatorParameter(nameOf(key), it == params_.end() ? nullptr : &it->second);
}

std::optional<SimulatorParameter> SimulatorParameters::optional(const std::string& key) const {
    if (!given(key)) return std::nullopt;
    return required(key);
}

std::optional<SimulatorParameter> SimulatorParameters::nullable(const std::string& key) const {
    // Unlike optional, a null value is returned, so a caller can tell null apart from absent.
    if (params_.find(key) == params_.end()) return std::nullopt;
    return required(key);
}

std::optional<bool> SimulatorParameters::boolean(const std::string& key) const {
    // Absent or null gives nothing, but a value of the wrong type is refused rather than ignored.
    auto parameter = optional(key);
    return parameter ? std::optional<bool>(parameter->boolean()) : std::nullopt;
}

std::optional<std::string> SimulatorParameters::text(const std::string& key) const {
    auto parameter = optional(key);
    return parameter ? std::optional<std::string>(parameter->text()) : std::nullopt;
}

std::optional<double> SimulatorParameters::number(const std::string& key, NumberRange range) const {
    auto parameter = optional(key);
    return parameter ? std::optional<double>(parameter->number(range)) : std::nullopt;
}

std::optional<std::int64_t> SimulatorParameters::integer(const std::string& key, IntegerRange range) const {
    auto parameter = optional(key);
    return parameter ? std::optional<std::int64_t>(parameter->integer(range)) : std::nullopt;
}
