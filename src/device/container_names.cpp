/*
 * Turns a caller-visible container name into a driver index, a device index and the name used on
 * the device, and reads the key type out of the same text. Both parsers reject null names and
 * names over 250 bytes, then work on a copy cut at the first zero byte. A scan container takes its
 * indices from the process-wide pair held here instead of from its text, so both values have to be
 * set before such a name resolves.
 */
#include "device/container_names.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "device/skf_driver.h"
#include "saf.h"

namespace tevo::device {

namespace {

constexpr std::string_view kScan = "SCAN_CONTAINER";

// The decimal number at the start of `s`, read up to its first non-digit
// (an optional sign first; no digits reads as 0).
int32_t leadingNumber(const char *s) {
    // strtol stops at the first non-digit, so "2_D13" reads as 2. Where long has 64 bits, a plain
    // cast would turn 4294967296 into 0, a plausible index; clamping keeps it a huge number that
    // the range checks can refuse.
    long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(v);
}

std::string terminatedCopy(const uint8_t *name, uint32_t nameLen) {
    std::string s(reinterpret_cast<const char *>(name), nameLen);
    // A zero inside the caller's bytes ends the name, as in the C text.
    s.resize(std::strlen(s.c_str()));
    return s;
}

}  // namespace

// Returned by reference, so assigning to the call's result changes the one shared value.
int32_t &scanDriverIndex() {
    static int32_t index = -1;
    return index;
}

int32_t &scanDeviceIndex() {
    static int32_t index = -1;
    return index;
}

bool isScanContainerName(const uint8_t *name, uint32_t nameLen) {
    if (!name) return false;
    std::string_view v(reinterpret_cast<const char *>(name), nameLen);
    return v.find(kScan) != std::string_view::npos;
}

uint32_t GetIndexFromContainerName(const uint8_t *name, uint32_t nameLen, int32_t *driverIndex, int32_t *deviceIndex,
                                   char *plainName, uint32_t *plainNameLen, uint32_t deviceCount) {
    if (!name || !driverIndex || !deviceIndex) return SAR_IndataErr;
    if (nameLen > kMaxContainerNameLen) {
        TEVO_LOG_ERR("GetIndexFromContainerName, uiContainerNameLen too much, uiContainerNameLen = %u\n", nameLen);
        return SAR_IndataLenErr;
    }
    const std::string text = terminatedCopy(name, nameLen);

    if (text.find(kScan) != std::string::npos) {
        if (scanDriverIndex() == -1 || scanDeviceIndex() == -1) return SAR_IndataErr;
        *driverIndex = scanDriverIndex();
        *deviceIndex = scanDeviceIndex();
        if (plainName && plainNameLen) {
            // The terminator needs a byte beyond the 14 characters, so a capacity of 14 fails and
            // 15 passes. Both indices are already written when this fails.
            if (*plainNameLen <= kScan.size()) return SAR_IndataLenErr;
            std::memcpy(plainName, kScan.data(), kScan.size());
            plainName[kScan.size()] = 0;
            *plainNameLen = static_cast<uint32_t>(kScan.size());
        }
        return SAR_Ok;
    }

    size_t t = text.find("_T");
    if (t == std::string::npos) {
        TEVO_LOG_ERR("GetIndexFromContainerName, _T not found [%s]\n", text.c_str());
        return SAR_IndataErr;
    }
    size_t d = text.find("_D");
    if (d == std::string::npos) {
        TEVO_LOG_ERR("GetIndexFromContainerName, _D not found [%s]\n", text.c_str());
        return SAR_IndataErr;
    }
    // For "Key1_Append_SM2_CONTAINER_T2_D13" these read 2 and 13. A negative value is caught below
    // before it is cast to unsigned or used to index the driver table.
    int32_t drv = leadingNumber(text.c_str() + t + 2);
    int32_t dev = leadingNumber(text.c_str() + d + 2);

    // Indices must name a loaded driver and a device of the table.
    if (drv < 0 || static_cast<uint32_t>(drv) >= kDriverTableSize || !driverTable()[drv].loaded() || dev < 0 ||
        static_cast<uint32_t>(dev) >= deviceCount) {
        TEVO_LOG_ERR("GetIndexFromContainerName, index out of range [%s] nDeviceTypeIndex = %d nDeviceIndex = %d\n",
                     text.c_str(), drv, dev);
        return SAR_IndataErr;
    }
    *driverIndex = drv;
    *deviceIndex = dev;

    size_t append = text.find("_Append");
    // The suffix is dropped along with the indices: the name above gives "Key1", 4 characters
    // needing a capacity of 5. "Key1_T2_D13" has no suffix and is cut at "_T" instead, with the
    // same result.
    size_t plainLen = append != std::string::npos ? append : t;
    if (!plainName || !plainNameLen) return SAR_Ok;
    if (plainLen >= *plainNameLen) {
        TEVO_LOG_ERR(
            "GetIndexFromContainerName, *uiSKFContainerNameLen not enough, *uiSKFContainerNameLen = %u, need length "
            "= %u \n",
            *plainNameLen, static_cast<uint32_t>(plainLen + 1));
        return SAR_IndataLenErr;
    }
    std::memcpy(plainName, text.data(), plainLen);
    plainName[plainLen] = 0;
    *plainNameLen = static_cast<uint32_t>(plainLen);
    return SAR_Ok;
}

uint32_t resolveContainerName(const uint8_t *name, uint32_t nameLen, uint32_t deviceCount, KeyLocation *loc) {
    char plain[kMaxContainerNameLen + 2];
    // Room for 250 characters and a terminator, so an accepted name cannot fail the capacity
    // check. On failure loc therefore keeps its former contents.
    uint32_t plainLen = sizeof plain;
    uint32_t rv = GetIndexFromContainerName(name, nameLen, &loc->driverIndex, &loc->deviceIndex, plain, &plainLen,
                                            deviceCount);
    if (rv == SAR_Ok) loc->plainName.assign(plain, plainLen);
    return rv;
}

uint32_t parseKeyTypeFromContainerName(const uint8_t *name, uint32_t nameLen, uint32_t *keyType) {
    if (!name || !keyType) return SAR_IndataErr;
    if (nameLen > kMaxContainerNameLen) {
        TEVO_LOG_ERR("parseKeyTypeFromContainerName, uiContainerNameLen too long,  uiContainerNameLen = %d\n",
                     static_cast<int>(nameLen));
        return SAR_IndataLenErr;
    }
    const std::string text = terminatedCopy(name, nameLen);
    static const struct {
        const char *word;
        uint32_t type;
    } kWords[] = {{"RSA_1024", kKeyRsa1024}, {"RSA_2048", kKeyRsa2048}, {"RSA_3072", kKeyRsa3072},
                  {"RSA_4096", kKeyRsa4096}, {"SM2", kKeySm2},         {"SCAN", kKeyScan}};
    // The first word in table order found anywhere in the name decides, so
    // "Key1_Append_RSA_2048_CONTAINER_T0_D1" gives kKeyRsa2048. Without a match *keyType is left
    // untouched.
    for (const auto &w : kWords) {
        if (text.find(w.word) != std::string::npos) {
            *keyType = w.type;
            return SAR_Ok;
        }
    }
    TEVO_LOG_ERR("parseKeyTypeFromContainerName, sContainerName error [%s]\n", text.c_str());
    return SAR_IndataErr;
}

}  // namespace tevo::device
