// install.cpp: installing a host: its backends (or the null ones), its faults, its log; and the host of a process that installed none.
#include <utility>

#include "host/core/exceptions.h"
#include "host/core/faults.h"
#include "host/core/state.h"

namespace talvorn::host {
namespace {

// Constant-initialized, so that an installer registered while the library
// loads is kept whatever the order of the loading.
Installer DefaultInstaller = nullptr;

}  // namespace

TALVORN_CORE_CONSTINIT Core TheCoreObject;

void Install(HostSetup setup) {
    Core& c = TheCore();
    EnsureGuardPage();
    c.setup = std::move(setup);
    c.driver = c.setup.driver ? c.setup.driver : &c.no_driver;
    c.resources = c.setup.resources ? c.setup.resources : &c.no_adapters;
    SetRecoveryHook(c.setup.on_recovery);
    c.installed = true;
    c.log.clear();
    c.fault_fired.assign(c.setup.faults.size(), false);
    c.calls = 0;
    IndexFaults();
    SelectCallFaults();
    c.requests = 0;
    c.fault_due = false;
}

bool IsInstalled() { return TheCore().installed; }

uint32_t CallsBegun() { return TheCore().calls; }

const std::string& LastOpenFailure() { return TheCore().driver->OpenFailure(); }

void SetDefaultInstaller(Installer installer) { DefaultInstaller = installer; }

void EnsureInstalled() {
    if (TheCore().installed) return;
    if (DefaultInstaller) {
        DefaultInstaller();
        return;
    }
    // Nobody to ask: no driver, and a log that nobody would read.
    HostSetup setup;
    setup.keep_log = false;
    Install(std::move(setup));
}

void EnsureHostInstalled() { EnsureInstalled(); }

}  // namespace talvorn::host
