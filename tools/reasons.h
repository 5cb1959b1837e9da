// reasons.h: a call's outcome in plain words, read off its host event log, for standard error.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "host/machine/machine.h"
#include "report.h"

namespace talvorn::tool {

// One thing to say about a call: `key` is the same for the same reason in
// any call, `text` the line without the program's name.
struct Reason {
    std::string key;
    std::string text;
};

// What to say about a call: for a nonzero result what it means and what
// returned it (110: no driver could be opened, and why, when the host
// knows: open_failure, or the machine's [driver] open_error; 1: an access
// violation was caught, and during which host call), and a note for each
// DSP that answered the reset with 0xAA without a record of it coming into
// the list (with its version and the FM status).
std::vector<Reason> ExplainCall(const CallReport& call, const sim::Machine& machine, const std::string& open_failure);

// Says each distinct reason once, however many calls give it.
class ReasonPrinter {
  public:
    // The lines not said before, in order.
    std::vector<std::string> New(const std::vector<Reason>& reasons);

  private:
    std::set<std::string> said_;
};

}  // namespace talvorn::tool
