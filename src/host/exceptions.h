// exceptions.h: between the host core and its exception layer (not for the detection code).
#pragma once

namespace talvorn::host {

// The exception layer tells the core when a guard is registered (a detection
// call begins) or removed, so that the core can count calls and log them.
void NoteExceptionHandlerSet();
void NoteExceptionHandlerUnset();

// Installs the host from the environment if no host has been installed yet.
void EnsureHostInstalled();

}  // namespace talvorn::host
