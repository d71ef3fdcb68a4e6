/*
 * Turns a container name into a driver and device position, makes an RSA signature there and hands
 * the result on. Signing resolves the name first, and the location it fills in is what the usage
 * report later needs to find the signer's certificate. Copying the signature out and reporting it
 * are separate steps, so a refused report does not change a signing result.
 */
#include "services/signing/device_signing.h"

#include <cstring>

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "engine/cert_info.h"
#include "saf.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services::signing {

namespace {

constexpr uint32_t kSerialBufLen = 64;

// The signer's certificate for the report: the container's cached signing
// certificate, else the signing entry of the container's device position.
const std::vector<uint8_t> *reportCertificate(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen,
                                              const device::KeyLocation &loc) {
    if (const CachedCert *c = ReadCertFromAppHandle(h, name, nameLen, 2)) return &c->cert;
    // Entries are paired by device position with the signing one second: position 3 gives 2 * 3 +
    // 1 = 7. A negative index wraps here, but the next line tests the sign before using the
    // result.
    const size_t at = 2 * static_cast<size_t>(loc.deviceIndex) + 1;
    if (loc.deviceIndex >= 0 && at < h.containerCerts.entries.size()) return &h.containerCerts.entries[at].cert;
    return nullptr;
}

}  // namespace

uint32_t resolveSigner(const SafAppHandle &h, const char *routine, const uint8_t *name, uint32_t nameLen,
                       device::KeyLocation *loc) {
    uint32_t rv = device::resolveContainerName(name, nameLen, h.devices.count, loc);
    // A lookup that succeeds without both indexes counts as a failure, because driverOf casts
    // driverIndex to an unsigned subscript.
    if (rv == SAR_Ok && (loc->driverIndex < 0 || loc->deviceIndex < 0)) rv = SAR_IndataErr;
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%s, GetIndexFromContainerName rv = 0x%08X\n", routine, rv);
        return SAR_IndataErr;
    }
    return SAR_Ok;
}

uint32_t deliverSignature(const char *routine, const uint8_t *s, uint32_t n, uint8_t *sig, uint32_t *sigLen) {
    // On entry *sigLen is the capacity, on return the length needed. With room for 128 and a
    // signature of 256, nothing is copied and *sigLen becomes 256, so the caller can retry.
    if (*sigLen < n) {
        TEVO_LOG_ERR("%s, signature buffer too small, need length = %u *puiSignatureLen = %u\n", routine, n, *sigLen);
        *sigLen = n;
        return SAR_IndataErr;
    }
    std::memcpy(sig, s, n);
    *sigLen = n;
    return SAR_Ok;
}

// Needs a location that resolveSigner accepted; the index is not checked again here.
device::SkfDriver &driverOf(const device::KeyLocation &loc) {
    return device::driverTable()[static_cast<size_t>(loc.driverIndex)];
}

void reportSignature(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen, const device::KeyLocation &loc,
                     const SignAction &a) {
    if (!device::usageReportOn()) return;
    // Zeroed so that a signer without a certificate is reported with an empty serial string.
    uint8_t serial[kSerialBufLen] = {};
    if (const std::vector<uint8_t> *cert = reportCertificate(h, name, nameLen, loc)) {
        uint32_t n = kSerialBufLen;
        if (TEVO_Openssl_GetCertificateInfo(cert->data(), static_cast<uint32_t>(cert->size()), kCertInfoSerial,
                                            serial, &n) != 0)
            serial[0] = 0;
    }
    int32_t urv = device::usageAddSignAction(a.routine, reinterpret_cast<const char *>(serial), a.kind,
                                             a.hashIndication, a.data, a.dataLen, a.sig, a.sigLen);
    if (urv != 0) TEVO_LOG_ERR("%s, tua_add_sign_action urv = %d\n", a.routine, urv);
}

uint32_t rsaSignOnDevice(SafAppHandle *h, const char *routine, const uint8_t *name, uint32_t nameLen,
                         const uint8_t *info, uint32_t infoLen, device::KeyLocation *loc, uint8_t *s, uint32_t *sLen) {
    if (uint32_t rv = resolveSigner(*h, routine, name, nameLen, loc)) return rv;
    // Tested before onContainer, so a driver lacking the function costs no lock or container open.
    if (!driverOf(*loc).SKF_RSASignData) {
        TEVO_LOG_ERR("SKF_RSASignData is NULL\n");
        return SAR_ObjErr;
    }
    // Holds the room in s going in and the signature's length coming out; the lambda updates it by
    // reference.
    ULONG len = kRsaSignatureBufLen;
    uint32_t rv = onContainer(h, routine, *loc, [&](device::SkfDriver &d, HCONTAINER c) -> uint32_t {
        ULONG skf = d.SKF_RSASignData(c, const_cast<uint8_t *>(info), infoLen, s, &len);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("%s, SKF_RSASignData rv = 0x%08X\n", routine, skf);
            return SAR_RsaEncErr;
        }
        return SAR_Ok;
    });
    if (rv != SAR_Ok) return rv;
    // A length beyond the buffer is refused even after a successful call, since the caller would
    // read past s. *sLen is written only on success.
    if (len > kRsaSignatureBufLen) {
        TEVO_LOG_ERR("%s, SKF_RSASignData signature length = %u\n", routine, static_cast<uint32_t>(len));
        return SAR_RsaEncErr;
    }
    *sLen = static_cast<uint32_t>(len);
    return SAR_Ok;
}

}  // namespace tevo::services::signing
