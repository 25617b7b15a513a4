#pragma once
// The simulated system's side of push notifications. NOTIFICATION is
// {"id": text, "title"?, "subtitle"?, "body"?: text, "badge"?: integer,
// "data"?: object} (absent texts are empty; no badge: the content carries none).
//
// sim/pushRegistration: the system answers a remote registration, posting
//   hostRemoteRegistrationSucceeded or hostRemoteRegistrationFailed, with one of
//   {"token": hexadecimal text} the device token as bytes;
//   {"token": any other JSON value} a token of a kind the system never gives;
//   {"tokenText": text} the token as text;
//   {"error": text} a failure with that description;
//   {"failWithoutError": true} a failure without an error object (false: not given).
//   Two of them together are refused ("token cannot be given with error").
// sim/pushSettings {status?, grant?, error?}: the user's permission: "status"
//   "notDetermined", "denied", "authorized", "provisional" or "ephemeral";
//   "grant" what the user answers when asked; "error" the description with
//   which authorisation requests fail (null: they succeed again).
// sim/pushDeliver {notification: NOTIFICATION}: the system delivers it to the
//   notification centre's list (its badge, if any, goes on the app icon).
// sim/pushReceive {notification: NOTIFICATION}: it arrives while the app is in
//   the foreground: the host's push handler decides how it is shown. Answers
//   {"handled": whether a handler is installed, "presentationOptions": bits}.
// sim/pushAction {actionId, inputValue?, notification: NOTIFICATION}: the user
//   responds: "tap" opens it, "dismiss" dismisses it, any other text is one of
//   the app's actions; "inputValue" makes it a text-input response. Answers
//   {"handled"}.
// sim/pushState {}: the state.
// The methods other than sim/pushReceive and sim/pushAction answer the state:
//   {"registered", "registrationRequests", "badge", "status", "grant",
//    "error"?, "authorizationRequests": [option bits...], "delivered": [ids]}.

#include "platform/simulator/SimulatorMethods.h"

void registerPushSimulatorMethods(SimulatorMethods& methods);
