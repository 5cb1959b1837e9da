// detection_run.h: one detection: open the driver, tell the bus, run its searches, close.
#pragma once

// 0, or the driver open's return code when the open failed.
int RunDetection();

// 1 on a Micro Channel machine (hardware flags bit 2), else 0.
int IsMicroChannel();

// The searches of a machine without Micro Channel, in their fixed order.
void DetectIsa();
