// Building CMS envelopes.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <new>

#include "base/log.h"
#include "base/ossl_ptr.h"
#include "engine/cms/cms_envelope.h"
#include "engine/sm2/sm2_cert_key.h"
#include "saf.h"
#include "services/messages/cms_envelope.h"
#include "services/messages/envelope_builder.h"

namespace tevo::services::messages {

namespace {

using CmsPtr = base::OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using BioPtr = base::OsslPtr<BIO, BIO_free>;
using OctetPtr = base::OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// Frees the certificates together with the stack, so a certificate that was pushed must have no
// other owner by the time this runs.
struct CertStackFree {
    void operator()(STACK_OF(X509) *s) const { sk_X509_pop_free(s, X509_free); }
};

// d2i_X509 moves the pointer it is given, so it works on the local p and the caller's pointer
// stays put. The result is null when the bytes do not parse. Bytes after the certificate go
// unnoticed, because p is not compared with the end of the input.
base::X509Ptr parseCert(const uint8_t *cert, uint32_t certLen) {
    const uint8_t *p = cert;
    return base::X509Ptr(d2i_X509(nullptr, &p, certLen));
}

}  // namespace

// Leaves the whole envelope to CMS_encrypt with a stack of one recipient. The handle and the
// algorithm identifier are unnamed and unused: the content cipher is triple DES CBC for every
// call.
uint32_t S_SAF_RSA_EncodeCMSEnvelopedData(SafAppHandle * /*h*/, const uint8_t *data, uint32_t dataLen,
                                          const uint8_t *cert, uint32_t certLen, uint32_t /*symmAlg*/,
                                          std::vector<uint8_t> *out) {
    base::X509Ptr x = parseCert(cert, certLen);
    if (!x) {
        TEVO_LOG_ERR("S_SAF_RSA_EncodeCMSEnvelopedData d2i_X509 error\n");
        return kCmsEncodeFailed;
    }
    std::unique_ptr<STACK_OF(X509), CertStackFree> certs(sk_X509_new_null());
    // sk_X509_push stores the pointer without taking a reference. While it can still fail, x stays
    // the owner and frees the certificate; after success x must let go, or it would be freed
    // twice.
    if (!certs || !sk_X509_push(certs.get(), x.get())) {
        TEVO_LOG_ERR("s_saf_setEncryptedContentInfo sk_X509_push error\n");
        return kCmsEncodeFailed;
    }
    x.release();  // owned by the stack
    // The BIO reads the caller's bytes in place, so data has to stay valid until CMS_encrypt
    // returns. If the BIO cannot be made, cms becomes null and the check below reports it.
    BioPtr in(BIO_new_mem_buf(data, static_cast<int>(dataLen)));
    // CMS_BINARY keeps the content free of line-end translation. CMS_USE_KEYID names the recipient
    // by subject key identifier, so a certificate without that extension makes the call fail.
    CmsPtr cms(in ? CMS_encrypt(certs.get(), in.get(), EVP_des_ede3_cbc(), CMS_BINARY | CMS_USE_KEYID) : nullptr);
    if (!cms) {
        TEVO_LOG_ERR("s_saf_setEncryptedContentInfo CMS_encrypt error\n");
        return kCmsEncodeFailed;
    }
    // With a null output the encoder just measures; zero or a negative value is a failure.
    const int n = i2d_CMS_ContentInfo(cms.get(), nullptr);
    if (n <= 0) {
        TEVO_LOG_ERR("s_saf_setEncryptedContentInfo i2d_CMS_ContentInfo error\n");
        return kCmsEncodeFailed;
    }
    try {
        out->resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc &) {
        return SAR_MemoryErr;
    }
    // The encoder advances p past what it wrote, hence a separate pointer. A second length
    // different from the first counts as a failure.
    uint8_t *p = out->data();
    if (i2d_CMS_ContentInfo(cms.get(), &p) != n) {
        TEVO_LOG_ERR("s_saf_setEncryptedContentInfo i2d_CMS_ContentInfo error\n");
        return kCmsEncodeFailed;
    }
    return SAR_Ok;
}

// Fills an EnvelopeRecord in steps: the recipient's key identifier from the certificate, then IV,
// encrypted key and content from s_saf_getEncryptedContentInfo. TEVO_Openssl_CMS_Envelop_Create
// then turns the record into bytes.
uint32_t S_SAF_SM2_EncodeCMSEnvelopedData(SafAppHandle *h, const uint8_t *data, uint32_t dataLen,
                                          const uint8_t *cert, uint32_t certLen, uint32_t symmAlg,
                                          uint32_t softwareFlag, std::vector<uint8_t> *out,
                                          std::vector<uint8_t> *ivOut) {
    constexpr char kP[] = "S_SAF_SM2_EncodeCMSEnvelopedData";
    base::X509Ptr x = parseCert(cert, certLen);
    if (!x) {
        TEVO_LOG_ERR("%s d2i_X509 error\n", kP);
        return kCmsEncodeFailed;
    }
    try {
        // The record has one recipient, and r refers to it from here on. Everything that can throw
        // bad_alloc, including the two output vectors, sits in this try block and ends as
        // SAR_MemoryErr.
        EnvelopeRecord rec(1);
        RecipientRecord &r = rec.recipients[0];
        OctetPtr ski(static_cast<ASN1_OCTET_STRING *>(X509_get_ext_d2i(x.get(), NID_subject_key_identifier,
                                                                       nullptr, nullptr)));
        // A key identifier longer than the record's 32 bytes is refused like
        // a missing one.
        if (!ski || ski->length <= 0 || static_cast<size_t>(ski->length) > r.keyId.size()) {
            TEVO_LOG_ERR("%s->X509_get_ext_d2i NID_subject_key_identifier error\n", kP);
            return kCmsEncodeFailed;
        }
        std::memcpy(r.keyId.data(), ski->data, static_cast<size_t>(ski->length));
        r.keyIdLen = static_cast<uint32_t>(ski->length);

        // The engine keeps each coordinate in the first 32 bytes of its field, while the device
        // form wants it in the last 32 of 64. Byte 0 of engineKey.XCoordinate therefore lands at
        // byte 32 of blob.XCoordinate, and the zeroed blob supplies the leading bytes. wrapKeySm2
        // makes the reverse move.
        ECCPUBLICKEYBLOB engineKey{};
        if (getSM2PubKey(x.get(), &engineKey) != 0) {
            TEVO_LOG_ERR("%s, get pubkey error \n", kP);
            return kCmsEncodeFailed;
        }
        ECCPUBLICKEYBLOB blob{};  // device form: right-aligned values
        blob.BitLen = 256;
        std::memcpy(blob.XCoordinate + 32, engineKey.XCoordinate, 32);
        std::memcpy(blob.YCoordinate + 32, engineKey.YCoordinate, 32);
        if (s_saf_getEncryptedContentInfo(h, symmAlg, kKeyAlgSm2_3, reinterpret_cast<const uint8_t *>(&blob),
                                          sizeof blob, data, dataLen, softwareFlag, &rec) != 0) {
            TEVO_LOG_ERR("%s, get encrypted content info error \n", kP);
            return SAR_EnvelopedDataEncodeErr;
        }
        // The IV is optional for the caller and is cut to ivLen: 8 bytes when triple DES was asked
        // for, 16 otherwise. It is handed over before encoding, so it stays filled even if the
        // encoding fails.
        if (ivOut) ivOut->assign(rec.iv.begin(), rec.iv.begin() + rec.ivLen);
        uint32_t len = 0;
        // The first call has no buffer and gives the length, the second writes. The second runs
        // only if the first succeeded, so one check below covers both.
        EngineResult erv = TEVO_Openssl_CMS_Envelop_Create(rec, nullptr, &len);
        if (erv == 0) {
            out->resize(len);
            erv = TEVO_Openssl_CMS_Envelop_Create(rec, out->data(), &len);
        }
        if (erv != 0) {
            TEVO_LOG_ERR("%s, TEVO_Openssl_CMS_Envelop_Create rv = %d\n", kP, erv);
            // The engine's own code is passed on here, unlike the failures above, which are mapped
            // to codes of this layer.
            return static_cast<uint32_t>(erv);
        }
        return SAR_Ok;
    } catch (const std::bad_alloc &) {
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services::messages
