#include "services/signing/signer.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "device/companions.h"
#include "device/device_lock.h"
#include "engine/cert/cert_info.h"
#include "engine/sm2/sm2_convert.h"
#include "services/certificates/certificates.h"
#include "services/context/context.h"
#include "services/device_mgmt/device_mgmt.h"
#include "services/signing/legacy_signing.h"
#include "services/signing/signing.h"

namespace tevo::services::signing {

namespace {

using device::SkfFn;

constexpr uint32_t kSerialBufLen = 64;
// Room for an RSA signature made on a device (keys up to 8192 bits).
constexpr uint32_t kRsaSignatureBufLen = 1024;
// The usage report's signature kinds.
constexpr int32_t kReportRsa = 1;
constexpr int32_t kReportSm2 = 2;

// The signer's certificate for the report: the container's cached signing
// certificate, else the signing entry of the container's device position.
const std::vector<uint8_t> *reportCertificate(const SafAppHandle &h, const uint8_t *name, uint32_t nameLen,
                                              const device::KeyLocation &loc) {
    if (const CachedCert *c = ReadCertFromAppHandle(h, name, nameLen, 2)) return &c->cert;
    const size_t at = 2 * static_cast<size_t>(loc.deviceIndex) + 1;
    if (loc.deviceIndex >= 0 && at < h.containerCerts.entries.size()) return &h.containerCerts.entries[at].cert;
    return nullptr;
}

// Reports a signature made on the device, as the device returned it, when
// the usage switch is on.  The serial number is the signer certificate's.
// Never fails; a refused report is only logged.
void reportSignature(const SafAppHandle &h, const SignRequest &r, const device::KeyLocation &loc, const uint8_t *sig,
                     uint32_t sigLen) {
    if (!device::usageReportOn()) return;
    std::string serial;
    if (const std::vector<uint8_t> *cert = reportCertificate(h, r.containerName, r.nameLen, loc)) {
        // A serial number that would not fit the report's field is left out.
        if (engine::cert::certificateInfo(cert->data(), static_cast<uint32_t>(cert->size()), kCertInfoSerial,
                                          &serial) != 0 ||
            serial.size() >= kSerialBufLen)
            serial.clear();
    }
    int32_t urv = device::usageAddSignAction(r.routine, serial.c_str(),
                                             r.key == KeyKind::Rsa ? kReportRsa : kReportSm2, r.hashIndication,
                                             r.reportedDigest.data(), static_cast<uint32_t>(r.reportedDigest.size()),
                                             sig, sigLen);
    if (urv != 0) TEVO_LOG_ERR("%s, tua_add_sign_action urv = %d\n", r.routine, urv);
}

// RSA on the device: the signature block, reported.
uint32_t rsaOnDevice(SafAppHandle *h, const SignRequest &r, const device::KeyLocation &loc,
                     std::vector<uint8_t> *signature) {
    std::vector<uint8_t> s(kRsaSignatureBufLen);
    ULONG len = kRsaSignatureBufLen;
    {
        device::DeviceLock lock;
        if (uint32_t rv = lock.acquire(r.routine, h->devices, loc, true)) return rv;
        ULONG skf = lock.container().rsaSign(r.toSign.data(), static_cast<ULONG>(r.toSign.size()), s.data(), &len);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("%s, SKF_RSASignData rv = 0x%08X\n", r.routine, skf);
            return SAR_RsaEncErr;
        }
    }
    if (len > kRsaSignatureBufLen) {
        TEVO_LOG_ERR("%s, SKF_RSASignData signature length = %u\n", r.routine, static_cast<uint32_t>(len));
        return SAR_RsaEncErr;
    }
    s.resize(len);
    reportSignature(*h, r, loc, s.data(), static_cast<uint32_t>(s.size()));
    *signature = std::move(s);
    return SAR_Ok;
}

// SM2 on the device: the device-form signature is reported, then re-encoded
// as DER.
uint32_t sm2OnDevice(SafAppHandle *h, const SignRequest &r, const device::KeyLocation &loc,
                     std::vector<uint8_t> *signature) {
    ECCSIGNATUREBLOB blob{};
    {
        device::DeviceLock lock;
        if (uint32_t rv = lock.acquire(r.routine, h->devices, loc, true)) return rv;
        ULONG skf = lock.container().eccSign(r.toSign.data(), static_cast<ULONG>(r.toSign.size()), &blob);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("%s, SKF_ECCSignData rv = 0x%08X\n", r.routine, skf);
            return SAR_Sm2SignErr;
        }
    }
    reportSignature(*h, r, loc, reinterpret_cast<const uint8_t *>(&blob), static_cast<uint32_t>(sizeof blob));
    uint8_t der[kSm2DerSignatureMaxLen];
    EngineResult n = ECCSignBlob2Asn1(&blob, nullptr);
    if (n <= 0 || static_cast<uint32_t>(n) > sizeof der || ECCSignBlob2Asn1(&blob, der) != n) {
        TEVO_LOG_ERR("%s, ECCSignBlob2Asn1 rv = %d\n", r.routine, n);
        return SAR_Sm2SignErr;
    }
    signature->assign(der, der + n);
    return SAR_Ok;
}

// The digest of a request with digestForKey: the container's signing public
// key exported (locked, opened, unlocked again), its x ‖ y handed over.
uint32_t digestOverDeviceKey(SafAppHandle *h, const SignRequest &r, const device::ContainerTarget &t,
                             std::vector<uint8_t> *digest) {
    if (uint32_t rv = t.device.require(SkfFn::SKF_ExportPublicKey)) return rv;
    // Room for any public-key blob, so that a wrong kind is told by its length.
    uint8_t blob[sizeof(RSAPUBLICKEYBLOB) + sizeof(ECCPUBLICKEYBLOB)]{};
    ULONG len = sizeof blob;
    {
        device::DeviceLock lock;
        if (uint32_t rv = lock.acquire(r.routine, h->devices, t.loc, true)) return rv;
        ULONG skf = lock.container().exportPublicKey(true, blob, &len);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("%s, SKF_ExportPublicKey rv = 0x%08X\n", r.routine, skf);
            return SAR_KeyNotFoundErr;
        }
    }
    if (len != sizeof(ECCPUBLICKEYBLOB)) {
        TEVO_LOG_ERR("%s, ulPublicKeyLen error, ulPublicKeyLen = %d right len should be = %u\n", r.routine,
                     static_cast<int>(len), static_cast<uint32_t>(sizeof(ECCPUBLICKEYBLOB)));
        return SAR_KeyNotFoundErr;
    }
    // The device form holds each coordinate right-aligned in 64 bytes.
    ECCPUBLICKEYBLOB key;
    std::memcpy(&key, blob, sizeof key);
    uint8_t xy[64];
    std::memcpy(xy, key.XCoordinate + 32, 32);
    std::memcpy(xy + 32, key.YCoordinate + 32, 32);
    return r.digestForKey(std::span<const uint8_t, 64>(xy), digest);
}

}  // namespace

uint32_t resolveSigner(const SafAppHandle &h, const char *routine, const uint8_t *name, uint32_t nameLen,
                       device::ContainerTarget *target) {
    return device::lookupContainer(routine, h.devices, name, nameLen, target);
}

uint32_t checkSignerCertificate(SafAppHandle *h, const char *routine, const uint8_t *name, uint32_t nameLen) {
    if (uint32_t rv = ReadSignCertAndVerifyCertValidity(h, name, nameLen, 1)) {
        TEVO_LOG_ERR("%s, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n", routine, rv);
        return rv;
    }
    return SAR_Ok;
}

uint32_t sign(SafAppHandle *h, const SignRequest &r, std::vector<uint8_t> *signature) {
    // The legacy key signs RSA only; its container names resolve to no device.
    if (r.key == KeyKind::Rsa && useLegacyKey(*h, r.containerName, r.nameLen)) {
        if (!r.certificateChecked) {
            if (uint32_t rv = checkSignerCertificate(h, r.routine, r.containerName, r.nameLen)) return rv;
        }
        return legacyRsaSign(r.routine, r.containerName, r.nameLen, r.toSign, r.legacyFailure, signature);
    }
    device::ContainerTarget t;
    if (uint32_t rv = resolveSigner(*h, r.routine, r.containerName, r.nameLen, &t)) return rv;
    if (!r.certificateChecked) {
        if (uint32_t rv = checkSignerCertificate(h, r.routine, r.containerName, r.nameLen)) return rv;
    }
    const SkfFn fn = r.key == KeyKind::Rsa ? SkfFn::SKF_RSASignData : SkfFn::SKF_ECCSignData;
    if (uint32_t rv = t.device.require(fn)) return rv;
    if (r.key == KeyKind::Sm2 && r.digestForKey) {
        std::vector<uint8_t> digest;
        if (uint32_t rv = digestOverDeviceKey(h, r, t, &digest)) return rv;
        SignRequest withDigest = r;
        withDigest.toSign = digest;
        withDigest.reportedDigest = digest;
        return sm2OnDevice(h, withDigest, t.loc, signature);
    }
    return r.key == KeyKind::Rsa ? rsaOnDevice(h, r, t.loc, signature) : sm2OnDevice(h, r, t.loc, signature);
}

}  // namespace tevo::services::signing
