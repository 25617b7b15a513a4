/*
 * Gives tests the system's side of push notifications. It answers remote registrations, sets the
 * user's permission, delivers notifications, and hands foreground arrivals and user responses to
 * the host's push handler. Each method reads and checks its parameters before it changes anything.
 * It then acts on the shared UserNotificationCenter, RemoteNotifications or default
 * NotificationCenter. The registration, settings, delivery and state methods answer with
 * pushState. sim/pushReceive and sim/pushAction answer only whether a handler was installed.
 */
#include "platform/simulator/PushSimulator.h"

#include <cstdint>
#include <vector>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/simulator/SimulatorParameters.h"

namespace {

// Maps each status name the parameters accept to its AuthorizationStatus. pushSettings reads with
// it, and pushState names the current status with it.
const Choices<AuthorizationStatus> kStatuses{
    {"notDetermined", AuthorizationStatus::notDetermined}, {"denied", AuthorizationStatus::denied},
    {"authorized", AuthorizationStatus::authorized},       {"provisional", AuthorizationStatus::provisional},
    {"ephemeral", AuthorizationStatus::ephemeral},
};

// Refuses any key but the six listed. Only id is required. Absent texts become empty, and a
// missing badge leaves the content with none.
UserNotification parseNotification(const SimulatorParameters& params) {
    const auto object = params.required("notification").object({"id", "title", "subtitle", "body", "badge", "data"});
    UserNotification notification;
    notification.request.identifier = object.required("id").text();
    auto& content = notification.request.content;
    content.title = object.text("title").value_or("");
    content.subtitle = object.text("subtitle").value_or("");
    content.body = object.text("body").value_or("");
    content.badge = object.integer("badge", {});
    if (auto data = object.optional("data"))
        for (const auto& [key, value] : data->dataObject()) content.userInfo[key] = value;
    return notification;
}

// Reads two hex digits per byte and stops at the first pair holding a non-digit; the size check
// afterwards catches both that stop and an odd length. "0aff" gives 0x0A, 0xFF; "0ag1" stops after
// one byte and "abc" ends after one, so 2 is not 4 or 3 and both are refused; empty text gives no
// bytes and passes.
std::vector<std::uint8_t> parseHex(const SimulatorParameter& token) {
    const std::string text = token.text();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = Ascii::hexDigitValue(text[i]), low = Ascii::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) break;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (bytes.size() * 2 != text.size()) token.refuse("hexadecimal text of whole bytes");
    return bytes;
}

std::shared_ptr<PushPresentationHandler> pushHandler(SimulatorContext& context) {
    // Callers treat a null handler, including the case of no runtime, as not handled.
    return context.runtime ? context.runtime->host().userNotificationDispatcher().pushHandler() : nullptr;
}

BridgeObject pushState() {
    auto& center = UserNotificationCenter::current();
    center.waitUntilIdle();  // removals asked for so far are done
    auto& remote = RemoteNotifications::shared();
    BridgeArray requests, delivered;
    for (auto options : center.authorizationRequests()) requests.emplace_back(options);
    for (const auto& notification : center.delivered()) delivered.emplace_back(notification.request.identifier);
    BridgeObject state{{"registered", remote.isRegisteredForRemoteNotifications()},
                       {"registrationRequests", remote.registrationRequests()},
                       {"badge", remote.applicationIconBadgeNumber()},
                       {"status", choiceName(kStatuses, center.authorizationStatus())},
                       {"grant", center.authorizationAnswer()},
                       {"authorizationRequests", std::move(requests)},
                       {"delivered", std::move(delivered)}};
    // The error key appears only while an authorisation error is set.
    if (auto error = center.authorizationError()) state["error"] = *error;
    return state;
}

BridgeObject pushRegistration(const BridgeObject& params, SimulatorContext&) {
    // Each outcome is read and checked, then the one given is posted: a bad request posts nothing.
    const SimulatorParameters p(params);
    // A string token is parsed as hex bytes; any other JSON value is kept as it is and posted
    // unchanged.
    std::optional<std::vector<std::uint8_t>> tokenBytes;
    std::optional<BridgeValue> otherToken;
    if (auto token = p.optional("token")) {
        if (token->value().isString()) tokenBytes = parseHex(*token);
        else otherToken = token->value();
    }
    auto tokenText = p.text("tokenText");
    auto error = p.text("error");
    const bool failWithoutError = p.boolean("failWithoutError", false);

    // Outcomes are listed in a fixed order, so a refusal names the first one given against the
    // rest; token with error gives "token cannot be given with error".
    std::vector<std::string> outcomes;
    if (tokenBytes || otherToken) outcomes.emplace_back("token");
    if (tokenText) outcomes.emplace_back("tokenText");
    if (error) outcomes.emplace_back("error");
    if (failWithoutError) outcomes.emplace_back("failWithoutError");
    if (outcomes.empty()) throw SimulatorError("Must provide token, tokenText, error or failWithoutError");
    refuseGivenTogether(outcomes);

    auto& center = NotificationCenter::defaultCenter();
    // Exactly one branch runs, since at most one outcome passed the check. failWithoutError posts
    // the failure with no error object.
    if (tokenBytes) center.post(hostRemoteRegistrationSucceeded, *tokenBytes);
    else if (otherToken) center.post(hostRemoteRegistrationSucceeded, *otherToken);
    else if (tokenText) center.post(hostRemoteRegistrationSucceeded, *tokenText);
    else if (error) center.post(hostRemoteRegistrationFailed, NotificationError{*error});
    else center.post(hostRemoteRegistrationFailed);
    return pushState();
}

BridgeObject pushSettings(const BridgeObject& params, SimulatorContext&) {
    // Read whole before anything changes: a bad request changes nothing.
    const SimulatorParameters p(params);
    auto status = p.choice("status", kStatuses);
    auto grant = p.boolean("grant");
    // The nested optional keeps three cases apart: absent leaves the error as it is, null clears
    // it, and a text sets it.
    std::optional<std::optional<std::string>> error;
    if (auto given = p.nullable("error")) error = given->textOrNull();
    auto& center = UserNotificationCenter::current();
    // Each setting given is applied only after all three were read and checked.
    if (status) center.setAuthorizationStatus(*status);
    if (grant) center.setAuthorizationAnswer(*grant);
    if (error) center.setAuthorizationError(*error);
    return pushState();
}

BridgeObject pushDeliver(const BridgeObject& params, SimulatorContext&) {
    auto notification = parseNotification(SimulatorParameters(params));
    // The badge is read before the notification is moved into the centre.
    auto badge = notification.request.content.badge;
    UserNotificationCenter::current().deliver(std::move(notification));
    // A notification without a badge leaves the icon's number unchanged.
    if (badge) RemoteNotifications::shared().setApplicationIconBadgeNumber(*badge);
    return pushState();
}

BridgeObject pushReceive(const BridgeObject& params, SimulatorContext& context) {
    auto notification = parseNotification(SimulatorParameters(params));
    auto handler = pushHandler(context);
    // Without a handler the options are zero.
    unsigned options = handler ? handler->willPresent(notification) : 0;
    return {{"handled", handler != nullptr}, {"presentationOptions", options}};
}

BridgeObject pushAction(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    const auto id = p.required("actionId").text();
    NotificationResponse response;
    response.notification = parseNotification(p);
    // "tap" and "dismiss" become the system's default and dismiss action identifiers; any other
    // text is passed through as the app's own action.
    response.actionIdentifier = id == "tap"       ? NotificationDefaultActionIdentifier
                                : id == "dismiss" ? NotificationDismissActionIdentifier
                                                  : id;
    // Unset when inputValue is absent or null.
    response.userText = p.text("inputValue");
    auto handler = pushHandler(context);
    if (handler) handler->didReceive(response);
    return {{"handled", handler != nullptr}};
}

}  // namespace

// Each method is registered with every name it takes, so a request with any other name is refused
// before it runs.
void registerPushSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/pushRegistration", {"token", "tokenText", "error", "failWithoutError"}, pushRegistration);
    methods.add("sim/pushSettings", {"status", "grant", "error"}, pushSettings);
    methods.add("sim/pushDeliver", {"notification"}, pushDeliver);
    methods.add("sim/pushReceive", {"notification"}, pushReceive);
    methods.add("sim/pushAction", {"actionId", "inputValue", "notification"}, pushAction);
    methods.add("sim/pushState", {}, [](const BridgeObject&, SimulatorContext&) { return pushState(); });
}
