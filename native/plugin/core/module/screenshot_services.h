#pragma once
// Screenshot enrolment's ties to the module: its feature switches, runtime library and log lines
// at load, and at unload the stop and join of every screenshot batch thread.

namespace orvane {

void installScreenshotServices();
// Abandons every screenshot batch and joins its thread; logs how many there were and how long
// the joins took (a warning above 3 s).
void stopScreenshotWorkers();

} // namespace orvane
