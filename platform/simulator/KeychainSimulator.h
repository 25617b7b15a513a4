#pragma once
// sim/keychain {fail?, add?}: drives the device keychain.
// - "fail": {operation: "add"|"update"|"copy"|"delete", status: integer}: the
//   next call of that operation answers the status (one failure).
// - "add": {service, account, value}: plants an item as an older writer left
//   it: account and generic attribute the account's bytes, not synchronizable,
//   accessible when unlocked. "value" a text or an array of byte numbers.
// Answers {"items": [...]} with every item's attributes, never its value:
// {service, account, generic (null when absent), synchronizable, accessible,
// accessGroup (null when none)}, account and generic as arrays of byte numbers.

#include "platform/simulator/SimulatorMethods.h"

void registerKeychainSimulatorMethods(SimulatorMethods& methods);
