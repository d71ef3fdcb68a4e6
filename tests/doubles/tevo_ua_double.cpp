// Test double of libtevo_ua.so: client information and signature reports.
#include <cstdlib>
#include <cstring>

#include "double_recorder.h"

#include "double_export.h"

namespace {
struct State {
    doubles::Recorder rec{"tevo_ua"};
    // While this is false, switchValue is ignored and tua_check_switch consults the environment,
    // so a forced 0 differs from no setting.
    bool switchSet = false;
    int32_t switchValue = 0;
    int32_t addResult = 0;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }
}  // namespace

EXPORT int tua_get_client_info() {
    st().rec.record("tua_get_client_info()");
    return 0;
}

// A value from tua_double_set_switch wins for every `which`. Otherwise the answer is 1 only for 19
// with TEVO_UA_SWITCH_ON exactly "1"; the variable is read on each call, so changing it needs no
// reset.
EXPORT int tua_check_switch(int which) {
    st().rec.record("tua_check_switch(%d)", which);
    if (st().switchSet) return st().switchValue;
    const char *on = std::getenv("TEVO_UA_SWITCH_ON");
    return (which == 19 && on && std::strcmp(on, "1") == 0) ? 1 : 0;
}

// The call is recorded before addResult is returned, so a report made to fail still appears in the
// log, with both buffers in hex.
EXPORT int tua_add_sign_action(int first, const char *op, const char *serial, int kind, int hashInd,
                               const uint8_t *data, uint32_t dataLen, const uint8_t *sig, uint32_t sigLen, int a10,
                               int a11) {
    st().rec.record("tua_add_sign_action(%d,%s,%s,%d,%d,%s,%u,%s,%u,%d,%d)", first, op ? op : "(null)",
                 serial ? serial : "(null)", kind, hashInd, doubles::hex(data, dataLen).c_str(), dataLen,
                 doubles::hex(sig, sigLen).c_str(), sigLen, a10, a11);
    return st().addResult;
}

EXPORT size_t tua_double_calls(char *buf, size_t cap) { return st().rec.copy(buf, cap); }
// Clearing switchSet hands the decision back to TEVO_UA_SWITCH_ON, which a reset leaves as it is.
EXPORT void tua_double_reset() {
    st().rec.reset();
    st().switchSet = false;
    st().switchValue = 0;
    st().addResult = 0;
}
EXPORT void tua_double_set_switch(int32_t value) {
    st().switchSet = true;
    st().switchValue = value;
}
EXPORT void tua_double_set_add_result(int32_t rv) { st().addResult = rv; }
