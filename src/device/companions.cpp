/*
 * Gives access to four optional companion libraries that are loaded while the program runs. Each
 * wrapper asks bind() for an export by name, which loads the library at the first request, and
 * does nothing or returns a fixed result when the library or export is missing. The legacy library
 * is handled differently: legacyApi() binds its functions once into a table and hands that out.
 * The records live behind plain pointers until releaseCompanions() closes the libraries.
 */
#include "device/companions.h"

#include <cstdio>
#include <cstring>

#include "platform/dynload.h"

namespace tevo::device {

namespace {

// The records below are made on first use and freed by releaseCompanions()
// at unload; plain pointers rather than static objects, so that the unload
// step never meets an already destroyed record.

// One companion library, loaded on first use by its platform name.
class Companion {
public:
    // Keeps the pointer and not a copy, so the name must outlive the object.
    explicit Companion(const char *fileName) : fileName_(fileName) {}

    bool loaded() {
        if (!tried_) {
            // Set before the attempt, so a library that failed to open is not looked for again on
            // later calls.
            tried_ = true;
            lib_.open(fileName_);
        }
        return lib_.isOpen();
    }
    void *symbol(const char *name) { return loaded() ? lib_.symbol(name) : nullptr; }

private:
    const char *fileName_;
    bool tried_ = false;
    platform::DynamicLibrary lib_;
};

Companion *g_common = nullptr;
Companion &common() {
    if (!g_common) g_common = new Companion(TEVO_PLATFORM_LIBRARY_NAME("tevo_common"));
    return *g_common;
}
Companion *g_ua = nullptr;
Companion &ua() {
    if (!g_ua) g_ua = new Companion(TEVO_PLATFORM_LIBRARY_NAME("tevo_ua"));
    return *g_ua;
}
Companion *g_history = nullptr;
Companion &history() {
    if (!g_history) g_history = new Companion(TEVO_PLATFORM_LIBRARY_NAME("KeyHistory"));
    return *g_history;
}
Companion *g_legacy = nullptr;
Companion &legacy() {
    if (!g_legacy) g_legacy = new Companion(TEVO_PLATFORM_LIBRARY_NAME("TEVO_API"));
    return *g_legacy;
}

template <typename Fn>
Fn bind(Companion &lib, const char *name) {
    // Nothing checks Fn against the real export: the signature written at each call has to match
    // the library's.
    return reinterpret_cast<Fn>(lib.symbol(name));
}

struct LegacyBinding {
    bool bound = false;
    bool present = false;
    LegacyApi api{};
};
LegacyBinding *g_legacyBinding = nullptr;
LegacyBinding &legacyBinding() {
    if (!g_legacyBinding) g_legacyBinding = new LegacyBinding;
    return *g_legacyBinding;
}

uint32_t word(const uint8_t *raw, size_t at) {
    uint32_t v;
    // Copied rather than cast, because raw + at need not be aligned for uint32_t. The bytes are
    // taken in the machine's own order, and the caller keeps at + 4 within the record.
    std::memcpy(&v, raw + at, 4);
    return v;
}

}  // namespace

void moduleStatusInit() {
    if (auto fn = bind<int (*)(int)>(common(), "tc_module_status_init")) fn(1);
}

void moduleStatusRelease() {
    if (auto fn = bind<int (*)()>(common(), "tc_module_status_release")) fn();
}

uint32_t moduleStatus(const char *driverPath) {
    // Stays 0 on every early return, so 0 also stands for a null path, a missing export or a name
    // that gives no module.
    uint32_t status = 0;
    if (!driverPath) return status;
    auto fn = bind<int (*)(const char *, uint32_t *)>(common(), "tc_module_status_get");
    if (!fn) return status;
    // The module name: the driver's file name up to its first ".".
    const char *name = driverPath;
    for (const char *p = driverPath; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    char module[128] = {0};
    // The width 127 leaves room for the terminator in 128 bytes. "/opt/abc.x.so" gives "abc"; a
    // file name that is empty or starts with "." matches nothing and ends here.
    if (std::sscanf(name, "%127[^.]", module) != 1) return status;
    fn(module, &status);
    return status;
}

bool certRevoked(const uint8_t *der, uint32_t len) {
    auto fn = bind<int (*)(const uint8_t *, uint32_t, int)>(common(), "tc_check_cert_revoke");
    // Only -3 counts as revoked; other results, and a missing export, give false.
    return fn && fn(der, len, 0) == -3;
}

void usageClientInfo() {
    if (auto fn = bind<int (*)()>(ua(), "tua_get_client_info")) fn();
}

bool usageReportOn() {
    auto fn = bind<int (*)(int)>(ua(), "tua_check_switch");
    return fn && fn(19) == 1;
}

int32_t usageAddSignAction(const char *op, const char *serialHex, int32_t kind, int32_t hashIndication,
                           const uint8_t *data, uint32_t dataLen, const uint8_t *sig, uint32_t sigLen) {
    using Fn = int (*)(int, const char *, const char *, int, int, const uint8_t *, uint32_t, const uint8_t *,
                       uint32_t, int, int);
    auto fn = bind<Fn>(ua(), "tua_add_sign_action");
    if (!fn) return 0;
    return fn(-1, op, serialHex, kind, hashIndication, data, dataLen, sig, sigLen, 0, 0);
}

uint32_t DeviceRecord::type() const { return word(raw, 320); }
uint32_t DeviceRecord::mask() const { return word(raw, 348); }

int32_t lastDeviceInfo(DeviceRecord *record) {
    auto fn = bind<int (*)(uint8_t *)>(history(), "GetLastDeviceInfo");
    if (!fn || !record) return -1;
    std::memset(record->raw, 0, sizeof record->raw);
    return fn(record->raw);
}

bool allDeviceInfo(std::vector<DeviceRecord> *records) {
    // GetAllDeviceInfo(records, count): with null records it reports the
    // count; then it fills at most *count records.
    auto fn = bind<int (*)(uint8_t *, uint32_t *)>(history(), "GetAllDeviceInfo");
    if (!fn || !records) return false;
    uint32_t count = 0;
    if (fn(nullptr, &count) != 0) return false;
    records->assign(count, DeviceRecord{});
    if (count == 0) return true;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * DeviceRecord::kSize);
    uint32_t got = count;
    if (fn(raw.data(), &got) != 0) return false;
    // The number may have changed between the two calls. With count 3, a got of 2 shortens the
    // list to 2, while a got of 5 is ignored because raw holds 3 records.
    if (got < count) count = got;
    records->resize(count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy((*records)[i].raw, raw.data() + static_cast<size_t>(i) * DeviceRecord::kSize, DeviceRecord::kSize);
    return true;
}

const LegacyApi *legacyApi() {
    LegacyBinding &b = legacyBinding();
    if (!b.bound) {
        b.bound = true;
        b.present = legacy().loaded();
        if (b.present) {
            LegacyApi &a = b.api;
// The field's name serves as the export's name, so the two must stay equal. An absent export
// leaves a null pointer, which users of the table have to check for.
#define TEVO_BIND_LEGACY(fn) a.fn = bind<decltype(a.fn)>(legacy(), #fn)
            TEVO_BIND_LEGACY(TEVO_SetDeviceType);
            TEVO_BIND_LEGACY(TEVO_Initialize);
            TEVO_BIND_LEGACY(TEVO_Finalize);
            TEVO_BIND_LEGACY(TEVO_Login);
            TEVO_BIND_LEGACY(TEVO_ChangePin);
            TEVO_BIND_LEGACY(TEVO_Logout);
            TEVO_BIND_LEGACY(TEVO_isLogin);
            TEVO_BIND_LEGACY(TEVO_ReadLabel);
            TEVO_BIND_LEGACY(TEVO_ReadUsrDataFile);
            TEVO_BIND_LEGACY(TEVO_WriteUsrDataFile);
            TEVO_BIND_LEGACY(TEVO_Pkcs1RsaSign);
            TEVO_BIND_LEGACY(TEVO_Pkcs1RsaDecrypt);
            TEVO_BIND_LEGACY(TEVO_OpenPkcs7Envelope);
            TEVO_BIND_LEGACY(TEVO_OpenCMSEnvelope);
            TEVO_BIND_LEGACY(DO_AppGetTime);
            TEVO_BIND_LEGACY(DO_AppGetStamp);
            TEVO_BIND_LEGACY(DO_AppVerifyStamp);
            TEVO_BIND_LEGACY(DO_AppGetFileStamp);
            TEVO_BIND_LEGACY(DO_AppVerifyFileStamp);
#undef TEVO_BIND_LEGACY
        }
    }
    // Points into g_legacyBinding, so it must not be kept past releaseCompanions().
    return b.present ? &b.api : nullptr;
}

void releaseCompanions() {
    for (Companion **c : {&g_common, &g_ua, &g_history, &g_legacy}) {
        delete *c;  // closes the library
        *c = nullptr;
    }
    // Goes together with the libraries, whose closing makes the bound addresses invalid; a later
    // legacyApi() loads and binds afresh.
    delete g_legacyBinding;
    g_legacyBinding = nullptr;
}

}  // namespace tevo::device
