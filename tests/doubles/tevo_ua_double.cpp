// Test double of libtevo_ua.so: client information and signature reports.
#include <cstdlib>
#include <cstring>

#include "double_recorder.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
doubles::Recorder &g_rec = *new doubles::Recorder("tevo_ua");  // never destroyed
bool g_switchSet = false;
int32_t g_switch = 0;
int32_t g_addResult = 0;
}  // namespace

EXPORT int tua_get_client_info() {
    g_rec.record("tua_get_client_info()");
    return 0;
}

EXPORT int tua_check_switch(int which) {
    g_rec.record("tua_check_switch(%d)", which);
    if (g_switchSet) return g_switch;
    const char *on = std::getenv("TEVO_UA_SWITCH_ON");
    return (which == 19 && on && std::strcmp(on, "1") == 0) ? 1 : 0;
}

EXPORT int tua_add_sign_action(int first, const char *op, const char *serial, int kind, int hashInd,
                               const uint8_t *data, uint32_t dataLen, const uint8_t *sig, uint32_t sigLen, int a10,
                               int a11) {
    g_rec.record("tua_add_sign_action(%d,%s,%s,%d,%d,%s,%u,%s,%u,%d,%d)", first, op ? op : "(null)",
                 serial ? serial : "(null)", kind, hashInd, doubles::hex(data, dataLen).c_str(), dataLen,
                 doubles::hex(sig, sigLen).c_str(), sigLen, a10, a11);
    return g_addResult;
}

EXPORT size_t tua_double_calls(char *buf, size_t cap) { return g_rec.copy(buf, cap); }
EXPORT void tua_double_reset() {
    g_rec.reset();
    g_switchSet = false;
    g_switch = 0;
    g_addResult = 0;
}
EXPORT void tua_double_set_switch(int32_t value) {
    g_switchSet = true;
    g_switch = value;
}
EXPORT void tua_double_set_add_result(int32_t rv) { g_addResult = rv; }
