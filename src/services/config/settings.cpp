// SAF_Config's settings and the registry version queries.
#include "services/config/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "saf.h"

namespace tevo::services {
namespace {

// Held once for the process, so a value set through one application handle also applies to the
// handles that come after it.
uint32_t g_deviceTypeMask = 0xF;
uint32_t g_connectFirstDevice = 0;

// Copying into a zeroed word accepts any alignment and any length. On a little-endian machine the
// bytes 0B 02 with len 2 give 0x20B; len 0 gives 0, and bytes after the fourth are ignored.
uint32_t integerValue(const uint8_t *value, uint32_t len) {
    uint32_t v = 0;
    std::memcpy(&v, value, len < sizeof v ? len : sizeof v);
    return v;
}

// Returns a view into the caller's buffer, not a copy, so it is valid only as long as that buffer.
// The bytes "ab\0cd" with len 5 give "ab".
std::string_view textValue(const uint8_t *value, uint32_t len) {
    const void *zero = std::memchr(value, 0, len);
    size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - value) : len;
    return {reinterpret_cast<const char *>(value), n};
}

// The string types: their names in log lines and their field sizes
// (terminator included).
struct TextSetting {
    const char *name;
    uint32_t size;
};

// Null means that the type is not a text, which sends S_SAF_Config on to its integer branch. The
// entries are static, so the returned pointers stay valid.
const TextSetting *textSetting(uint32_t type) {
    static constexpr TextSetting kUrl{"SAF_SET_TSP_URL", 256};
    static constexpr TextSetting kUser{"SAF_SET_TSP_USERNAME", 32};
    static constexpr TextSetting kPassword{"SAF_SET_TSP_PASSWORD", 32};
    static constexpr TextSetting kDigest{"SAF_SET_TSP_DIGEST_ALG", 8};
    switch (type) {
    case kConfigTspUrl: return &kUrl;
    case kConfigTspUserName: return &kUser;
    case kConfigTspPassword: return &kPassword;
    case kConfigTspDigestAlg: return &kDigest;
    default: return nullptr;
    }
}

// The URL arrives in the ANSI code page; a text that does not convert
// leaves the setting as it was.
void setTspUrl(TspSettings *tsp, std::string_view ansi) {
    // The conversion goes through UTF-8 in two steps, into locals. tsp->url is assigned only when
    // both have succeeded, which is what keeps the old URL on failure.
    std::string utf8;
    std::u16string wide;
    if (platform::xencoding_gbk_to_utf8(ansi, &utf8) != platform::kCodePageOk ||
        platform::xencoding_utf8_to_utf16(utf8, &wide) != platform::kCodePageOk) {
        TEVO_LOG_WAR("SAF_Config SAF_SET_TSP_URL cannot convert the url, unchanged\n");
        return;
    }
    tsp->url = std::move(wide);
}

}  // namespace

uint32_t deviceTypeMask() { return g_deviceTypeMask; }
void setDeviceTypeMask(uint32_t mask) { g_deviceTypeMask = mask; }
uint32_t connectFirstDevice() { return g_connectFirstDevice; }
void setConnectFirstDevice(uint32_t value) { g_connectFirstDevice = value; }

// Must agree with the cases of S_SAF_Config that write through h: a type added there and not here
// would be reported as needing no handle. The other supported types change only the process-wide
// values.
bool configTypeUsesHandle(uint32_t type) {
    switch (type) {
    case kConfigTspEnabled:
    case kConfigTspUrl:
    case kConfigTspUserName:
    case kConfigTspPassword:
    case kConfigTspDigestAlg:
    case kConfigTspTimeout:
    case kConfigReserved12:
    case kConfigReserved13: return true;
    default: return false;
    }
}

uint32_t S_SAF_Config(SafAppHandle *h, uint32_t type, const uint8_t *value, uint32_t len) {
    if (const TextSetting *t = textSetting(type)) {
        // The limit applies to len itself, before the text is cut at a zero byte. A URL with len
        // 255 passes and one with len 256 is refused, even if a zero comes early in it.
        if (len >= t->size) {
            TEVO_LOG_ERR("SAF_Config %s set length too long %u must less than %u\n", t->name, len, t->size);
            return SAR_IndataErr;
        }
        std::string_view text = textValue(value, len);
        switch (type) {
        // A URL that cannot be converted is only logged by setTspUrl, so the call still returns
        // SAR_Ok.
        case kConfigTspUrl: setTspUrl(&h->tsp, text); break;
        case kConfigTspUserName: h->tsp.userName = text; break;
        case kConfigTspPassword: h->tsp.password = text; break;
        // Only kConfigTspDigestAlg can arrive here, since textSetting returned an entry and its
        // three other types have their own cases.
        default: h->tsp.digestAlg = text; break;
        }
        return SAR_Ok;
    }
    const uint32_t v = integerValue(value, len);
    switch (type) {
    // This type cannot clear the low four bits: 0x10 gives 0x1F, and 0 gives 0xF.
    // kConfigDeviceTypeMask stores the value unchanged and can clear them.
    case kConfigDeviceTypesAdd: g_deviceTypeMask = v | 0xF; break;
    case kConfigTspEnabled: h->tsp.enabled = v; break;
    case kConfigTspTimeout: h->tsp.timeout = v; break;
    case kConfigDeviceTypeMask: g_deviceTypeMask = v; break;
    case kConfigReserved12: h->configType12 = v; break;
    case kConfigReserved13: h->configType13 = v; break;
    case kConfigConnectFirstDevice: g_connectFirstDevice = v; break;
    default:
        TEVO_LOG_ERR("SAF_Config unsupport type %u\n", type);
        return SAR_IndataErr;
    }
    return SAR_Ok;
}

// The default is stored before anything can fail, so each early return leaves a usable version
// behind.
uint32_t S_SAF_GetVersion(uint32_t *version) {
    *version = kDefaultVersion;
    char text[kVersionTextSize] = {};
    if (platform::xreg_query_string(kMiddlewareVersionKey, kVersionValueName, text, sizeof text) !=
        platform::kRegOk)
        return SAR_Ok;
    // The text "2.1.7" gives 0x02010007. "2.1" fills only a and b, so the count is 2 and the
    // default stays.
    int a = 0, b = 0, c = 0;
    // Only a complete a.b.c replaces the default.
    if (std::sscanf(text, "%d.%d.%d", &a, &b, &c) != 3) return SAR_Ok;
    *version = (static_cast<uint32_t>(a) << 24) + (static_cast<uint32_t>(b) << 16) + static_cast<uint32_t>(c);
    return SAR_Ok;
}

// Unlike S_SAF_GetVersion, this has no default and reports a failed read to the caller. An
// unsupported type is refused before `out` is touched.
uint32_t S_SAF_Ext_GetProductVersion(uint32_t productType, char *out) {
    const char *key = nullptr;
    if (productType == 1)
        key = kCertManagerVersionKey;
    else if (productType == 2)
        key = kMiddlewareVersionKey;
    else {
        TEVO_LOG_ERR("SAF_Ext_GetProductVersion, unsupport productType %d\n", static_cast<int>(productType));
        return SAR_NotSupportYetErr;
    }
    int rv = platform::xreg_query_string(key, kVersionValueName, out, kProductVersionSize);
    if (rv != platform::kRegOk) {
        TEVO_LOG_ERR("SAF_Ext_GetProductVersion, xreg_query_string rv = %d\n", rv);
        return SAR_UnknownErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services
