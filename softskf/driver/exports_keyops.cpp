// Signing, verification, asymmetric encryption, session-key export and
// import, external-key operations and SM2 key agreement.
#include "core/app_keys.h"
#include "core/protect.h"
#include "core/rsa_keys.h"
#include "driver/blobs.h"
#include "driver/containers.h"
#include "driver/token.h"

#include <cstddef>
#include <cstring>
#include <vector>

using namespace softskf;
using namespace softskf::drv;

namespace {

// Picks between a container's two key pairs: true for the signing pair. Any value other than
// SKF_KEYUSAGE_SIGN, unknown ones included, selects the other pair.
bool keyUsageSign(ULONG usage) { return usage == SKF_KEYUSAGE_SIGN; }

// Loads the private key of the chosen pair and insists that it is SM2. The algorithm is known only
// after loading, so d may already be filled when SAR_KEYINFOTYPEERR is returned, and callers must
// not use it then.
ULONG sm2Private(const ContainerObj &c, bool sign, Secret &d) {
    KeyPairRec rec;
    ULONG rv = privateKeyOf(c, sign, rec, d);
    if (rv != SAR_OK) return rv;
    return rec.alg == kAlgSm2 ? SAR_OK : SAR_KEYINFOTYPEERR;
}

// The stored RSA private key is DER, which has to be parsed into an OpenSSL key before use. The
// algorithm is checked first, so bytes of an SM2 key never reach the parser. A key that does not
// parse gives SAR_FAIL.
ULONG rsaPrivate(const ContainerObj &c, bool sign, PkeyPtr &key) {
    KeyPairRec rec;
    Secret der;
    ULONG rv = privateKeyOf(c, sign, rec, der);
    if (rv != SAR_OK) return rv;
    if (rec.alg != kAlgRsa) return SAR_KEYINFOTYPEERR;
    key = rsaFromPrivateDer(der);
    return key ? SAR_OK : SAR_FAIL;
}

// Shared body of SKF_ECCDecrypt and SKF_ECCPrvKeyDecryptEx, which differ only in the name handed
// to guarded. The ciphertext is parsed before the length query is answered, because the length
// comes from it.
ULONG eccDecrypt(const char *name, HCONTAINER hContainer, ULONG ulKeyUsage, PECCCIPHERBLOB pCipherText,
                 BYTE *pbPlainText, ULONG *pulPlainTextLen) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pCipherText || !pulPlainTextLen) return SAR_INVALIDPARAMERR;
        Sm2Cipher in;
        if (!fromCipherBlob(*pCipherText, in)) return SAR_INDATAERR;
        // Answered before the private key is opened, so a length query does not depend on whether
        // the key is accessible. For SM2 the length is exact: 16 bytes of plaintext give 16 bytes
        // of C2.
        if (!pbPlainText) {  // the plaintext is as long as C2
            *pulPlainTextLen = static_cast<ULONG>(in.cipher.size());
            return SAR_OK;
        }
        Secret d, plain;
        if ((rv = sm2Private(*c, keyUsageSign(ulKeyUsage), d)) != SAR_OK) return rv;
        if (!sm2Decrypt(d, in, plain)) return SAR_INDATAERR;
        return putOut(plain.data(), plain.size(), pbPlainText, pulPlainTextLen);
    });
}

ULONG rsaDecryptWith(const char *name, HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                     ULONG *pulOutputLen, ULONG ulKeyUsage) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbInput || !ulInputLen || !pulOutputLen) return SAR_INVALIDPARAMERR;
        PkeyPtr key;
        if ((rv = rsaPrivate(*c, keyUsageSign(ulKeyUsage), key)) != SAR_OK) return rv;
        Secret plain;
        // There is no early answer to a length query here: the padding hides the plaintext's
        // length until the decryption is done. A call made just to learn the size therefore also
        // needs the private key.
        if (!rsaDecrypt(key.get(), pbInput, ulInputLen, plain)) return SAR_RSADECERR;
        return putOut(plain.data(), plain.size(), pbOutput, pulOutputLen);
    });
}

}  // namespace

ULONG DEVAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
    return guarded("SKF_ECCSignData", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
        // The input is the finished 32-byte digest, not the message. Nothing is hashed here, so
        // with SM2 the caller must already have mixed in the signer's identity and public key.
        if (ulDataLen != 32) return SAR_INDATALENERR;
        Secret d;
        if ((rv = sm2Private(*c, true, d)) != SAR_OK) return rv;
        U256 r, s;
        if (!sm2Sign(d, pbData, ulDataLen, r, s)) return SAR_FAIL;
        toSigBlob(r, s, *pSignature);
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_RSASignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen, BYTE *pbSignature,
                             ULONG *pulSignLen) {
    return guarded("SKF_RSASignData", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbData || !ulDataLen || !pulSignLen) return SAR_INVALIDPARAMERR;
        KeyPairRec pub;
        // Reads the public half first. It gives the algorithm and the signature length, so length
        // queries and short buffers are dealt with before the private key is touched.
        if ((rv = publicKeyOf(*c, true, pub)) != SAR_OK) return rv;
        if (pub.alg != kAlgRsa) return SAR_KEYINFOTYPEERR;
        // An RSA signature is as long as the modulus: 1024 bits give 128 bytes. PKCS #1 v1.5
        // padding takes at least 11 of them, so with that key 117 bytes of input are accepted and
        // 118 are refused.
        size_t sigLen = pub.bits / 8;
        if (ulDataLen + 11 > sigLen) return SAR_INDATALENERR;
        if (!pbSignature) {
            *pulSignLen = static_cast<ULONG>(sigLen);
            return SAR_OK;
        }
        if (*pulSignLen < sigLen) {
            *pulSignLen = static_cast<ULONG>(sigLen);
            return SAR_BUFFER_TOO_SMALL;
        }
        PkeyPtr key;
        if ((rv = rsaPrivate(*c, true, key)) != SAR_OK) return rv;
        Bytes sig;
        if (!rsaSign(key.get(), pbData, ulDataLen, sig)) return SAR_FAIL;
        return putOut(sig.data(), sig.size(), pbSignature, pulSignLen);
    });
}

namespace {

// SKF_ECCVerify and SKF_ExtECCVerify: the same check of a device-form
// signature over a 32-byte digest with a given public key.
ULONG eccVerifyWithKey(const char *function, DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                       ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
    return guarded(function, [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pECCPubKeyBlob || !pbData || !pSignature) return SAR_INVALIDPARAMERR;
        if (ulDataLen != 32) return SAR_INDATALENERR;
        Sm2Public pub;
        U256 r, s;
        // A key that cannot be decoded is reported as a bad parameter. A signature that cannot be
        // decoded gives SAR_FAIL, the same result as one that does not match.
        if (!fromPubBlob(*pECCPubKeyBlob, pub)) return SAR_INVALIDPARAMERR;
        if (!fromSigBlob(*pSignature, r, s) || !sm2Verify(pub, pbData, ulDataLen, r, s)) return SAR_FAIL;
        return SAR_OK;
    });
}

}  // namespace

ULONG DEVAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData, ULONG ulDataLen,
                           PECCSIGNATUREBLOB pSignature) {
    return eccVerifyWithKey("SKF_ECCVerify", hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature);
}

ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData, ULONG ulDataLen,
                              PECCSIGNATUREBLOB pSignature) {
    return eccVerifyWithKey("SKF_ExtECCVerify", hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature);
}

ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData, ULONG ulDataLen,
                            PECCSIGNATUREBLOB pSignature) {
    return guarded("SKF_ExtECCSign", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pECCPriKeyBlob || !pbData || !pSignature) return SAR_INVALIDPARAMERR;
        if (ulDataLen != 32) return SAR_INDATALENERR;
        Secret d;
        U256 r, s;
        // sm2PublicOf is called for its success alone: a scalar from which no public key can be
        // derived is turned away as a bad parameter before signing.
        if (!fromPrivBlob(*pECCPriKeyBlob, d) || !sm2PublicOf(d)) return SAR_INVALIDPARAMERR;
        if (!sm2Sign(d, pbData, ulDataLen, r, s)) return SAR_FAIL;
        toSigBlob(r, s, *pSignature);
        return SAR_OK;
    });
}

// The device handle serves to check that the device is usable; the key comes from the caller and
// no container is involved. The result of toCipherBlob is passed on because storing the ciphertext
// in the caller's structure can still fail after a successful encryption.
ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbPlainText,
                               ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText) {
    return guarded("SKF_ExtECCEncrypt", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pECCPubKeyBlob || !pbPlainText || !ulPlainTextLen || !pCipherText) return SAR_INVALIDPARAMERR;
        Sm2Public pub;
        Sm2Cipher out;
        if (!fromPubBlob(*pECCPubKeyBlob, pub)) return SAR_INVALIDPARAMERR;
        if (!sm2Encrypt(pub, pbPlainText, ulPlainTextLen, out)) return SAR_FAIL;
        return toCipherBlob(out, *pCipherText);
    });
}

ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, PECCCIPHERBLOB pCipherText,
                               BYTE *pbPlainText, ULONG *pulPlainTextLen) {
    return guarded("SKF_ExtECCDecrypt", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pECCPriKeyBlob || !pCipherText || !pulPlainTextLen) return SAR_INVALIDPARAMERR;
        Secret d, plain;
        Sm2Cipher in;
        // Both blobs are decoded before the length query is answered, so a malformed key or
        // ciphertext is reported even when no output buffer is given.
        if (!fromPrivBlob(*pECCPriKeyBlob, d)) return SAR_INVALIDPARAMERR;
        if (!fromCipherBlob(*pCipherText, in)) return SAR_INDATAERR;
        if (!pbPlainText) {
            *pulPlainTextLen = static_cast<ULONG>(in.cipher.size());
            return SAR_OK;
        }
        if (!sm2Decrypt(d, in, plain)) return SAR_INDATAERR;
        return putOut(plain.data(), plain.size(), pbPlainText, pulPlainTextLen);
    });
}

ULONG DEVAPI SKF_ECCDecrypt(HCONTAINER hContainer, ULONG ulKeyUsage, PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                            ULONG *pulPlainTextLen) {
    return eccDecrypt("SKF_ECCDecrypt", hContainer, ulKeyUsage, pCipherText, pbPlainText, pulPlainTextLen);
}

ULONG DEVAPI SKF_ECCPrvKeyDecryptEx(HCONTAINER hContainer, ULONG ulKeyUsage, PECCCIPHERBLOB pCipherText,
                                    BYTE *pbPlainText, ULONG *pulPlainTextLen) {
    return eccDecrypt("SKF_ECCPrvKeyDecryptEx", hContainer, ulKeyUsage, pCipherText, pbPlainText, pulPlainTextLen);
}

ULONG DEVAPI SKF_RSADecrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput, ULONG *pulOutputLen,
                            ULONG ulKeyUsage) {
    return rsaDecryptWith("SKF_RSADecrypt", hContainer, pbInput, ulInputLen, pbOutput, pulOutputLen, ulKeyUsage);
}

// Encrypts with the container's own public key, so the result can be opened with SKF_RSADecrypt
// using the same container and key usage. The private key is not loaded.
ULONG DEVAPI SKF_RSAEncrypt(HCONTAINER hContainer, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput, ULONG *pulOutputLen,
                            ULONG ulKeyUsage) {
    return guarded("SKF_RSAEncrypt", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbInput || !ulInputLen || !pulOutputLen) return SAR_INVALIDPARAMERR;
        KeyPairRec rec;
        if ((rv = publicKeyOf(*c, keyUsageSign(ulKeyUsage), rec)) != SAR_OK) return rv;
        if (rec.alg != kAlgRsa) return SAR_KEYINFOTYPEERR;
        PkeyPtr key = rsaFromPublicDer(rec.publicKey);
        Bytes out;
        if (!key) return SAR_FAIL;
        // Input length is not compared with the key size beforehand. Whatever makes rsaEncrypt
        // fail comes back as a length error, unlike in SKF_ExtRSAEncrypt, which tests the length
        // first and reports SAR_RSAENCERR for the rest.
        if (!rsaEncrypt(key.get(), pbInput, ulInputLen, out)) return SAR_INDATALENERR;
        return putOut(out.data(), out.size(), pbOutput, pulOutputLen);
    });
}

ULONG DEVAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData, ULONG ulDataLen,
                           BYTE *pbSignature, ULONG ulSignLen) {
    return guarded("SKF_RSAVerify", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pRSAPubKeyBlob || !pbData || !ulDataLen || !pbSignature) return SAR_INVALIDPARAMERR;
        // A blob that gives no usable key is a bad parameter, while SAR_FAIL is kept for a
        // signature that does not verify.
        PkeyPtr key = rsaFromPublicBlob(*pRSAPubKeyBlob);
        if (!key) return SAR_INVALIDPARAMERR;
        return rsaVerify(key.get(), pbData, ulDataLen, pbSignature, ulSignLen) ? SAR_OK : SAR_FAIL;
    });
}

ULONG DEVAPI SKF_ExtRSAEncrypt(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbInput, ULONG ulInputLen,
                               BYTE *pbOutput, ULONG *pulOutputLen) {
    return guarded("SKF_ExtRSAEncrypt", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pRSAPubKeyBlob || !pbInput || !ulInputLen || !pulOutputLen) return SAR_INVALIDPARAMERR;
        PkeyPtr key = rsaFromPublicBlob(*pRSAPubKeyBlob);
        if (!key) return SAR_INVALIDPARAMERR;
        size_t len = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        // The padding needs at least 11 bytes of the modulus, so a 2048-bit key, with len 256,
        // takes up to 245 bytes of input.
        if (ulInputLen + 11 > len) return SAR_INDATALENERR;
        // A null buffer is a length query and succeeds; a short one fails with
        // SAR_BUFFER_TOO_SMALL. Either way the needed size is stored and nothing is encrypted.
        if (!pbOutput || *pulOutputLen < len) {
            *pulOutputLen = static_cast<ULONG>(len);
            return pbOutput ? SAR_BUFFER_TOO_SMALL : SAR_OK;
        }
        Bytes out;
        if (!rsaEncrypt(key.get(), pbInput, ulInputLen, out)) return SAR_RSAENCERR;
        return putOut(out.data(), out.size(), pbOutput, pulOutputLen);
    });
}

ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbInput,
                                       ULONG ulInputLen, BYTE *pbOutput, ULONG *pulOutputLen) {
    return guarded("SKF_ExtRSAPubKeyOperation", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pRSAPubKeyBlob || !pbInput || !pulOutputLen) return SAR_INVALIDPARAMERR;
        PkeyPtr key = rsaFromPublicBlob(*pRSAPubKeyBlob);
        if (!key) return SAR_INVALIDPARAMERR;
        // The raw operation adds no padding, so the caller must supply a block exactly as long as
        // the modulus: 128 bytes for 1024 bits, 256 for 2048. Shorter values have to be padded by
        // the caller.
        if (ulInputLen != static_cast<ULONG>(EVP_PKEY_get_size(key.get()))) return SAR_INDATALENERR;
        Bytes out;
        if (!rsaRawPublic(key.get(), pbInput, ulInputLen, out)) return SAR_RSAENCERR;
        return putOut(out.data(), out.size(), pbOutput, pulOutputLen);
    });
}

ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob, BYTE *pbInput,
                                       ULONG ulInputLen, BYTE *pbOutput, ULONG *pulOutputLen) {
    return guarded("SKF_ExtRSAPriKeyOperation", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pRSAPriKeyBlob || !pbInput || !pulOutputLen) return SAR_INVALIDPARAMERR;
        PkeyPtr key = rsaFromPrivateBlob(*pRSAPriKeyBlob);
        if (!key) return SAR_INVALIDPARAMERR;
        if (ulInputLen != static_cast<ULONG>(EVP_PKEY_get_size(key.get()))) return SAR_INDATALENERR;
        // Held in a Secret, unlike the public operation's Bytes, because the result of a raw
        // private operation may be a decrypted plaintext.
        Secret out;
        if (!rsaRawPrivate(key.get(), pbInput, ulInputLen, out)) return SAR_RSADECERR;
        return putOut(out.data(), out.size(), pbOutput, pulOutputLen);
    });
}

// The new key pair goes straight into the caller's structure and is not stored in a container.
// Sizes other than 1024 and 2048 are refused before any key is generated.
ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob) {
    return guarded("SKF_GenExtRSAKey", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pBlob) return SAR_INVALIDPARAMERR;
        if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_MODULUSLENERR;
        PkeyPtr key = rsaGenerate(ulBitsLen);
        if (!key || !rsaToPrivateBlob(key.get(), *pBlob)) return SAR_GENRSAKEYERR;
        return SAR_OK;
    });
}

// Creates a session key, returns it wrapped for the owner of pPubKey and keeps a usable handle to
// it under the container. The container's own key pair takes no part in this, it merely owns the
// new handle.
ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData,
                                     ULONG *pulDataLen, HANDLE *phSessionKey) {
    return guarded("SKF_RSAExportSessionKey", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pPubKey || !pulDataLen || !phSessionKey) return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulAlgId, alg)) != SAR_OK) return rv;
        PkeyPtr key = rsaFromPublicBlob(*pPubKey);
        if (!key) return SAR_INVALIDPARAMERR;
        size_t len = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        // Settled before the session key is drawn. A call that only asks for the size, or brings
        // too small a buffer, thus leaves no key object behind.
        if (!pbData || *pulDataLen < len) {
            *pulDataLen = static_cast<ULONG>(len);
            return pbData ? SAR_BUFFER_TOO_SMALL : SAR_OK;
        }
        Secret session = randomSecret(alg.keyLen);
        Bytes wrapped;
        // Wrapping comes before newSessionKey so that a failed encryption does not leave the
        // caller with a handle to a key that was never exported.
        if (!rsaEncrypt(key.get(), session.data(), session.size(), wrapped)) return SAR_RSAENCERR;
        if ((rv = newSessionKey(*c, ulAlgId, session, phSessionKey)) != SAR_OK) return rv;
        return putOut(wrapped.data(), wrapped.size(), pbData, pulDataLen);
    });
}

ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pPubKey,
                                     PECCCIPHERBLOB pData, HANDLE *phSessionKey) {
    return guarded("SKF_ECCExportSessionKey", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pPubKey || !pData || !phSessionKey) return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulAlgId, alg)) != SAR_OK) return rv;
        Sm2Public pub;
        if (!fromPubBlob(*pPubKey, pub)) return SAR_INVALIDPARAMERR;
        // On input CipherLen states the room for the ciphertext, and SM2 ciphertext is as long as
        // the key. For a 16-byte key, a CipherLen of 8 is answered with 16 and
        // SAR_BUFFER_TOO_SMALL. Zero means that no size was stated and skips this test.
        if (pData->CipherLen != 0 && pData->CipherLen < alg.keyLen) {
            pData->CipherLen = static_cast<ULONG>(alg.keyLen);
            return SAR_BUFFER_TOO_SMALL;
        }
        Secret session = randomSecret(alg.keyLen);
        Sm2Cipher out;
        if (!sm2Encrypt(pub, session.data(), session.size(), out)) return SAR_FAIL;
        // The blob is filled before the key is registered, so a failure here returns without
        // having created a session key handle.
        if ((rv = toCipherBlob(out, *pData)) != SAR_OK) return rv;
        return newSessionKey(*c, ulAlgId, session, phSessionKey);
    });
}

// The receiving side of both export functions. The container's type decides how the wrapped bytes
// are read, and the pair used is the one that is not for signing. A container of neither type has
// no key to unwrap with and gives SAR_KEYNOTFOUNTERR.
ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData, ULONG ulWrapedLen,
                                  HANDLE *phKey) {
    return guarded("SKF_ImportSessionKey", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbWrapedData || !ulWrapedLen || !phKey) return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulAlgId, alg)) != SAR_OK) return rv;
        uint32_t type = token().store().container(c->containerId)->type;
        Secret session;
        if (type == CONTAINER_TYPE_RSA) {
            PkeyPtr key;
            if ((rv = rsaPrivate(*c, false, key)) != SAR_OK) return rv;
            if (!rsaDecrypt(key.get(), pbWrapedData, ulWrapedLen, session)) return SAR_RSADECERR;
        } else if (type == CONTAINER_TYPE_ECC) {
            // The header has to be complete before CipherLen can be read out of it. memcpy is used
            // for that because the field may lie at an unaligned address.
            if (ulWrapedLen < ECCCIPHERBLOB_HEADER_LEN) return SAR_INDATALENERR;
            ULONG cipherLen;
            std::memcpy(&cipherLen, pbWrapedData + offsetof(ECCCIPHERBLOB, CipherLen), sizeof cipherLen);
            // The sum is made in 64 bits so that a huge CipherLen cannot wrap and pass. Bytes
            // after the stated ciphertext are tolerated and ignored.
            if (cipherLen == 0 || ulWrapedLen < ECCCIPHERBLOB_HEADER_LEN + static_cast<uint64_t>(cipherLen))
                return SAR_INDATALENERR;
            // The caller's bytes need not be aligned for the structure.
            std::vector<ULONG> aligned((ECCCIPHERBLOB_HEADER_LEN + cipherLen + sizeof(ULONG) - 1) / sizeof(ULONG));
            std::memcpy(aligned.data(), pbWrapedData, ECCCIPHERBLOB_HEADER_LEN + cipherLen);
            Sm2Cipher in;
            Secret d;
            if (!fromCipherBlob(*reinterpret_cast<const ECCCIPHERBLOB *>(aligned.data()), in)) return SAR_INDATAERR;
            if ((rv = sm2Private(*c, false, d)) != SAR_OK) return rv;
            if (!sm2Decrypt(d, in, session)) return SAR_INDATAERR;
        } else {
            return SAR_KEYNOTFOUNTERR;
        }
        // The key must fit the cipher the caller named. A 32-byte key unwrapped for an algorithm
        // that takes 16 is refused rather than cut.
        if (session.size() != alg.keyLen) return SAR_INDATAERR;
        return newSessionKey(*c, ulAlgId, session, phKey);
    });
}

ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey) {
    return guarded("SKF_SetSymmKey", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!pbKey || !phKey) return SAR_INVALIDPARAMERR;
        SymmAlg alg;  // the key is as long as the identifier's cipher takes
        if ((rv = symmAlgOf(ulAlgID, alg)) != SAR_OK) return rv;
        // There is no length parameter, so the caller's buffer must hold at least alg.keyLen
        // bytes. The key is attached to the device object and not to a container.
        return newSessionKey(*dev, ulAlgID, Secret(pbKey, alg.keyLen), phKey);
    });
}

// First step of the initiator. It makes an ephemeral key pair, gives the public half to the caller
// and keeps the private half in an agreement object, which SKF_GenerateKeyWithECC needs once the
// other side has answered. The identity and algorithm are remembered too, so they need not be
// given again.
ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                              ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID, ULONG ulIDLen,
                                              HANDLE *phAgreementHandle) {
    return guarded("SKF_GenerateAgreementDataWithECC", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pTempECCPubKeyBlob || !pbID || !ulIDLen || ulIDLen > 128 || !phAgreementHandle)
            return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulAlgId, alg)) != SAR_OK) return rv;
        Secret d;
        // The key itself is not used in this step. Opening it now reports a missing, inaccessible
        // or non-SM2 key before the caller sends anything to the peer; the second step opens it
        // again.
        if ((rv = sm2Private(*c, false, d)) != SAR_OK) return rv;
        Sm2KeyPair temp = sm2Generate();
        auto obj = std::make_shared<AgreementObj>();
        obj->deviceId = c->deviceId;
        obj->generation = c->generation;
        // The parents' handles are copied so that the agreement can be found and removed together
        // with them, as SKF_DisConnectDev does by comparing devHandle.
        obj->devHandle = c->devHandle;
        obj->appHandle = c->appHandle;
        obj->algId = ulAlgId;
        obj->appId = c->appId;
        obj->containerId = c->containerId;
        obj->tempD = temp.d;
        obj->tempPub = temp.pub;
        obj->id.assign(pbID, pbID + ulIDLen);
        toPubBlob(temp.pub, *pTempECCPubKeyBlob);
        *phAgreementHandle = token().add(obj);
        return SAR_OK;
    });
}

// The responder's side, done in one call because the initiator's ephemeral key is already known.
// It computes the session key and returns its own ephemeral public key, which the initiator passes
// to SKF_GenerateKeyWithECC. No agreement object is needed.
ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(HANDLE hContainer, ULONG ulAlgId,
                                                    ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
                                                    ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob,
                                                    ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID, ULONG ulIDLen,
                                                    BYTE *pbSponsorID, ULONG ulSponsorIDLen, HANDLE *phKeyHandle) {
    return guarded("SKF_GenerateAgreementDataAndKeyWithECC", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pSponsorECCPubKeyBlob || !pSponsorTempECCPubKeyBlob || !pTempECCPubKeyBlob || !pbID || !ulIDLen ||
            ulIDLen > 128 || !pbSponsorID || !ulSponsorIDLen || ulSponsorIDLen > 128 || !phKeyHandle)
            return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulAlgId, alg)) != SAR_OK) return rv;
        Sm2Public sponsor, sponsorTemp;
        if (!fromPubBlob(*pSponsorECCPubKeyBlob, sponsor) || !fromPubBlob(*pSponsorTempECCPubKeyBlob, sponsorTemp))
            return SAR_INVALIDPARAMERR;
        KeyPairRec rec;
        Secret d;
        // Calls privateKeyOf directly instead of sm2Private, because the record is needed as well:
        // the public key that enters the exchange is taken from it.
        if ((rv = privateKeyOf(*c, false, rec, d)) != SAR_OK) return rv;
        if (rec.alg != kAlgSm2) return SAR_KEYINFOTYPEERR;
        Sm2KeyPair temp = sm2Generate();
        Sm2ExchangeSide self;
        // self holds pointers to d and temp.d, not copies, so both must stay alive until
        // sm2Exchange returns.
        self.d = &d;
        self.pub = sm2PublicFromRec(rec);
        self.r = &temp.d;
        self.ephemeral = temp.pub;
        self.id.assign(pbID, pbID + ulIDLen);
        Secret key;
        // The false marks this side as the responder, where SKF_GenerateKeyWithECC passes true.
        // SM2 hashes the two identities in a fixed order, initiator first, so with the same flag
        // on both sides the keys would not agree.
        if (!sm2Exchange(self, sponsor, sponsorTemp, Bytes(pbSponsorID, pbSponsorID + ulSponsorIDLen), false,
                         alg.keyLen, key))
            return SAR_FAIL;
        if ((rv = newSessionKey(*c, ulAlgId, key, phKeyHandle)) != SAR_OK) return rv;
        // Written last, so a failed call leaves the caller's structure untouched and no ephemeral
        // key is sent out for which no session key exists.
        toPubBlob(temp.pub, *pTempECCPubKeyBlob);
        return SAR_OK;
    });
}

// Second step of the initiator: joins the ephemeral key and identity saved by
// SKF_GenerateAgreementDataWithECC with the peer's long-term and ephemeral public keys. pbID is
// the peer's identity here, not the caller's own.
ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                    ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID, ULONG ulIDLen,
                                    HANDLE *phKeyHandle) {
    return guarded("SKF_GenerateKeyWithECC", [&]() -> ULONG {
        auto ag = token().get<AgreementObj>(hAgreementHandle, Kind::Agreement);
        if (!ag) return SAR_INVALIDHANDLEERR;
        // The agreement may be older than the device's present state, so the device is checked
        // again before the saved ids are used.
        ULONG rv = checkPresent(*ag);
        if (rv != SAR_OK) return rv;
        if (!pECCPubKeyBlob || !pTempECCPubKeyBlob || !pbID || !ulIDLen || ulIDLen > 128 || !phKeyHandle)
            return SAR_INVALIDPARAMERR;
        Sm2Public peer, peerTemp;
        if (!fromPubBlob(*pECCPubKeyBlob, peer) || !fromPubBlob(*pTempECCPubKeyBlob, peerTemp))
            return SAR_INVALIDPARAMERR;
        // The agreement keeps the container's ids and not its object, so a local one is filled
        // with them for privateKeyOf. It is not registered with the token and ends with this call.
        ContainerObj c;
        c.deviceId = ag->deviceId;
        c.generation = ag->generation;
        c.appId = ag->appId;
        c.containerId = ag->containerId;
        KeyPairRec rec;
        Secret d;
        if ((rv = privateKeyOf(c, false, rec, d)) != SAR_OK) return rv;
        Sm2ExchangeSide self;
        self.d = &d;
        self.pub = sm2PublicFromRec(rec);
        self.r = &ag->tempD;
        self.ephemeral = ag->tempPub;
        self.id = ag->id;
        SymmAlg alg;
        if ((rv = symmAlgOf(ag->algId, alg)) != SAR_OK) return rv;
        Secret key;
        if (!sm2Exchange(self, peer, peerTemp, Bytes(pbID, pbID + ulIDLen), true, alg.keyLen, key)) return SAR_FAIL;
        // The session key takes its place in the handle tree from the agreement object, which
        // carries the same device and application handles as the container it came from.
        return newSessionKey(*ag, ag->algId, key, phKeyHandle);
    });
}
