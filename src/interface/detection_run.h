// detection_run.h: one detection: open the driver, tell the bus, run its searches, close.
#pragma once

// 0, or the driver open's return code when the open failed.
int RunDetection();
