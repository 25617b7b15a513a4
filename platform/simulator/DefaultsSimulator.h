#pragma once
// sim/defaults {global?: {...}, registration?: {...}}: replaces the standard
// user defaults' read-only domains (the global domain every app sees, and the
// registration domain of defaults for keys never set); keys left out keep
// their domain. Answers the three domains as they now are: {application,
// global, registration}.

#include "platform/simulator/SimulatorMethods.h"

void registerDefaultsSimulatorMethods(SimulatorMethods& methods);
