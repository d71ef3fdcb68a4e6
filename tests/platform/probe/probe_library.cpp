// A library for the dynamic-loading tests: a constant and a counter whose
// value shows whether the library was really unloaded in between.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;
}

PROBE_EXPORT int probe_answer() { return 42; }
PROBE_EXPORT int probe_count_call() { return ++g_calls; }
