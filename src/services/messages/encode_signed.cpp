// The encoders of signed messages: S_SAF_Pkcs7_EncodeSignedData (RSA
// signers) and S_SAF_SM2_EncodeSignedData (SM2 signers, GM content types).
#include <openssl/objects.h>

#include <new>
#include <string>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "engine/cert/cert_parse.h"
#include "engine/cert/cert_verify.h"
#include "saf.h"
#include "services/messages/gm_content_types.h"
#include "services/messages/pkcs7_objects.h"
#include "services/messages/signed_messages.h"
#include "services/messages/signer_info.h"
#include "services/signing/signer.h"

namespace tevo::services::messages {

namespace {

using engine::cert::parseCert;
using engine::X509Ptr;

// The helpers below serve both encoders; they are handed one of these names so that a log line
// shows which encoder was running.
constexpr char kPkcs7Routine[] = "S_SAF_Pkcs7_EncodeSignedData";
constexpr char kSm2Routine[] = "S_SAF_SM2_EncodeSignedData";
constexpr uint32_t kMaxChain = SAF_MAX_CHAIN_CERTS;
// 1024 / 8 = 128. It is compared with EVP_PKEY_get_size, which for RSA is the modulus length in
// whole bytes, so a 1020-bit modulus also counts as 128.
constexpr int kRsa1024Bytes = 128;

// Signed data with data content and the signer certificate.  Failures are
// logged with the routine's name.
uint32_t beginSignedData(const char *routine, X509 *signer, Pkcs7Ptr *out) {
    // The message is built in a local owner and moved to *out at the very end. On failure it is
    // freed here and *out keeps its old value.
    Pkcs7Ptr p7(PKCS7_new());
    if (!p7) {
        TEVO_LOG_ERR("%s, malloc error \n", routine);
        return SAR_MemoryErr;
    }
    // PKCS7_set_type allocates d.sign, so it has to run before the version is touched; the order
    // of the two operands ensures that.
    if (!PKCS7_set_type(p7.get(), NID_pkcs7_signed) || !ASN1_INTEGER_set(p7->d.sign->version, 1)) {
        TEVO_LOG_ERR("%s, set signed type error \n", routine);
        return SAR_SignedDataEncodeErr;
    }
    // Creates the inner data content with an empty octet string. setDigestAndContent relies on it,
    // either to fill the string or to drop it.
    if (!PKCS7_content_new(p7.get(), NID_pkcs7_data)) {
        TEVO_LOG_ERR("%s, PKCS7_content_new error \n", routine);
        return SAR_MemoryErr;
    }
    // PKCS7_add_certificate takes its own reference, so the caller still owns signer and frees it
    // as usual.
    if (!PKCS7_add_certificate(p7.get(), signer)) {
        TEVO_LOG_ERR("%s, add cert error \n", routine);
        return SAR_SignedDataEncodeErr;
    }
    *out = std::move(p7);
    return SAR_Ok;
}

// Chain entry i parsed and added after the certificates already there.
uint32_t addChainCert(const char *routine, PKCS7 *p7, const CertChainList &chain, uint32_t i) {
    // ca is released at the end of the scope; the message holds a reference of its own by then.
    const X509Ptr ca = parseCert(chain.certificate[i], chain.certificateLen[i]);
    if (!ca) {
        TEVO_LOG_ERR("%s, ca cert decode error, i = %d\n", routine, static_cast<int>(i));
        return SAR_CertEncodeErr;
    }
    if (!PKCS7_add_certificate(p7, ca.get())) {
        TEVO_LOG_ERR("%s, add ca cert error, i = %d\n", routine, static_cast<int>(i));
        return SAR_SignedDataEncodeErr;
    }
    return SAR_Ok;
}

// digestAlgorithms gets the digest with NULL parameters; the content is
// the data (Attached) or left out.
uint32_t setDigestAndContent(const char *routine, PKCS7 *p7, uint32_t digestAlg, SignMode mode, const uint8_t *data,
                             uint32_t dataLen) {
    X509AlgorPtr alg = algorithmWithNull(digestOidOf(digestAlg));
    // The push stores the bare pointer. If it fails alg still frees the object; after success the
    // release below leaves the message as its one owner.
    if (!alg || !sk_X509_ALGOR_push(p7->d.sign->md_algs, alg.get())) {
        TEVO_LOG_ERR("%s, malloc error \n", routine);
        return SAR_MemoryErr;
    }
    alg.release();
    // Attached copies the data into the empty octet string. The other modes drop that string, so
    // the message still names its content type but carries no content. Both need the inner content
    // made by beginSignedData.
    if (mode == SignMode::Attached) {
        if (!ASN1_OCTET_STRING_set(p7->d.sign->contents->d.data, data, static_cast<int>(dataLen))) {
            TEVO_LOG_ERR("%s, malloc error \n", routine);
            return SAR_MemoryErr;
        }
    } else if (!PKCS7_set_detached(p7, 1)) {
        TEVO_LOG_ERR("%s, set detached error \n", routine);
        return SAR_SignedDataEncodeErr;
    }
    return SAR_Ok;
}

// The message in DER.
uint32_t encodeDer(const char *routine, PKCS7 *p7, std::vector<uint8_t> *der) {
    // Measures first, then writes into a vector of exactly that size.
    const int n = i2d_PKCS7(p7, nullptr);
    if (n <= 0) {
        TEVO_LOG_ERR("%s, decode pkcs7 error \n", routine);
        return SAR_SignedDataEncodeErr;
    }
    try {
        der->resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%s, S_SAF_Malloc error, need length = %d\n", routine, n);
        return SAR_MemoryErr;
    }
    unsigned char *p = der->data();
    if (i2d_PKCS7(p7, &p) != n) {
        // Emptied so that the caller cannot mistake a partly written buffer for a message.
        der->clear();
        TEVO_LOG_ERR("%s, decode pkcs7 error \n", routine);
        return SAR_SignedDataEncodeErr;
    }
    return SAR_Ok;
}

// The length query: no output wanted and no chain.
bool answeredAsQuery(uint32_t signerCertLen, uint32_t dataLen, const CertChainList *chain, bool wantsOutput,
                     EncodedMessage *out) {
    // The results are reset in both cases, so an encoder that goes on starts from an empty der and
    // an announced length of 0.
    out->der.clear();
    out->announcedLen = 0;
    // A chain rules out the short answer even when no output is wanted: the encoder then builds
    // and signs the real message.
    if (wantsOutput || chain) return false;
    // Both lengths are at most 0x70000000 (the exports' limit): no wrap.
    out->announcedLen = signerCertLen + dataLen + kSignedDataQuerySlack;
    return true;
}

}  // namespace

// Each step needs the one before it: the key decides the digest, the skeleton takes the
// certificates, the digest and content go in, the signer is added with its signature, and the
// finished object is encoded. All objects are owned locally, so an early return leaves nothing
// behind.
uint32_t S_SAF_Pkcs7_EncodeSignedData(SafAppHandle *h, SignMode mode, const uint8_t *containerName, uint32_t nameLen,
                                      uint32_t /*keyUsage*/, const uint8_t *signerCert, uint32_t signerCertLen,
                                      uint32_t digestAlg, const CertChainList *chain, const uint8_t *data,
                                      uint32_t dataLen, bool wantsOutput, EncodedMessage *out) {
    if (answeredAsQuery(signerCertLen, dataLen, chain, wantsOutput, out)) return SAR_Ok;
    // The scanning driver's container has no signer certificate to check.
    if (!device::isScanContainerName(containerName, nameLen)) {
        if (uint32_t rv = signing::checkSignerCertificate(h, kPkcs7Routine, containerName, nameLen)) return rv;
    }
    const X509Ptr signer = parseCert(signerCert, signerCertLen);
    if (!signer) {
        TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, sign cert decode error \n");
        return SAR_CertEncodeErr;
    }
    // The key is borrowed from signer and must not be freed. Another key type is refused before
    // anything is built.
    EVP_PKEY *key = X509_get0_pubkey(signer.get());
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, get pubkey error \n");
        return SAR_CertEncodeErr;
    }
    // A 1024-bit key signs with SHA-1 whatever was asked, unless the caller
    // gives the digest itself.
    uint32_t digest = 0;
    // With a 1024-bit key and Attached mode, a request for SHA-256 ends as SHA-1, and even an
    // unsupported digestAlg is accepted because this branch is taken first. In DetachedDigest mode
    // the data already is a digest, so its algorithm cannot be changed and digestAlg has to be one
    // of the two below.
    if (mode != SignMode::DetachedDigest && EVP_PKEY_get_size(key) == kRsa1024Bytes) {
        digest = kDigestSha1;
    } else if (digestAlg == kDigestSha1 || digestAlg == kDigestSha256) {
        digest = digestAlg;
    } else {
        TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, not support digest algorithm \n");
        return SAR_NotSupportYetErr;
    }

    Pkcs7Ptr p7;
    if (uint32_t rv = beginSignedData(kPkcs7Routine, signer.get(), &p7)) return rv;
    if (chain) {
        // The count is the caller's and indexes the chain's arrays, so it is limited before the
        // loop.
        if (chain->certCount > kMaxChain) {
            TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, too many cert in chain, certCount = %u\n", chain->certCount);
            return SAR_SignedDataEncodeErr;
        }
        // Entries go in after the signer in the caller's order, without testing whether one issued
        // the other; S_SAF_SM2_EncodeSignedData does test that. The first failure ends the call
        // and discards the message.
        for (uint32_t i = 0; i < chain->certCount; ++i)
            if (uint32_t rv = addChainCert(kPkcs7Routine, p7.get(), *chain, i)) return rv;
    }
    // Passes the digest chosen above and not digestAlg. The same value goes to s_saf_setSignInfo,
    // since the message's digest list and its signer have to agree.
    if (uint32_t rv = setDigestAndContent(kPkcs7Routine, p7.get(), digest, mode, data, dataLen)) return rv;
    // The null pointer and 0 take the place of the signer identifier, which the SM2 encoder
    // supplies and RSA signatures have no use for. The data is passed again because p7 does not
    // hold it in the detached modes.
    if (uint32_t rv = s_saf_setSignInfo(h, containerName, nameLen, digest, p7.get(), signer.get(), nullptr, 0, data,
                                        dataLen, mode)) {
        TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, s_saf_setSignInfo rv = 0x%08X\n", rv);
        return rv;
    }
    return encodeDer(kPkcs7Routine, p7.get(), &out->der);
}

// Builds an ordinary PKCS#7 message with the same helpers as the RSA encoder and turns it into the
// GM dialect as the last step.
uint32_t S_SAF_SM2_EncodeSignedData(SafAppHandle *h, SignMode mode, const uint8_t *containerName, uint32_t nameLen,
                                    uint32_t /*keyUsage*/, const uint8_t *signerCert, uint32_t signerCertLen,
                                    uint32_t digestAlg, const CertChainList *chain, const uint8_t *data,
                                    uint32_t dataLen, bool wantsOutput, EncodedMessage *out) {
    if (answeredAsQuery(signerCertLen, dataLen, chain, wantsOutput, out)) return SAR_Ok;
    if (uint32_t rv = signing::checkSignerCertificate(h, kSm2Routine, containerName, nameLen)) return rv;
    // SM3 is the one digest accepted, and no replacement is chosen for another. A length query has
    // been answered before this point, so it succeeds whatever digestAlg is.
    if (digestAlg != kDigestSm3) {
        TEVO_LOG_ERR("S_SAF_SM2_EncodeSignedData, not support digest algorithm \n");
        return SAR_NotSupportYetErr;
    }
    const X509Ptr signer = parseCert(signerCert, signerCertLen);
    if (!signer) {
        TEVO_LOG_ERR("S_SAF_SM2_EncodeSignedData, sign cert decode error \n");
        return SAR_CertEncodeErr;
    }

    Pkcs7Ptr p7;
    if (uint32_t rv = beginSignedData(kSm2Routine, signer.get(), &p7)) return rv;
    if (chain) {
        // Limited before any entry is read. A chain with a count of 0 passes and adds nothing, but
        // it still turns a length query into a full encoding.
        if (chain->certCount > kMaxChain) {
            TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, too many cert in chain, certCount = %u\n", chain->certCount);
            return SAR_SignedDataEncodeErr;
        }
        // Each link must verify: the signer by entry 0, entry i - 1 by entry i.
        for (uint32_t i = 0; i < chain->certCount; ++i) {
            // With two entries, i = 0 verifies the signer with certificate[0] and i = 1 verifies
            // certificate[0] with certificate[1]. The caller must therefore order the chain from
            // the signer's issuer upwards; the same certificates in reverse order are refused.
            if (i == 0) {
                const EngineResult erv =
                    TEVO_Openssl_VerifyCertSign(signerCert, signerCertLen, chain->certificate[0],
                                                chain->certificateLen[0]);
                if (erv != 0) {
                    TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, TEVO_Openssl_VerifyCertSign usrCert, rv = %d\n",
                                 static_cast<int>(erv));
                    return SAR_SignedDataEncodeErr;
                }
            } else {
                const EngineResult erv =
                    TEVO_Openssl_VerifyCertSign(chain->certificate[i - 1], chain->certificateLen[i - 1],
                                                chain->certificate[i], chain->certificateLen[i]);
                if (erv != 0) {
                    TEVO_LOG_ERR("S_SAF_Pkcs7_EncodeSignedData, TEVO_Openssl_VerifyCertSign "
                                 "certChainList->certificate[i-1], rv = 0x%08X i = %d\n",
                                 static_cast<uint32_t>(erv), static_cast<int>(i));
                    return SAR_SignedDataEncodeErr;
                }
            }
            // Added after its link has verified. The message is still local, so a later link that
            // fails discards the entries added so far.
            if (uint32_t rv = addChainCert(kSm2Routine, p7.get(), *chain, i)) return rv;
        }
    }
    if (uint32_t rv = setDigestAndContent(kSm2Routine, p7.get(), kDigestSm3, mode, data, dataLen)) return rv;
    // The SM2 signature also covers an identifier of the signer, mixed into the digest together
    // with the public key. Whoever verifies has to use the same one, so changing kSm2SignerId
    // makes new messages fail there.
    if (uint32_t rv = s_saf_setSignInfo(h, containerName, nameLen, kDigestSm3, p7.get(), signer.get(),
                                        reinterpret_cast<const uint8_t *>(kSm2SignerId), kSm2SignerIdLen, data,
                                        dataLen, mode)) {
        TEVO_LOG_ERR("S_SAF_SM2_EncodeSignedData, s_saf_setSignInfo rv = 0x%08X\n", rv);
        return rv;
    }
    // The PKCS#7 encoding is an intermediate result. OpenSSL writes its own content types, so they
    // are exchanged on the finished bytes and out->der receives the GM form.
    // S_SAF_SM2_DecodeSignedData goes the opposite way with kToPkcs7Oids.
    std::vector<uint8_t> pkcs7Der;
    if (uint32_t rv = encodeDer(kSm2Routine, p7.get(), &pkcs7Der)) return rv;
    if (uint32_t rv = s_saf_replaceSM2Pkcs7SignedOID(kToGmOids, pkcs7Der.data(),
                                                     static_cast<uint32_t>(pkcs7Der.size()), &out->der)) {
        TEVO_LOG_ERR("S_SAF_SM2_EncodeSignedData, replaceSM2Pkcs7SignedOID rv = 0x%08X\n", rv);
        // All failures of the replacement, lack of memory included, are reported as an encoding
        // error; the original code is in the log line.
        return SAR_SignedDataEncodeErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services::messages
