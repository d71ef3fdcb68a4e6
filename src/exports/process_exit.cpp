#include "exports/process_exit.h"

#include <atomic>
#include <cstdlib>

namespace tevo::exports {

namespace {
std::atomic<bool> g_exiting{false};
std::atomic<int> g_registrations{0};

extern "C" void tevoMarkProcessExiting() { g_exiting.store(true); }
}  // namespace

void watchProcessExit() {
    // Two registrations suffice: the load step's, and the first one after
    // the engine started.
    if (g_registrations.fetch_add(1) < 2) std::atexit(tevoMarkProcessExiting);
}

bool processExiting() { return g_exiting.load(); }

}  // namespace tevo::exports
