// Test double of libtevo_common.so: module status and certificate revocation.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "double_recorder.h"

#include "double_export.h"

namespace {
struct State {
    doubles::Recorder rec{"tevo_common"};
    std::map<std::string, uint32_t> status;
    std::set<std::string> revoked;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

// One DER element at `p` (within `end`): its tag, content and the end of the
// element.  False when it does not fit.
bool element(const uint8_t *p, const uint8_t *end, uint8_t *tag, const uint8_t **content, const uint8_t **next) {
    if (end - p < 2) return false;
    *tag = p[0];
    size_t len = p[1];
    const uint8_t *q = p + 2;
    if (len & 0x80) {
        size_t n = len & 0x7F;
        if (n == 0 || n > 4 || static_cast<size_t>(end - q) < n) return false;
        len = 0;
        for (size_t i = 0; i < n; ++i) len = (len << 8) | *q++;
    }
    if (static_cast<size_t>(end - q) < len) return false;
    *content = q;
    *next = q + len;
    return true;
}

// The certificate's serial number as lower-case hexadecimal (as OpenSSL's
// BN_bn2hex writes it), read straight from the DER; empty when the bytes do
// not hold a certificate's serial.
std::string serialHex(const uint8_t *der, uint32_t len) {
    const uint8_t *end = der + len, *c, *next;
    uint8_t tag;
    if (!der || !element(der, end, &tag, &c, &next) || tag != 0x30) return {};  // Certificate
    const uint8_t *certEnd = next;
    if (!element(c, certEnd, &tag, &c, &next) || tag != 0x30) return {};  // tbsCertificate
    const uint8_t *tbsEnd = next;
    if (!element(c, tbsEnd, &tag, &c, &next)) return {};
    if (tag == 0xA0 && !element(next, tbsEnd, &tag, &c, &next)) return {};  // [0] version
    if (tag != 0x02 || c == next || (c[0] & 0x80)) return {};              // positive INTEGER
    while (next - c > 1 && c[0] == 0) ++c;
    std::string hex = doubles::hex(c, static_cast<size_t>(next - c));
    return hex == "00" ? "0" : hex;
}
}  // namespace

EXPORT int tc_module_status_init(int flag) {
    st().rec.record("tc_module_status_init(%d)", flag);
    return 0;
}

EXPORT int tc_module_status_release() {
    st().rec.record("tc_module_status_release()");
    return 0;
}

EXPORT int tc_module_status_get(const char *module, uint32_t *status) {
    st().rec.record("tc_module_status_get(%s)", module ? module : "(null)");
    if (!module || !status) return -1;
    auto it = st().status.find(module);
    if (it != st().status.end())
        *status = it->second;
    else if (doubles::inList(std::getenv("TEVO_COMMON_STALE_MODULES"), module))
        *status = 1;
    return 0;
}

EXPORT int tc_check_cert_revoke(const uint8_t *der, uint32_t len, int flag) {
    std::string serial = serialHex(der, len);
    st().rec.record("tc_check_cert_revoke(serial=%s,len=%u,%d)", serial.c_str(), len, flag);
    if (!serial.empty() &&
        (st().revoked.count(serial) || doubles::inList(std::getenv("TEVO_COMMON_REVOKED_SERIALS"), serial)))
        return -3;
    return 0;
}

EXPORT size_t tc_double_calls(char *buf, size_t cap) { return st().rec.copy(buf, cap); }
EXPORT void tc_double_reset() {
    st().rec.reset();
    st().status.clear();
    st().revoked.clear();
}
EXPORT void tc_double_set_module_status(const char *module, uint32_t status) { st().status[module] = status; }
EXPORT void tc_double_revoke_serial(const char *serialHex) { st().revoked.insert(serialHex); }
