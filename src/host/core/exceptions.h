// exceptions.h: between the host core and its exception layer (not for the detection code).
#pragma once

namespace talvorn::host {

// The exception layer tells the core when a guard is registered (a detection
// call begins) or removed, so that the core can count calls and log them.
void NoteExceptionHandlerSet();
void NoteExceptionHandlerUnset();

// Installs the host with the registered installer (SetDefaultInstaller) if
// no host has been installed yet.
void EnsureHostInstalled();

// Run by HostJumpToRecoveryPoint before it jumps: the installed backends'
// clean-up for a call that ends without closing what it opened (native ports
// give back the access a request holds). Must be async-signal-safe; null for
// none. Set by Install.
void SetRecoveryHook(void (*hook)());

}  // namespace talvorn::host
