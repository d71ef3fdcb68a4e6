// Content encryption and key transport of an envelope: the IV and the key
// are drawn, the key is encrypted for the recipient and the data under the
// key.  SM1 needs the device (the key is made there and exported wrapped);
// everything else is done in software.
#include <cstring>
#include <memory>
#include <new>

#include "base/log.h"
#include "base/secret.h"
#include "engine/random/random.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine/symm/symm.h"
#include "saf.h"
#include "services/messages/envelope_builder.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services::messages {

namespace {

// Ends with a comma and a space because it is put directly before the text of each log message.
constexpr char kP[] = "s_saf_getEncryptedContentInfo, ";
// Room for the encrypted content beyond the data.
constexpr uint32_t kContentExtra = 2048;

// Lets a unique_ptr own the device's key object, so each early return in encryptOnDevice destroys
// it.
struct KeyObjFree {
    void operator()(SafSymmKeyObj *o) const { S_SAF_DestroySymmKeyObj(o); }
};

// A fresh key handle, discarded when the scope ends.
class ScopedKeyHandle {
public:
    // Keeps h without owning it, so h must outlive this object. The handle starts as null and is
    // filled through out().
    explicit ScopedKeyHandle(const SafAppHandle *h) : h_(h) {}
    // Runs even if no handle was ever stored, and then passes null on.
    ~ScopedKeyHandle() { discardKeyHandle(h_, kh_); }
    // A copy would discard the same handle a second time.
    ScopedKeyHandle(const ScopedKeyHandle &) = delete;
    ScopedKeyHandle &operator=(const ScopedKeyHandle &) = delete;
    SafKeyHandle **out() { return &kh_; }
    SafKeyHandle *get() const { return kh_; }

private:
    const SafAppHandle *h_;
    SafKeyHandle *kh_ = nullptr;
};

// The device makes the SM1 key (on the first container of the certificate
// cache: the device needs a container to hold the key object, and any of
// its containers will do, as the key is exported wrapped for the recipient)
// and encrypts the content.
int32_t encryptOnDevice(SafAppHandle *h, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *data,
                        uint32_t dataLen, EnvelopeRecord *rec) {
    // Taking front() of an empty list is undefined, so both cases are refused here. A caller
    // without a handle who asks for SM1 with the software flag off ends here too.
    if (!h || h->containerCerts.entries.empty()) {
        TEVO_LOG_ERR("%sNULL==hAppHandle || NULL == hSafAppHandle \n", kP);
        return -1;
    }
    // A reference into the cache of h and not a copy, so the cache must not change while this
    // function uses the name.
    const std::string &name = h->containerCerts.entries.front().containerName;
    SafSymmKeyObj *rawObj = nullptr;
    uint32_t rv = S_SAF_CreateSymmKeyObj(h, reinterpret_cast<const uint8_t *>(name.data()),
                                         static_cast<uint32_t>(name.size()), rec->iv.data(), rec->ivLen, 1,
                                         rec->symmAlg, &rawObj);
    // Ownership is taken before rv is looked at, so an object handed back is destroyed on either
    // path. A null pointer is no problem, as unique_ptr then skips the deleter.
    std::unique_ptr<SafSymmKeyObj, KeyObjFree> obj(rawObj);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%sS_SAF_CreateSymmKeyObj rv = 0x%08X\n", kP, rv);
        return -1;
    }
    // Declared after obj and therefore destroyed before it: the key handle goes first, then the
    // key object.
    ScopedKeyHandle kh(h);
    WrappedSessionKey wrapped;
    // One call gives both forms of the key: wrapped for the recipient, and a handle for encrypting
    // the content. The plain key is never seen here, so recipients[0].key is left untouched.
    rv = S_SAF_GenerateKeyWithEPK(h, *obj, publicKey, publicKeyLen, &wrapped, kh.out());
    // The wrapped key is copied into a buffer whose size is not adjusted, so its length is checked
    // before the memcpy.
    if (rv != SAR_Ok || wrapped.bytes.size() > rec->recipients[0].encryptedKey.size()) {
        TEVO_LOG_ERR("%sS_SAF_GenerateKeyWithEPK rv = 0x%08X\n", kP, rv);
        return -1;
    }
    RecipientRecord &r = rec->recipients[0];
    std::memcpy(r.encryptedKey.data(), wrapped.bytes.data(), wrapped.bytes.size());
    r.encryptedKeyLen = static_cast<uint32_t>(wrapped.bytes.size());
    // Goes in as the room available and is read afterwards as the length produced. For 100 bytes
    // of data the room is 2148.
    uint32_t outLen = dataLen + kContentExtra;
    try {
        rec->content.assign(outLen, 0);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%sS_SAF_Malloc error, need length = %d\n", kP, static_cast<int>(outLen));
        return -1;
    }
    rv = S_SAF_SymmEncrypt(h, kh.get(), data, dataLen, rec->content.data(), &outLen);
    // The length is checked against the room before the resize. On failure the content is emptied,
    // so no partial ciphertext stays in the record.
    if (rv != SAR_Ok || outLen > rec->content.size()) {
        TEVO_LOG_ERR("%sS_SAF_SymmEncrypt rv = 0x%08X\n", kP, rv);
        rec->content.clear();
        return -1;
    }
    rec->content.resize(outLen);
    return 0;
}

// Encrypts r->key with SM2 and stores the result in ASN.1 form. r->key and r->keyLen must be set
// before.
int32_t wrapKeySm2(const uint8_t *publicKey, uint32_t publicKeyLen, RecipientRecord *r) {
    if (publicKeyLen < sizeof(ECCPUBLICKEYBLOB)) return -1;
    // Copied out because a byte pointer need not be aligned for the structure.
    ECCPUBLICKEYBLOB device;
    std::memcpy(&device, publicKey, sizeof device);
    // Device form: values right-aligned in 64-byte fields; engine form: in
    // the first 32 bytes.
    ECCPUBLICKEYBLOB engineKey{};
    engineKey.BitLen = 256;
    std::memcpy(engineKey.XCoordinate, device.XCoordinate + 32, 32);
    std::memcpy(engineKey.YCoordinate, device.YCoordinate + 32, 32);
    // Sized for the longest symmetric key plus what SM2 encryption adds.
    uint8_t cipher[kSm2CipherOverhead + engine::cms::kMaxSymmKeyLen];
    uint32_t cipherLen = 0;
    EngineResult erv = TEVO_Openssl_SM2_PublicEncrypt(engineKey, r->key.data(), r->keyLen, cipher, &cipherLen);
    // The conversion below skips the first byte and passes cipherLen - 1, which would wrap around
    // to a huge number if the length were 0.
    if (erv != 0 || cipherLen < 1 || cipherLen > sizeof cipher) {
        TEVO_LOG_ERR("%sTEVO_Openssl_SM2_PublicEncrypt rv = %d\n", kP, erv);
        return -1;
    }
    // With no output this gives the encoded length, which is compared with the room before the
    // second call writes. A positive value is success here, unlike the other engine calls, where 0
    // is.
    erv = SM2Cipher2Asn1(cipher + 1, cipherLen - 1, nullptr);
    if (erv <= 0 || static_cast<size_t>(erv) > r->encryptedKey.size()) {
        TEVO_LOG_ERR("%sSM2Cipher2Asn1 rv = %d\n", kP, erv);
        return -1;
    }
    erv = SM2Cipher2Asn1(cipher + 1, cipherLen - 1, r->encryptedKey.data());
    if (erv <= 0) {
        TEVO_LOG_ERR("%sSM2Cipher2Asn1 rv = %d\n", kP, erv);
        return -1;
    }
    r->encryptedKeyLen = static_cast<uint32_t>(erv);
    return 0;
}

// PKCS#1 v1.5 type 2 around the key, then the raw public operation.
int32_t wrapKeyRsa(const uint8_t *publicKey, uint32_t publicKeyLen, RecipientRecord *r) {
    if (publicKeyLen < sizeof(RSAPUBLICKEYBLOB)) return -1;
    RSAPUBLICKEYBLOB blob;
    std::memcpy(&blob, publicKey, sizeof blob);
    // The modulus length in bytes: 2048 bits give 256, the largest value accepted and exactly the
    // size of block below.
    const uint32_t k = blob.BitLen / 8;
    if (k > 256) {
        TEVO_LOG_ERR("%srsaPubKey->BitLen too large,  rsaPubKey->BitLen = %u\n", kP, blob.BitLen);
        return -1;
    }
    // 11 is the 3 fixed bytes plus the 8 bytes of padding that PKCS#1 v1.5 requires at least. It
    // also keeps psLen from wrapping: a 24-byte key needs k to be 35 or more.
    if (k < r->keyLen + 11) {
        TEVO_LOG_ERR("%srsaPubKey->BitLen too small,  rsaPubKey->BitLen = %u\n", kP, blob.BitLen);
        return -1;
    }
    GoaRsaPublicKey goa{};
    goa.AlgID = blob.AlgID;
    goa.BitLen = blob.BitLen;
    std::memcpy(goa.Modulus, blob.Modulus, sizeof goa.Modulus);
    // The exponent has 4 bytes in the blob and a wider field in goa. It goes into the last 4
    // bytes, and the zeros before it come from goa being initialised.
    std::memcpy(goa.PublicExponent + sizeof goa.PublicExponent - 4, blob.PublicExponent, 4);

    uint8_t block[256];
    block[0] = 0x00;
    block[1] = 0x02;
    // The 3 are the two leading bytes and the zero after the padding. For k = 256 and a 24-byte
    // key, psLen is 229: padding at 2 to 230, the zero at 231, the key at 232 to 255.
    const uint32_t psLen = k - r->keyLen - 3;
    uint8_t *ps = block + 2;
    if (TEVO_Openssl_GenRandom(psLen, ps) != 0) {
        TEVO_LOG_ERR("%sgenerate random padding error \n", kP);
        return -1;
    }
    for (uint32_t i = 0; i < psLen; ++i) {
        // The recipient finds the key by looking for the first zero after the leading bytes. A
        // zero inside the padding would make the key seem to start too early, so each one is drawn
        // again until it differs from 0.
        while (ps[i] == 0) {
            if (TEVO_Openssl_GenRandom(1, ps + i) != 0) {
                TEVO_LOG_ERR("%sgenerate random padding error \n", kP);
                OPENSSL_cleanse(block, sizeof block);
                return -1;
            }
        }
    }
    block[2 + psLen] = 0x00;
    std::memcpy(block + 3 + psLen, r->key.data(), r->keyLen);
    uint32_t outLen = 0;
    const EngineResult erv = TEVO_Openssl_RSAPublicEncrypt(&goa, block, k, r->encryptedKey.data(), &outLen);
    // The block holds the content key in plain form, so it is wiped before the result is looked
    // at, on success and failure alike.
    OPENSSL_cleanse(block, sizeof block);
    // An RSA result is as long as the modulus, leading zeros included; another length is treated
    // as a failure.
    if (erv != 0 || outLen != k) {
        TEVO_LOG_ERR("%sTEVO_Openssl_RSAPublicEncrypt rv = %d\n", kP, erv);
        return -1;
    }
    r->encryptedKeyLen = outLen;
    return 0;
}

// Draws the content key, wraps it for the recipient and encrypts the data with it. The key stays
// in recipients[0].key afterwards, where the caller can pick it up.
int32_t encryptInSoftware(uint32_t keyAlg, const uint8_t *publicKey, uint32_t publicKeyLen, const uint8_t *data,
                          uint32_t dataLen, EnvelopeRecord *rec) {
    // SM1 that was not sent to the device becomes triple DES. The change is made in the record, so
    // later readers of rec->symmAlg see the cipher really used. rec->ivLen is not changed with it
    // and stays 16.
    if (rec->symmAlg != kSymmSm4Ecb && rec->symmAlg != kSymmSm4Cbc) rec->symmAlg = kSymmTripleDesCbc;
    const bool sm4 = rec->symmAlg != kSymmTripleDesCbc;
    RecipientRecord &r = rec->recipients[0];
    r.keyLen = sm4 ? 16 : 24;
    if (TEVO_Openssl_GenRandom(r.keyLen, r.key.data()) != 0) {
        TEVO_LOG_ERR("%sgenerate random key error \n", kP);
        return -1;
    }
    // Every keyAlg other than kKeyAlgSm2_3 is treated as RSA. The key is wrapped before any
    // content is encrypted, so an unusable public key fails early.
    const int32_t wrapped = keyAlg == kKeyAlgSm2_3 ? wrapKeySm2(publicKey, publicKeyLen, &r)
                                                   : wrapKeyRsa(publicKey, publicKeyLen, &r);
    if (wrapped != 0) return -1;

    const uint32_t type = sm4 ? engine::kSymmSm4 : engine::kSymmTripleDes;
    // Follows rec->symmAlg after the adjustment above, not the caller's request. The IV is handed
    // over in all three modes.
    const uint32_t mode = rec->symmAlg == kSymmSm4Ecb   ? engine::kSymmModeSm4Ecb
                          : rec->symmAlg == kSymmSm4Cbc ? engine::kSymmModeSm4Cbc
                                                        : engine::kSymmModeCbc;
    EngineSymmCtxPtr ctx;
    EngineResult erv =
        TEVO_Openssl_SymmAcquireContext(&ctx, type, engine::kSymmEncrypt, r.key.data(), r.keyLen, rec->iv.data(), mode);
    if (erv != 0) {
        TEVO_LOG_ERR("%sTEVO_Openssl_SymmAcquireContext rv = %d\n", kP, erv);
        return -1;
    }
    // The ciphertext can be longer than the data because of padding. The buffer starts with 2048
    // bytes to spare and is cut to the true length at the end.
    const uint32_t room = dataLen + kContentExtra;
    try {
        rec->content.assign(room, 0);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("%sencData alloc memory [%u] fail\n", kP, room);
        return -1;
    }
    uint32_t outLen = 0;
    erv = TEVO_Openssl_Encrypt(ctx.get(), data, dataLen, rec->content.data(), &outLen);
    if (erv != 0 || outLen > room) {
        TEVO_LOG_ERR("%sTEVO_Openssl_Encrypt rv = %d\n", kP, erv);
        rec->content.clear();
        return -1;
    }
    rec->content.resize(outLen);
    return 0;
}

}  // namespace

// The work common to both paths is done here: checks, IV and recipient count. One of the two
// functions above then does the encryption. After -1 the record may be partly filled and should
// not be encoded.
int32_t s_saf_getEncryptedContentInfo(SafAppHandle *h, uint32_t symmAlg, uint32_t keyAlg, const uint8_t *publicKey,
                                      uint32_t publicKeyLen, const uint8_t *data, uint32_t dataLen,
                                      uint32_t softwareFlag, EnvelopeRecord *rec) {
    // A null data pointer is accepted with a length of 0, so an empty message can be enveloped.
    // The recipient entry must already exist, because recipients[0] is used without creating it.
    if (!rec || rec->recipients.empty() || !publicKey || (!data && dataLen)) return -1;
    rec->symmAlg = symmAlg;
    if (symmAlg != kSymmSm1Cbc && symmAlg != kSymmSm4Ecb && symmAlg != kSymmSm4Cbc && symmAlg != kSymmTripleDesCbc) {
        TEVO_LOG_ERR("%sunsupport symmetric algorithm 0x%08X\n", kP, symmAlg);
        return -1;
    }
    // Depends on the algorithm asked for, before a possible change to triple DES: 0x2002 gives 8,
    // the others 16.
    rec->ivLen = symmAlg == kSymmTripleDesCbc ? 8 : 16;
    // Drawn before the path is chosen, because the device's key object and the software cipher
    // both take the IV from the record.
    if (TEVO_Openssl_GenRandom(rec->ivLen, rec->iv.data()) != 0) {
        TEVO_LOG_ERR("%sRAND_pseudo_bytes iv error \n", kP);
        return -1;
    }
    rec->recipientCount = 1;
    // A null h counts as not legacy. SM1 with software flag 0 and a null h therefore goes to
    // encryptOnDevice and is refused there, while with flag 1 it is done in software.
    const bool legacy = h && h->legacyKey == 1;
    if (softwareFlag != 1 && !legacy && symmAlg == kSymmSm1Cbc)
        return encryptOnDevice(h, publicKey, publicKeyLen, data, dataLen, rec);
    return encryptInSoftware(keyAlg, publicKey, publicKeyLen, data, dataLen, rec);
}

}  // namespace tevo::services::messages
