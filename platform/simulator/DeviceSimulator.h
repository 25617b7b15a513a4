#pragma once
// sim/device {idiom?, width?, height?, vendorId?, name?, systemVersion?,
//   languages?, batteryLevel?, batteryState?, simulator?}: sets the simulated device; keys
//   left out keep their value, and a bad request changes nothing.
//   - "idiom": "phone" or "pad"; "width", "height": the screen size in
//     points, both given together;
//   - "vendorId": the vendor identifier, a UUID text in either case, or null
//     for none; "name": the device name; "systemVersion": the system version
//     text (any text: the platform's is not checked either);
//   - "languages": the preferred languages, an array of texts (may be empty);
//   - "batteryLevel": a number from 0 to 1; "batteryState": "unknown",
//     "unplugged", "charging" or "full" (what the hardware reports; readers
//     see it only while they monitor the battery);
//   - "simulator": Boolean, whether the app runs in a simulator (true until
//     set; a device without it is a real one, whose camera can be used).
// Answers the device as it now is: {idiom, width, height, vendorId (upper
// case, or null), name, systemVersion, languages, batteryLevel, batteryState,
// batteryMonitoring (on or off now), batteryMonitoringHistory (every change
// of the monitoring flag, in order), simulator}.

#include "platform/simulator/SimulatorMethods.h"

void registerDeviceSimulatorMethods(SimulatorMethods& methods);
