// User data files: the driver's user-data functions where it has them, else
// the application file named "0x%04X" after the file id; the legacy key's
// own functions for a legacy key.
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/secret.h"
#include "device/skf_result.h"
#include "device/companions.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "saf.h"
#include "services/context/context.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

using device::SkfFn;

// Every failure comes back as the one code SAR_CertNotFoundErr, with the library's own code kept
// only in the log. legacyWrite differs: it passes the write's code through translateSkfResult.
uint32_t legacyRead(uint32_t fileId, uint32_t fileType, uint32_t offset, uint32_t length, uint8_t *out) {
    const device::LegacyApi *api = device::legacyApi();
    // An absent library and an absent function both count as rv = -1, so they share the failure
    // branch below and are logged as 0xFFFFFFFF.
    int32_t rv = api && api->TEVO_ReadUsrDataFile ? api->TEVO_ReadUsrDataFile(fileId, fileType, offset, length, out)
                                                  : -1;
    if (rv != 0) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadUsrDataFile, TEVO_ReadUsrDataFile rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return SAR_CertNotFoundErr;
    }
    return SAR_Ok;
}

// Logs in with the PIN, then writes, in that order. The caller derives loginType from the file id,
// so the login belongs to the file being written.
uint32_t legacyWrite(const uint8_t *pin, uint32_t pinLen, uint32_t loginType, uint32_t fileId, uint32_t fileType,
                     uint32_t offset, uint32_t length, const uint8_t *data) {
    const device::LegacyApi *api = device::legacyApi();
    // Both functions are looked up before either is called, so no login takes place when the write
    // could not follow it.
    if (!api || !api->TEVO_Login || !api->TEVO_WriteUsrDataFile) {
        TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, TEVO_Login or TEVO_WriteUsrDataFile is NULL\n");
        return SAR_UnknownErr;
    }
    int32_t rv = api->TEVO_Login(loginType, pin, pinLen);
    if (rv != 0) {
        TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, TEVO_Login rv = %d loginType = %d fileType = %d\n", rv,
                     static_cast<int>(loginType), static_cast<int>(fileType));
        // A refused login ends the call before anything is written. The caller sees
        // SAR_NotLoginErr whatever the library's reason was.
        return SAR_NotLoginErr;
    }
    rv = api->TEVO_WriteUsrDataFile(fileId, fileType, offset, length, data);
    if (rv != 0) {
        TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, TEVO_WriteUsrDataFile rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return device::translateSkfResult(static_cast<ULONG>(rv));
    }
    return SAR_Ok;
}

}  // namespace

// Picks one of three routes: the legacy key, the driver's own function, or a plain file read. The
// choice between the last two rests on what the driver offers and not on a failed attempt: an
// error from SKF_ReadUsrDataFile is returned and does not lead to the file read.
uint32_t S_SAF_Ext_ReadUsrDataFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t fileId,
                                   uint32_t fileType, uint32_t offset, uint32_t length, uint8_t *out) {
    // A zero length is an error here and not an empty success, so the routes below can count on at
    // least one byte to read.
    if (!out || !length) return SAR_IndataErr;
    // The legacy test comes before the container lookup because the legacy key is served through
    // its own library and needs no entry in h->devices.
    if (useLegacyKey(*h, containerName, nameLen)) return legacyRead(fileId, fileType, offset, length, out);
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer("S_SAF_Ext_ReadUsrDataFile", h->devices, containerName, nameLen, &t))
        return rv;
    if (t.device.offers(SkfFn::SKF_ReadUsrDataFile)) {
        // The lock must stay in scope until the last driver call, since lock.device() is the
        // handle through which the call is made.
        device::DeviceLock lock;
        if (uint32_t rv = lock.acquire("S_SAF_Ext_ReadUsrDataFile", h->devices, t.loc, false)) return rv;
        // The driver writes straight into the caller's buffer on this route, without the scratch
        // copy used further down.
        ULONG skf = lock.device().readUsrDataFile(fileId, fileType, offset, length, out);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Ext_ReadUsrDataFile, SKF_ReadUsrDataFile rv = 0x%08X\n", skf);
            return device::translateSkfResult(skf);
        }
        return SAR_Ok;
    }
    TEVO_LOG_ERR("SKF_ReadUsrDataFile is NULL\n");
    // The fallback needs SKF_ReadFile. Its absence is reported before the device is locked.
    if (uint32_t rv = t.device.require(SkfFn::SKF_ReadFile)) return rv;
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire("S_SAF_Ext_ReadUsrDataFile", h->devices, t.loc, false)) return rv;
    // The name is built from the file id alone, so fileType plays no part in finding the file on
    // this route.
    std::string file = devmgmt::usrDataFileName(fileId);
    // Read into scratch so that a short read leaves the caller's buffer as it was.
    std::vector<uint8_t> buf(length);
    // Goes in as the room in buf and comes back as the number of bytes read.
    ULONG readLen = length;
    ULONG skf = lock.device().readFile(file.c_str(), offset, length, buf.data(), &readLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadUsrDataFile, SKF_ReadFile rv = 0x%08X [%s]\n", skf, file.c_str());
        return device::translateSkfResult(skf);
    }
    // Only a full read succeeds. Asking for 64 bytes where the driver delivers 40 gives readLen =
    // 40 and SAR_SkfReadFileErr, and out stays untouched.
    if (readLen != length) {
        TEVO_LOG_ERR(
            "S_SAF_Ext_ReadUsrDataFile, SKF_ReadFile readLen != bufLen,  offset = %d readLen = %d bufLen = %d\n",
            static_cast<int>(offset), static_cast<int>(readLen), static_cast<int>(length));
        return SAR_SkfReadFileErr;
    }
    std::memcpy(out, buf.data(), length);
    return SAR_Ok;
}

// Mirrors the read routine's three routes. On the legacy and driver routes the PIN is presented
// first, within the same call as the write.
uint32_t S_SAF_Ext_WriteUsrDataFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                    const uint8_t *pin, uint32_t pinLen, uint32_t fileId, uint32_t fileType,
                                    uint32_t offset, uint32_t length, const uint8_t *data) {
    if (!pin || !pinLen || !data || !length) return SAR_IndataErr;
    // The file id moves up one byte and the low byte is always 2: file 1 gives 258 (0x0102), file
    // 3 gives 770 (0x0302).
    const uint32_t loginType = fileId * 256 + 2;
    if (useLegacyKey(*h, containerName, nameLen))
        return legacyWrite(pin, pinLen, loginType, fileId, fileType, offset, length, data);
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer("S_SAF_Ext_WriteUsrDataFile", h->devices, containerName, nameLen, &t))
        return rv;
    // Both functions are needed together, as the write follows the PIN check. A driver with only
    // one of them takes the file route.
    if (t.device.offers(SkfFn::SKF_MultiVerifyPIN) && t.device.offers(SkfFn::SKF_WriteUsrDataFile)) {
        // The driver takes the PIN as a C string, while the caller passes bytes with a length,
        // hence this copy.
        base::SecretText pinText(pin, pinLen);
        device::DeviceLock lock;
        if (uint32_t rv = lock.acquire("S_SAF_Ext_WriteUsrDataFile", h->devices, t.loc, false)) return rv;
        ULONG retry = 0;
        // The PIN check and the write run under one lock, so both act on the same locked device.
        ULONG skf = lock.device().multiVerifyPin(loginType, pinText.c_str(), &retry);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, SKF_MultiVerifyPIN rv = 0x%08X loginType = 0x%04X fileType = 0x%04X\n",
                         skf, loginType, fileType);
            return device::translateSkfResult(skf);
        }
        skf = lock.device().writeUsrDataFile(fileId, fileType, offset, length, data);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, SKF_WriteUsrDataFile rv = 0x%08X\n", skf);
            return device::translateSkfResult(skf);
        }
        return SAR_Ok;
    }
    TEVO_LOG_ERR("SKF_MultiVerifyPIN or SKF_WriteUsrDataFile is NULL\n");
    if (uint32_t rv = t.device.require(SkfFn::SKF_WriteFile)) return rv;
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire("S_SAF_Ext_WriteUsrDataFile", h->devices, t.loc, false)) return rv;
    std::string file = devmgmt::usrDataFileName(fileId);
    // The file is written in place from offset. Nothing here creates it, so a driver error,
    // whatever its cause, is translated and returned.
    ULONG skf = lock.device().writeFile(file.c_str(), offset, data, length);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_WriteUsrDataFile, SKF_WriteFile rv = 0x%08X [%s]\n", skf, file.c_str());
        return device::translateSkfResult(skf);
    }
    return SAR_Ok;
}

}  // namespace tevo::services
