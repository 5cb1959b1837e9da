// record.h: --record FILE: a recording of the run, and what the command says about recordings.
#pragma once

#include <memory>
#include <string>

#include "host/layers/recorder.h"
#include "host/machine/machine.h"

namespace talvorn::tool {

// A recording of a run on machine, into path, its head naming the tool.
// Null with *error set (one line naming the file) when it cannot be made.
std::unique_ptr<layers::Recording> StartRecording(const std::string& path, const sim::Machine& machine,
                                                  const std::string& tool, std::string* error);

// The line said once when a replay makes more calls than its machine
// recorded, before the first such call; empty for any other call.
std::string PastRecordingNote(const sim::Machine& machine, unsigned call, unsigned calls);

}  // namespace talvorn::tool
