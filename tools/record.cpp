// record.cpp: --record FILE, and the note of a replay past its recorded calls.
#include "record.h"

#include <ctime>

namespace talvorn::tool {

// Stamps a recording's origin with machine name, tool and UTC start time before creating the file,
// and words the notice for the first call beyond a machine's recorded count.
std::unique_ptr<layers::Recording> StartRecording(const std::string& path, const sim::Machine& machine,
                                                  const std::string& tool, std::string* error) {
    layers::RecordingOrigin origin;
    origin.machine = machine.name;
    origin.tool = tool;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char when[32] = "";
    // If gmtime_r fails, when keeps its initial empty string and the recording is still attempted.
    if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    origin.when = when;
    return layers::Recording::Create(path, std::move(origin), error);
}

std::string PastRecordingNote(const sim::Machine& machine, unsigned call, unsigned calls) {
    // With 3 recorded calls only call 4 gets the note; a machine with no recorded calls never
    // does.
    if (machine.calls == 0 || call != machine.calls + 1) return "";
    std::string later = call == calls ? "call " + std::to_string(call) + " is"
                                      : "calls " + std::to_string(call) + " to " + std::to_string(calls) + " are";
    return "machine " + machine.name + " recorded " + std::to_string(machine.calls) +
           (machine.calls == 1 ? " call" : " calls") + "; " + later + " answered as by an empty machine";
}

}  // namespace talvorn::tool
