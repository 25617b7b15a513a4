// The shared reader's refusal of parameter names a method or its object does not take.
#include <gtest/gtest.h>

#include "platform/simulator/SimulatorMethods.h"
#include "platform/simulator/SimulatorParameters.h"

namespace {

// Runs a read and returns the text of the SimulatorError it throws, or "(taken)" if it throws
// none. Other exception types propagate and fail the test.
std::string refusalOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const SimulatorError& error) {
        return error.what();
    }
    return "(taken)";
}

// given is the object being read and known the names it accepts. owner names the taker in the
// message, and path prefixes the parameter name; it is empty at top level.
struct NamesCase {
    const char* label;
    BridgeObject given;
    ParameterNames known;
    std::string owner;
    std::string path;
    std::string refusal;  // "(taken)" when every name is known
};

class UnknownNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(UnknownNames, AreRefusedByNameWithTheNamesTaken) {
    const auto& c = GetParam();
    EXPECT_EQ(refusalOf([&] { refuseUnknownNames(c.given, c.known, c.owner, c.path); }), c.refusal);
}

const ParameterNames kKeyboard{"action", "height", "duration"};

// The cases show that a null value is still refused by name, and that of several unknown names bb
// is reported even though zz is written first. They also show that an empty name list reads "takes
// no parameters", a path prefixes the name (options.source), and names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Reader, UnknownNames,
    ::testing::Values(
        NamesCase{"misspelt", {{"action", "willShow"}, {"heigth", 300}}, kKeyboard, "sim/keyboard", "",
                  "unknown parameter heigth; sim/keyboard takes action, height, duration"},
        NamesCase{"nullValued", {{"heigth", nullptr}}, kKeyboard, "sim/keyboard", "",
                  "unknown parameter heigth; sim/keyboard takes action, height, duration"},
        NamesCase{"firstInKeyOrder", {{"zz", 1}, {"action", "didHide"}, {"bb", 2}}, kKeyboard, "sim/keyboard", "",
                  "unknown parameter bb; sim/keyboard takes action, height, duration"},
        NamesCase{"noNamesTaken", {{"verbose", true}}, {}, "sim/uiState", "",
                  "unknown parameter verbose; sim/uiState takes no parameters"},
        NamesCase{"nested", {{"source", "mail"}}, {"sourceApplication", "openInPlace"}, "options", "options",
                  "unknown parameter options.source; options takes sourceApplication, openInPlace"},
        NamesCase{"knownNullValued", {{"action", nullptr}, {"height", nullptr}}, kKeyboard, "sim/keyboard", "",
                  "(taken)"},
        NamesCase{"empty", {}, {}, "sim/uiState", "", "(taken)"},
        NamesCase{"caseCounts", {{"Height", 3}}, kKeyboard, "sim/keyboard", "",
                  "unknown parameter Height; sim/keyboard takes action, height, duration"}),
    [](const auto& info) { return std::string(info.param.label); });

// Array elements are named by index, as in fixes[1]. object() checks both that the value is an
// object and its names, and a non-object is refused with its value shown.
TEST(SimulatorParametersObjects, AnObjectTheMethodDefinesTakesItsNamesOnlyAndIsNamedByItsPath) {
    const BridgeObject params{
        {"fixes", BridgeArray{BridgeObject{{"latitude", 1}}, BridgeObject{{"latitude", 1}, {"lat", nullptr}}, 3}}};
    const auto fixes = SimulatorParameters(params).required("fixes").array();
    EXPECT_EQ(fixes[0].object({"latitude", "longitude"}).required("latitude").number(), 1.0);
    EXPECT_EQ(refusalOf([&] { fixes[1].object({"latitude", "longitude"}); }),
              "unknown parameter fixes[1].lat; fixes[1] takes latitude, longitude");
    EXPECT_EQ(refusalOf([&] { fixes[2].object({"latitude"}); }), "fixes[2] must be an object, not 3");
    // An object inside a checked one is named by its whole path.
    const BridgeObject nested{{"answer", BridgeObject{{"error", BridgeObject{{"cod", -2}}}}}};
    // answer is checked against {"error"} and its error member against {"code"}, so the name in
    // the message grows to answer.error.cod.
    const auto answer = SimulatorParameters(nested).required("answer").object({"error"});
    EXPECT_EQ(refusalOf([&] { answer.required("error").object({"code"}); }),
              "unknown parameter answer.error.cod; answer.error takes code");
}

// dataObject checks only that the value is an object and accepts any keys, including null values
// and nested objects. A non-object is refused with its value shown, here [1,2].
TEST(SimulatorParametersObjects, AnObjectOfTheAppsDataTakesAnyKey) {
    const BridgeObject params{{"data", BridgeObject{{"anything", BridgeObject{{"deep", 1}}}, {"id", nullptr}}},
                              {"global", BridgeArray{1, 2}}};
    const SimulatorParameters p(params);
    EXPECT_EQ(p.required("data").dataObject().size(), 2u);
    EXPECT_EQ(refusalOf([&] { p.required("global").dataObject(); }), "global must be an object, not [1,2]");
}

// A method registered with its names checks every request before the handler runs. A misspelt name
// throws and leaves runs at 0, while a known name with a null value is accepted.
TEST(SimulatorMethodsNames, AMethodIsNotRunWhenARequestNamesAParameterItDoesNotTake) {
    SimulatorMethods methods;
    int runs = 0;
    methods.add("sim/keyboard", kKeyboard, [&](const BridgeObject&, SimulatorContext&) {
        ++runs;
        return BridgeObject{};
    });
    SimulatorContext context;
    const auto& keyboard = *methods.find("sim/keyboard");
    EXPECT_EQ(refusalOf([&] { keyboard({{"action", "willShow"}, {"heigth", 300}}, context); }),
              "unknown parameter heigth; sim/keyboard takes action, height, duration");
    EXPECT_EQ(runs, 0);
    keyboard({{"action", "willShow"}, {"height", 300}, {"duration", nullptr}}, context);
    EXPECT_EQ(runs, 1);
}

}  // namespace
