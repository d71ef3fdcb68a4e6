// The PKCS#7 and GM envelope builders.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>

#include "base/log.h"
#include "base/ossl_ptr.h"
#include "engine/sm2/sm2_cert_key.h"
#include "saf.h"
#include "services/messages/envelope_builder.h"
#include "services/messages/enveloped_message.h"

namespace tevo::services::messages {

namespace {

// Builds enveloped messages for one recipient certificate in the PKCS#7 (RSA) and GM (SM2)
// dialects. Each entry point decodes the certificate, copies its public key into a device-form
// record, adds the recipient to the message, and has the content encrypted and the key wrapped
// into an EnvelopeRecord. A shared last step merges that record into the message, encodes it and
// fills the caller's result. The recipient must be added before that step, since the merge fills
// in only recipients already present.
base::X509Ptr parseCert(const uint8_t *cert, uint32_t certLen) {
    const uint8_t *p = cert;
    base::X509Ptr x(d2i_X509(nullptr, &p, certLen));
    return x;
}

// The certificate's RSA key as a device-form record: modulus (at most 256
// bytes, the record's field) and exponent (at most 4 bytes) right-aligned.
bool rsaBlobOf(X509 *cert, RSAPUBLICKEYBLOB *blob, uint32_t *modulusLen) {
    // A borrowed pointer that lives as long as the certificate, so it is not freed here.
    EVP_PKEY *key = X509_get0_pubkey(cert);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
    BIGNUM *n = nullptr, *e = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return false;
    // EVP_PKEY_get_bn_param allocates a new number when given a null pointer, and the caller owns
    // it. Each is wrapped at once, so n is freed even if reading e fails.
    base::BnPtr nOwned(n);
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) return false;
    base::BnPtr eOwned(e);
    const int nLen = BN_num_bytes(n), eLen = BN_num_bytes(e);
    if (nLen <= 0 || nLen > MAX_RSA_MODULUS_LEN || eLen <= 0 || eLen > MAX_RSA_EXPONENT_LEN) return false;
    std::memset(blob, 0, sizeof *blob);
    blob->AlgID = kKeyAlgRsa;
    // The size is counted in whole bytes: a 2047-bit modulus takes 256 bytes and is recorded as
    // 2048 bits.
    blob->BitLen = static_cast<ULONG>(nLen) * 8;
    // Pads with zeros on the left to the full field: a 128-byte modulus fills the last 128 of the
    // 256 bytes. The return value equals the requested width only on success.
    if (BN_bn2binpad(n, blob->Modulus, MAX_RSA_MODULUS_LEN) != MAX_RSA_MODULUS_LEN) return false;
    // The common exponent 65537 takes three bytes and is stored as 00 01 00 01.
    if (BN_bn2binpad(e, blob->PublicExponent, MAX_RSA_EXPONENT_LEN) != MAX_RSA_EXPONENT_LEN) return false;
    *modulusLen = static_cast<uint32_t>(nLen);
    return true;
}

// The certificate's SM2 point (the 64 bytes after 0x04) as a device-form
// record (values right-aligned in their 64-byte fields).
bool eccBlobOf(X509 *cert, ECCPUBLICKEYBLOB *blob) {
    // getSM2PubKey leaves each coordinate in the first 32 bytes of its field, while the device
    // form wants it in the last 32. A separate record lets the copy go from bytes 0-31 to bytes
    // 32-63 over a zeroed target.
    ECCPUBLICKEYBLOB engineKey{};
    if (getSM2PubKey(cert, &engineKey) != 0) return false;
    std::memset(blob, 0, sizeof *blob);
    blob->BitLen = 256;
    std::memcpy(blob->XCoordinate + 32, engineKey.XCoordinate, 32);
    std::memcpy(blob->YCoordinate + 32, engineKey.YCoordinate, 32);
    return true;
}

struct Dialect {
    const char *prefix;       // "S_SAF_..._EncodeEnvelopedData, "
    bool gm;
};

uint32_t finish(const Dialect &d, EnvelopeMessage *msg, EnvelopeRecord *rec, BuiltEnvelope *out) {
    // Must come before the encoding, because it sets contentAlgOid, and encodeEnvelopeMessage
    // refuses a message without one.
    if (s_saf_setEncryptedContentInfo(msg, *rec) != 0) {
        TEVO_LOG_ERR("%sset encrypted content info error \n", d.prefix);
        return SAR_EnvelopedDataEncodeErr;
    }
    std::vector<uint8_t> der;
    if (!encodeEnvelopeMessage(*msg, &der)) {
        TEVO_LOG_ERR("%sdecode pkcs7 error \n", d.prefix);
        return SAR_EnvelopedDataEncodeErr;
    }
    // The result is written only from here on, so a failed merge or encoding leaves out as the
    // caller passed it.
    out->der = std::move(der);
    out->symmAlg = rec->symmAlg;
    out->iv.assign(rec->iv.begin(), rec->iv.begin() + rec->ivLen);
    // Index 0 is valid because both callers create the record with one recipient. The key copied
    // here is r.key, not the encryptedKey that went into the DER.
    const RecipientRecord &r = rec->recipients[0];
    out->key.assign(r.key.data(), r.keyLen);
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Pkcs7_EncodeEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                         const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                         uint32_t softwareFlag, BuiltEnvelope *out) {
    const Dialect d{"S_SAF_Pkcs7_EncodeEnvelopedData, ", false};
    base::X509Ptr x = parseCert(cert, certLen);
    if (!x) {
        TEVO_LOG_ERR("%senc cert decode error \n", d.prefix);
        return SAR_CertEncodeErr;
    }
    RSAPUBLICKEYBLOB blob;
    uint32_t modulusLen = 0;
    // modulusLen is handed back apart from the blob because the choice of cipher below depends on
    // it: 128 means a 1024-bit key.
    if (!rsaBlobOf(x.get(), &blob, &modulusLen)) {
        TEVO_LOG_ERR("%sget pubkey error \n", d.prefix);
        return SAR_CertEncodeErr;
    }
    try {
        EnvelopeMessage msg;  // PKCS#7 dialect: version 0, data content
        // Goes first so that the message holds one recipient, matching the single slot of the
        // record made next; finish pairs the two by index.
        if (s_saf_setRecipientInfo(&msg, x.get(), kKeyAlgRsa) != 0) {
            TEVO_LOG_ERR("%sset recipient info error \n", d.prefix);
            return SAR_EnvelopedDataEncodeErr;
        }
        EnvelopeRecord rec(1);
        // A 1024-bit recipient always gets triple DES CBC.
        const uint32_t alg = modulusLen == 128 ? kSymmTripleDesCbc : symmAlg;
        // The key record is passed as raw bytes with its size, and kKeyAlgRsa tells the callee how
        // to read them. The SM2 builder makes the same call with its own record and algorithm.
        if (s_saf_getEncryptedContentInfo(h, alg, kKeyAlgRsa, reinterpret_cast<const uint8_t *>(&blob), sizeof blob,
                                          data, dataLen, softwareFlag, &rec) != 0) {
            TEVO_LOG_ERR("%sget encrypted content info error \n", d.prefix);
            return SAR_EnvelopedDataEncodeErr;
        }
        // Called inside the try because it copies into vectors, which can throw.
        return finish(d, &msg, &rec, out);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%smalloc error \n", d.prefix);
        return SAR_MemoryErr;
    }
}

uint32_t S_SAF_SM2_EncodeEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen, const uint8_t *cert,
                                       uint32_t certLen, uint32_t symmAlg, uint32_t softwareFlag,
                                       BuiltEnvelope *out) {
    const Dialect d{"S_SAF_SM2_EncodeEnvelopedData, ", true};
    base::X509Ptr x = parseCert(cert, certLen);
    if (!x) {
        TEVO_LOG_ERR("%senc cert decode error \n", d.prefix);
        return SAR_CertEncodeErr;
    }
    ECCPUBLICKEYBLOB blob;
    if (!eccBlobOf(x.get(), &blob)) {
        TEVO_LOG_ERR("%sget pubkey error \n", d.prefix);
        return SAR_CertEncodeErr;
    }
    try {
        EnvelopeMessage msg;
        // These three replace the PKCS#7 defaults of EnvelopeMessage; leaving one out would mix
        // the two dialects in one message.
        msg.outerOid = kOidGmEnveloped;
        msg.version = 1;
        msg.contentTypeOid = kOidGmData;
        if (s_saf_setRecipientInfo(&msg, x.get(), kKeyAlgSm2_3) != 0) {
            TEVO_LOG_ERR("%sset recipient info error \n", d.prefix);
            return SAR_EnvelopedDataEncodeErr;
        }
        EnvelopeRecord rec(1);
        // symmAlg is used as given, with no substitution by key size as in the RSA builder. An
        // algorithm that contentAlgOidOf does not know is refused in finish at the latest.
        if (s_saf_getEncryptedContentInfo(h, symmAlg, kKeyAlgSm2_3, reinterpret_cast<const uint8_t *>(&blob),
                                          sizeof blob, data, dataLen, softwareFlag, &rec) != 0) {
            TEVO_LOG_ERR("%sget encrypted content info error \n", d.prefix);
            return SAR_EnvelopedDataEncodeErr;
        }
        return finish(d, &msg, &rec, out);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%smalloc error \n", d.prefix);
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services::messages
