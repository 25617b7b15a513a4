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

namespace {

const std::pair<const char*, AuthorizationStatus> statusNames[] = {
    {"notDetermined", AuthorizationStatus::notDetermined}, {"denied", AuthorizationStatus::denied},
    {"authorized", AuthorizationStatus::authorized},       {"provisional", AuthorizationStatus::provisional},
    {"ephemeral", AuthorizationStatus::ephemeral},
};

std::string statusName(AuthorizationStatus status) {
    for (const auto& [name, value] : statusNames)
        if (value == status) return name;
    return "notDetermined";
}

AuthorizationStatus parseStatus(const BridgeValue& value) {
    if (auto* text = value.getString())
        for (const auto& [name, status] : statusNames)
            if (*text == name) return status;
    throw SimulatorError("status must be notDetermined, denied, authorized, provisional or ephemeral");
}

std::string optionalText(const BridgeObject& object, const std::string& key) {
    auto* value = findValue(object, key);
    if (!value) return {};
    if (!value->isString()) throw SimulatorError(key + " must be a text");
    return *value->getString();
}

UserNotification parseNotification(const BridgeObject& params) {
    auto* given = findValue(params, "notification");
    if (!given || !given->isObject()) throw SimulatorError("Must provide notification");
    const auto& object = *given->getObject();
    auto* id = findValue(object, "id");
    if (!id || !id->isString()) throw SimulatorError("Must provide notification.id");
    UserNotification notification;
    notification.request.identifier = *id->getString();
    auto& content = notification.request.content;
    content.title = optionalText(object, "title");
    content.subtitle = optionalText(object, "subtitle");
    content.body = optionalText(object, "body");
    if (auto* badge = findValue(object, "badge")) {
        if (!badge->isInt()) throw SimulatorError("badge must be an integer");
        content.badge = *badge->getInt();
    }
    if (auto* data = findValue(object, "data")) {
        if (!data->isObject()) throw SimulatorError("data must be an object");
        for (const auto& [key, value] : *data->getObject()) content.userInfo[key] = value;
    }
    return notification;
}

std::vector<std::uint8_t> parseHex(const std::string& text) {
    if (text.size() % 2 != 0) throw SimulatorError("token must be hexadecimal text of whole bytes");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = Ascii::hexDigitValue(text[i]), low = Ascii::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) throw SimulatorError("token must be hexadecimal text of whole bytes");
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::shared_ptr<PushPresentationHandler> pushHandler(SimulatorContext& context) {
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
                       {"status", statusName(center.authorizationStatus())},
                       {"grant", center.authorizationAnswer()},
                       {"authorizationRequests", std::move(requests)},
                       {"delivered", std::move(delivered)}};
    if (auto error = center.authorizationError()) state["error"] = *error;
    return state;
}

BridgeObject pushRegistration(const BridgeObject& params, SimulatorContext&) {
    auto& center = NotificationCenter::defaultCenter();
    if (auto* token = findValue(params, "token")) {
        if (auto* hex = token->getString()) center.post(hostRemoteRegistrationSucceeded, parseHex(*hex));
        else center.post(hostRemoteRegistrationSucceeded, *token);
    } else if (auto* text = findValue(params, "tokenText")) {
        if (!text->isString()) throw SimulatorError("tokenText must be a text");
        center.post(hostRemoteRegistrationSucceeded, *text->getString());
    } else if (auto* error = findValue(params, "error")) {
        if (!error->isString()) throw SimulatorError("error must be a text");
        center.post(hostRemoteRegistrationFailed, NotificationError{*error->getString()});
    } else if (auto* bare = findValue(params, "failWithoutError"); bare && bare->getBool() == true) {
        center.post(hostRemoteRegistrationFailed);
    } else {
        throw SimulatorError("Must provide token, tokenText, error or failWithoutError");
    }
    return pushState();
}

BridgeObject pushSettings(const BridgeObject& params, SimulatorContext&) {
    auto& center = UserNotificationCenter::current();
    std::optional<AuthorizationStatus> status;
    std::optional<bool> grant;
    if (auto* value = findValue(params, "status")) status = parseStatus(*value);
    if (auto* value = findValue(params, "grant")) {
        grant = value->getBool();
        if (!grant) throw SimulatorError("grant must be a Boolean");
    }
    if (auto it = params.find("error"); it != params.end() && !it->second.isNull() && !it->second.isString())
        throw SimulatorError("error must be a text or null");
    if (status) center.setAuthorizationStatus(*status);
    if (grant) center.setAuthorizationAnswer(*grant);
    if (auto it = params.find("error"); it != params.end())
        center.setAuthorizationError(it->second.isString() ? std::optional(*it->second.getString()) : std::nullopt);
    return pushState();
}

BridgeObject pushDeliver(const BridgeObject& params, SimulatorContext&) {
    auto notification = parseNotification(params);
    auto badge = notification.request.content.badge;
    UserNotificationCenter::current().deliver(std::move(notification));
    if (badge) RemoteNotifications::shared().setApplicationIconBadgeNumber(*badge);
    return pushState();
}

BridgeObject pushReceive(const BridgeObject& params, SimulatorContext& context) {
    auto notification = parseNotification(params);
    auto handler = pushHandler(context);
    unsigned options = handler ? handler->willPresent(notification) : 0;
    return {{"handled", handler != nullptr}, {"presentationOptions", options}};
}

BridgeObject pushAction(const BridgeObject& params, SimulatorContext& context) {
    auto* action = findValue(params, "actionId");
    if (!action || !action->isString()) throw SimulatorError("Must provide actionId");
    NotificationResponse response;
    response.notification = parseNotification(params);
    const auto& id = *action->getString();
    response.actionIdentifier = id == "tap"       ? NotificationDefaultActionIdentifier
                                : id == "dismiss" ? NotificationDismissActionIdentifier
                                                  : id;
    if (auto* input = findValue(params, "inputValue")) {
        if (!input->isString()) throw SimulatorError("inputValue must be a text");
        response.userText = *input->getString();
    }
    auto handler = pushHandler(context);
    if (handler) handler->didReceive(response);
    return {{"handled", handler != nullptr}};
}

}  // namespace

void registerPushSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/pushRegistration", pushRegistration);
    methods.add("sim/pushSettings", pushSettings);
    methods.add("sim/pushDeliver", pushDeliver);
    methods.add("sim/pushReceive", pushReceive);
    methods.add("sim/pushAction", pushAction);
    methods.add("sim/pushState", [](const BridgeObject&, SimulatorContext&) { return pushState(); });
}
