// The steps every signing routine shares: resolving the container name,
// running the signing call on the opened container under the device lock,
// and the usage report of a signature made.
#pragma once

#include <cstdint>

#include "device/device_lock.h"
#include "device/device_table.h"
#include "services/lifetime/app_handle.h"

namespace tevo::services::signing {

// Resolves `name` for `routine`; a name that does not resolve is logged as
// "<routine>, GetIndexFromContainerName rv = 0x%08X\n" and gives 0x02000201.
uint32_t resolveSigner(const SafAppHandle &h, const char *routine, const uint8_t *name, uint32_t nameLen,
                       device::KeyLocation *loc);

// The driver of a resolved location.
device::SkfDriver &driverOf(const device::KeyLocation &loc);

// Locks the device, opens the container, runs `sign(driver, container)`
// (returning the routine's code), then closes the container and unlocks
// the device, whatever `sign` returned.  A failed lock or open gives
// 0x02000012 without calling `sign`.
template <typename Sign>
uint32_t onContainer(SafAppHandle *h, const char *routine, const device::KeyLocation &loc, Sign sign) {
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire(routine, h->devices, loc, true)) return rv;
    return sign(lock.driver(), lock.container());
}

// Room for an RSA signature made on a device (keys up to 8192 bits).
inline constexpr uint32_t kRsaSignatureBufLen = 1024;

// Signs the DigestInfo `info` with the RSA key of container `name` on its
// device: resolves the name (into *loc), needs the driver's signing role
// (0x02000012, "SKF_RSASignData is NULL", before any device call), then
// SKF_RSASignData on the opened container under the device lock.  The
// signature goes to `s` (kRsaSignatureBufLen bytes) and its length to *sLen.
// A device failure is logged as "<routine>, SKF_RSASignData rv = 0x%08X\n"
// and gives 0x02000306.
uint32_t rsaSignOnDevice(SafAppHandle *h, const char *routine, const uint8_t *name, uint32_t nameLen,
                         const uint8_t *info, uint32_t infoLen, device::KeyLocation *loc, uint8_t *s, uint32_t *sLen);

// Copies a signature to the caller when *sigLen (the capacity) holds it;
// else logs and gives 0x02000201.  Reports the signature's length always.
uint32_t deliverSignature(const char *routine, const uint8_t *s, uint32_t n, uint8_t *sig, uint32_t *sigLen);

// What a usage report says about one signature.
struct SignAction {
    const char *routine;     // "S_SAF_RsaSign", "S_SAF_EccSign", "S_SAF_SignHash"
    int32_t kind;            // 1 RSA, 2 SM2
    int32_t hashIndication;
    const uint8_t *data;     // the bytes handed to the device's signing call (the digest)
    uint32_t dataLen;
    const uint8_t *sig;      // the signature as the device returned it
    uint32_t sigLen;
};

// Reports a signature made with the container `name` when the usage switch
// is on.  The serial number is the signer certificate's (from the
// certificate cache).  Never fails; a refused report is only logged.
void reportSignature(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen, const device::KeyLocation &loc,
                     const SignAction &action);

}  // namespace tevo::services::signing
