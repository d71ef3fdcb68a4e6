// The one signer: every signature made with a container's key goes through
// sign(), whichever routine asks (RSA and SM2 signing, hash signing, and the
// signed messages, XML signatures and file signatures built on them):
//
//   resolve the container name (resolveSigner)
//   → check the signer certificate: validity period and revocation
//     (checkSignerCertificate; a routine that checks it earlier says so)
//   → (SM2 digests over the container's own key: export the public key
//     and make the digest, digestForKey)
//   → lock the device and open the container
//   → sign on the device, or RSA through the legacy key
//   → the usage report of a device signature, once the signature exists
//   → the raw signature bytes, handed back to the routine.
//
// The routine returns the signature; its export hands it to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "device/gateway.h"
#include "saf.h"
#include "services/context/app_handle.h"

namespace tevo::services::signing {

enum class KeyKind : uint8_t {
    Rsa,  // PKCS#1 v1.5 over a DigestInfo
    Sm2,  // SM2 over a 32-byte digest e
};

struct SignRequest {
    const char *routine;  // names the log lines and the usage report
    const uint8_t *containerName;
    uint32_t nameLen;
    KeyKind key;
    std::span<const uint8_t> toSign;  // RSA: prefix ‖ digest; SM2: e
    // What the usage report says: the digest (without a DigestInfo prefix)
    // and the hash indication.
    std::span<const uint8_t> reportedDigest;
    int32_t hashIndication;
    // The routine ran checkSignerCertificate itself (or decided that this
    // name needs none); otherwise sign() runs it once the name resolves.
    bool certificateChecked = false;
    // What a failure of the legacy key gives.
    uint32_t legacyFailure = SAR_RsaEncErr;
    // SM2 only: the digest is made from the container's own signing public
    // key (its x ‖ y), exported from the device once the certificate check
    // passed and before signing — a file hashed with Z over that key.  When
    // set, `toSign` and `reportedDigest` are not read: the digest it gives is
    // signed and reported.  Its failure code is returned as it is.
    std::function<uint32_t(std::span<const uint8_t, 64> xy, std::vector<uint8_t> *digest)> digestForKey = nullptr;
};

// Signs as asked.  The signature: RSA, the PKCS#1 v1.5 signature block; SM2,
// DER SEQUENCE { r, s }.  Results: SAR_Ok; the lookup's SAR_IndataErr; the
// certificate check's codes; SAR_ObjErr when the driver cannot sign (logged
// "<function> is NULL", before any device call) or the device does not lock
// or the container does not open; SAR_RsaEncErr / SAR_Sm2SignErr when the
// device refuses, logged "<routine>, SKF_RSASignData rv = 0x%08X\n" or
// "<routine>, SKF_ECCSignData rv = 0x%08X\n"; `legacyFailure` and the key
// type's codes on the legacy key.  Signatures made on the legacy key are not
// reported.  With `digestForKey`: SAR_KeyNotFoundErr when the public key
// does not export ("<routine>, SKF_ExportPublicKey rv = 0x%08X\n") or is not
// an ECCPUBLICKEYBLOB, and the digest's own failure.
uint32_t sign(SafAppHandle *h, const SignRequest &request, std::vector<uint8_t> *signature);

// The signer's first step: `name` resolved against the device table; a
// name that does not resolve is logged as
// "<routine>, GetIndexFromContainerName rv = 0x%08X\n" and gives SAR_IndataErr.
uint32_t resolveSigner(const SafAppHandle &h, const char *routine, const uint8_t *name, uint32_t nameLen,
                       device::ContainerTarget *target);

// The signer certificate check: the container's signing certificate must be
// readable, within its validity period and not revoked.  A failure is
// logged as "<routine>, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n".
uint32_t checkSignerCertificate(SafAppHandle *h, const char *routine, const uint8_t *name, uint32_t nameLen);

}  // namespace tevo::services::signing
