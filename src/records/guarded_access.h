// guarded_access.h: code that reads or writes memory whose faults are the exception guard's to catch.
#pragma once

// Memory the library is handed from outside may be bad: the caller's array
// (null, or gone since the last call), or a record address the resource
// manager gives. The access violation that gives is the guard's to catch,
// so the undefined-behaviour checks of a sanitizer build must not stop the
// process first. Put on each function that makes such an access itself
// (an inline function's checks are those of the function it is written in).
#define GUARD_CATCHES_ITS_FAULTS __attribute__((no_sanitize("undefined")))
