// state.cpp: the one copy of the records' state.
#include "records/state.h"

namespace talvorn::records {

constinit State ProcessState{};

}  // namespace talvorn::records
