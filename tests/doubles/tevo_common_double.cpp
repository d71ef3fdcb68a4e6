// Test double of libtevo_common.so: module status and certificate revocation.
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "double_recorder.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct State {
    doubles::Recorder rec{"tevo_common"};
    std::map<std::string, uint32_t> status;
    std::set<std::string> revoked;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

std::string serialHex(const uint8_t *der, uint32_t len) {
    const unsigned char *p = der;
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(len));
    if (!x) return {};
    std::string out;
    if (BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(x), nullptr)) {
        if (char *h = BN_bn2hex(bn)) {
            out = h;
            OPENSSL_free(h);
        }
        BN_free(bn);
    }
    X509_free(x);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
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
