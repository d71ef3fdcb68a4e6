// s_saf_setSignInfo: the SignerInfo of a message being built, signed on the
// device through the one signer.
#include <openssl/objects.h>

#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "engine/sm2/sm2_cert_key.h"
#include "saf.h"
#include "services/hash/hash.h"
#include "services/messages/pkcs7_objects.h"
#include "services/messages/signer_info.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/timestamp/rfc3161_attribute.h"

namespace tevo::services::messages {

namespace {

// Routine names of the signer's log lines and usage reports.
constexpr char kRsaRoutine[] = "S_SAF_RsaSign";
constexpr char kSm2Routine[] = "S_SAF_EccSign";
// The exact number of bytes handed to the signer for SM2; sm2Signature refuses a digest of any
// other length.
constexpr uint32_t kSm2DigestLen = 32;
// The hash indication the usage report gives an SM2 signature.
constexpr int32_t kReportSm2Hash = 1;

// RSA: PKCS#1 v1.5 over the DigestInfo of the data's digest (or, in
// DetachedDigest mode, of the data itself).  Codes as S_SAF_RsaSign's.
uint32_t rsaSignature(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, uint32_t digestAlg,
                      const uint8_t *data, uint32_t dataLen, SignMode mode, std::vector<uint8_t> *sig) {
    // `info` owns the bytes that whole() and digest() give to the signer, so it has to live until
    // sign() returns. The mode comparison is true when the data still has to be hashed, and false
    // when the data already is the digest.
    signing::DigestInfoBlock info;
    if (uint32_t rv = signing::makeDigestInfo(kRsaRoutine, digestAlg, mode != SignMode::DetachedDigest, data, dataLen,
                                              &info))
        return rv;
    return signing::sign(h,
                         {.routine = kRsaRoutine,
                          .containerName = name,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Rsa,
                          .toSign = info.whole(),
                          .reportedDigest = info.digest(),
                          .hashIndication = static_cast<int32_t>(digestAlg),
                          .certificateChecked = true,  // by the encoder, before the message was begun
                          .legacyFailure = SAR_RsaEncErr},
                         sig);
}

// SM2: the digest with Z over the signer certificate's key and the ID, then
// the signature.  Failures are logged here with the step that failed.
uint32_t sm2Signature(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, uint32_t digestAlg, X509 *cert,
                      const uint8_t *id, uint32_t idLen, const uint8_t *data, uint32_t dataLen,
                      std::vector<uint8_t> *sig) {
    // The key comes from the certificate, not from the container, and is fetched first because Z
    // cannot be computed without it.
    ECCPUBLICKEYBLOB blob;
    if (getSM2PubKey(cert, &blob) != 0) {
        TEVO_LOG_ERR("s_saf_setSignInfo, get sm2 public key error \n");
        return SAR_SignedDataEncodeErr;
    }
    // The hash takes the public key as X followed by Y, 32 bytes each, 64 in all.
    uint8_t xy[64];
    std::memcpy(xy, blob.XCoordinate, 32);
    std::memcpy(xy + 32, blob.YCoordinate, 32);
    uint8_t e[kSafMaxDigestLen];
    // Goes in as the room in `e` and comes back as the digest's length, which is checked below.
    uint32_t eLen = sizeof e;
    if (uint32_t rv = S_SAF_Hash(digestAlg, data, dataLen, xy, sizeof xy, id, idLen, e, &eLen)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, S_SAF_Hash rv = 0x%08X\n", rv);
        return rv;
    }
    // The signer is given a fixed 32 bytes of `e`, so a shorter digest must stop here: SHA-1, with
    // 20 bytes, would leave 12 bytes of `e` unset.
    if (eLen != kSm2DigestLen) {
        TEVO_LOG_ERR("s_saf_setSignInfo, S_SAF_EccSign rv = 0x%08X\n", SAR_IndataErr);
        return SAR_IndataErr;
    }
    const uint32_t rv = signing::sign(h,
                                      {.routine = kSm2Routine,
                                       .containerName = name,
                                       .nameLen = nameLen,
                                       .key = signing::KeyKind::Sm2,
                                       .toSign = {e, kSm2DigestLen},
                                       .reportedDigest = {e, kSm2DigestLen},
                                       .hashIndication = kReportSm2Hash,
                                       .certificateChecked = true},  // by the encoder
                                      sig);
    if (rv != SAR_Ok) TEVO_LOG_ERR("s_saf_setSignInfo, S_SAF_EccSign rv = 0x%08X\n", rv);
    return rv;
}

}  // namespace

// Fills a SignerInfo held by `si` and appends it to `p7` as the very last step, so a failure
// before that frees it and leaves the message without a half-made signer. The order matters: the
// signature must be in place before the timestamp step, and the timestamp before the hand-over.
uint32_t s_saf_setSignInfo(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t digestAlg,
                           PKCS7 *p7, X509 *signerCert, const uint8_t *signerId, uint32_t signerIdLen,
                           const uint8_t *data, uint32_t dataLen, SignMode mode) {
    uint32_t keyType = 0;
    if (uint32_t rv = device::parseKeyTypeFromContainerName(containerName, nameLen, &keyType)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, parseKeyTypeFromContainerName rv = 0x%08X\n", rv);
        return SAR_IndataErr;
    }
    // Any key type other than SM2 takes the RSA path below.
    const bool sm2 = keyType == device::kKeySm2;

    // OpenSSL allocates the nested fields along with the SignerInfo, which is why the version,
    // issuer, serial and algorithms can be filled in directly.
    SignerInfoPtr si(PKCS7_SIGNER_INFO_new());
    if (!si) {
        TEVO_LOG_ERR("s_saf_setSignInfo, malloc error \n");
        return SAR_MemoryErr;
    }
    if (!ASN1_INTEGER_set(si->version, 1)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, set version error \n");
        return SAR_SignedDataEncodeErr;
    }
    // X509_NAME_set stores a copy, so the certificate keeps its own issuer name.
    if (!X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(signerCert))) {
        TEVO_LOG_ERR("s_saf_setSignInfo, set name error \n");
        return SAR_SignedDataEncodeErr;
    }
    // The certificate still owns the serial that get0 returns, hence the duplicate. The old value
    // is freed only once the duplicate exists, so `si` holds a valid serial on every path.
    ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_get0_serialNumber(signerCert));
    if (!serial) {
        TEVO_LOG_ERR("s_saf_setSignInfo, set serial error \n");
        return SAR_SignedDataEncodeErr;
    }
    ASN1_INTEGER_free(si->issuer_and_serial->serial);
    si->issuer_and_serial->serial = serial;

    // Null for a code other than 1, 2 or 4, and also when the object cannot be made.
    Asn1ObjectPtr digestOid = digestOidOf(digestAlg);
    if (!digestOid) {
        TEVO_LOG_ERR("s_saf_setSignInfo, unsupport digest algorithm \n");
        return SAR_SignedDataEncodeErr;
    }
    if (!X509_ALGOR_set0(si->digest_alg, digestOid.get(), V_ASN1_NULL, nullptr)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, unsupport digest algorithm \n");
        return SAR_SignedDataEncodeErr;
    }
    // The identifier owns the OID once set0 has succeeded. Releasing earlier would leak it on
    // failure; not releasing would free it twice.
    digestOid.release();
    // RSA is written as plain rsaEncryption, since the digest has its own field. OBJ_nid2obj
    // returns a built-in object that ASN1_OBJECT_free leaves alone, so one owner type suits both
    // branches.
    Asn1ObjectPtr sigOid(sm2 ? OBJ_txt2obj(kOidSm2Sign, 1) : OBJ_nid2obj(NID_rsaEncryption));
    if (!sigOid || !X509_ALGOR_set0(si->digest_enc_alg, sigOid.get(), V_ASN1_NULL, nullptr)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, set signature algorithm error \n");
        return SAR_SignedDataEncodeErr;
    }
    sigOid.release();

    std::vector<uint8_t> sig;
    // `mode` is not passed on for SM2: the data is hashed with Z in each mode, DetachedDigest
    // included. sm2Signature has already logged its failure, while the RSA branch logs here; both
    // give the caller the same encode error.
    if (sm2) {
        if (sm2Signature(h, containerName, nameLen, digestAlg, signerCert, signerId, signerIdLen, data, dataLen,
                         &sig) != SAR_Ok)
            return SAR_SignedDataEncodeErr;
    } else if (uint32_t rv = rsaSignature(h, containerName, nameLen, digestAlg, data, dataLen, mode, &sig)) {
        TEVO_LOG_ERR("s_saf_setSignInfo, S_SAF_RsaSign rv = 0x%08X\n", rv);
        return SAR_SignedDataEncodeErr;
    }
    // ASN1_STRING_set copies the bytes, so `sig` may go out of scope afterwards.
    if (!ASN1_STRING_set(si->enc_digest, sig.data(), static_cast<int>(sig.size()))) {
        TEVO_LOG_ERR("s_saf_setSignInfo, set signature error \n");
        return SAR_SignedDataEncodeErr;
    }

    // An RFC 3161 signature timestamp covers the signature value, so enc_digest has to be set by
    // now. Unlike a signing failure, this step's code goes back to the caller unchanged.
    if (uint32_t rv = timestamp::addTimestampToken(*h, si.get())) {
        TEVO_LOG_ERR("s_saf_setSignInfo, addTimestampToken rv = 0x%08X\n", rv);
        return rv;
    }

    // Besides appending the signer, this adds its digest algorithm to the message's
    // digestAlgorithms if it is not listed yet. Ownership passes only on success, so `si` is
    // released after the check.
    if (!PKCS7_add_signer(p7, si.get())) {
        TEVO_LOG_ERR("s_saf_setSignInfo, add signer error \n");
        return SAR_SignedDataEncodeErr;
    }
    si.release();  // owned by the message now
    return SAR_Ok;
}

}  // namespace tevo::services::messages
