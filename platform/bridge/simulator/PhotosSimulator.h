#pragma once
// sim/photoAlbum {failure?}: drives the saved-photos album. "failure" a text
// makes every later write fail with that description; null makes writes
// succeed again; left out keeps it. Answers the album's state
// {saved: [{width, height}, ...], failure: text or null, pending: number}.

#include "platform/bridge/SimulatorMethods.h"

void registerPhotosSimulatorMethods(SimulatorMethods& methods);
