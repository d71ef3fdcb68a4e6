// Whether the process is exiting, for the unload step.
//
// When a process leaves main (or calls exit) with the library still loaded,
// the library's unload step runs from the dynamic loader's final clean-up,
// after every exit handler: OpenSSL has freed its global state by then, the
// drivers' own static objects are destroyed, and so are the library's. A
// finalisation from there would touch freed memory, so at process exit the
// unload step does nothing (the operating system takes back what the process
// held). When the library is unloaded while the process goes on (dlclose),
// the unload step finalises as usual.
//
// The sign of an exit is an exit handler of ours: exit handlers run before
// the loader's clean-up at exit, and after the unload step at dlclose.
#pragma once

namespace tevo::exports {

// Registers the exit handler.  Called by the load step and again once the
// engine has first started (the handler must be registered after OpenSSL's,
// and after the loader's own, which a program linked with the library
// registers only after the load step).
void watchProcessExit();

bool processExiting();

}  // namespace tevo::exports
