// Session-key ciphers, digests, MACs and handle closing.
#include "core/sm2.h"
#include "driver/blobs.h"
#include "driver/token.h"

#include <cstring>

using namespace softskf;
using namespace softskf::drv;

namespace {

// Resolves a session key handle for the cipher calls and SKF_MacInit. An unknown handle, or one of
// another kind, gives SAR_INVALIDHANDLEERR; otherwise the result is whatever checkPresent says
// about the object. The key comes back through a shared_ptr, so the object stays alive for the
// rest of the call even if the handle is closed meanwhile.
ULONG getKey(HANDLE h, std::shared_ptr<SessionKeyObj> &key) {
    key = token().get<SessionKeyObj>(h, Kind::SessionKey);
    if (!key) return SAR_INVALIDHANDLEERR;
    return checkPresent(*key);
}

// Shared body of SKF_EncryptInit and SKF_DecryptInit. Algorithm and key bytes come from the
// session key object, while the caller supplies only param. The state is kept in key->cipher,
// inside that object, so later steps find it again through the same handle.
ULONG cipherInit(const char *name, HANDLE hKey, const BLOCKCIPHERPARAM &param, bool encrypt) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<SessionKeyObj> key;
        ULONG rv = getKey(hKey, key);
        if (rv != SAR_OK) return rv;
        return key->cipher.init(key->alg, key->key, param, encrypt);
    });
}

enum class Step { OneShot, Update, Final };

// Shared body of the six encrypt and decrypt data calls. They differ only in the direction they
// demand and in the Step, so handle lookup and argument checks are the same for all of them.
ULONG cipherStep(const char *name, HANDLE hKey, bool encrypt, Step step, const BYTE *in, ULONG inLen, BYTE *out,
                 ULONG *outLen) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<SessionKeyObj> key;
        ULONG rv = getKey(hKey, key);
        if (rv != SAR_OK) return rv;
        // Both directions share the one key->cipher, so the direction must match the init call.
        // After SKF_DecryptInit, for example, SKF_EncryptUpdate on the same handle stops here with
        // SAR_NOTINITIALIZEERR.
        if (!key->cipher.active() || key->cipher.encrypting() != encrypt) return SAR_NOTINITIALIZEERR;
        // A null input is accepted when its length is 0. Final takes no input at all, and its
        // callers pass nullptr and 0.
        if (!outLen || (step != Step::Final && inLen && !in)) return SAR_INVALIDPARAMERR;
        switch (step) {
        case Step::OneShot: return key->cipher.oneShot(in, inLen, out, outLen);
        case Step::Update: return key->cipher.update(in, inLen, out, outLen);
        case Step::Final: return key->cipher.final(out, outLen);
        }
        // Reached only if step holds none of the three enumerators, since each case above returns.
        return SAR_FAIL;
    });
}

// Tells a bad handle from a finished digest: hashFinal clears open but leaves the handle
// registered, so further use gives SAR_NOTINITIALIZEERR until the handle is closed.
ULONG getHash(HANDLE h, std::shared_ptr<HashObj> &hash) {
    hash = token().get<HashObj>(h, Kind::Hash);
    if (!hash) return SAR_INVALIDHANDLEERR;
    if (!hash->open) return SAR_NOTINITIALIZEERR;
    return SAR_OK;
}

// Finishes a digest or answers a length query. Callers must have checked outLen, because it is
// dereferenced here.
ULONG hashFinal(HashObj &hash, BYTE *out, ULONG *outLen) {
    size_t n = static_cast<size_t>(EVP_MD_CTX_get_size(hash.ctx.get()));
    // A null or short buffer only reports the needed size and leaves the context untouched, so the
    // caller can retry. For SM3, whose digest is 32 bytes, *outLen = 20 with a real buffer becomes
    // 32 and returns SAR_BUFFER_TOO_SMALL; a null buffer also gets 32 but returns SAR_OK.
    if (!out || *outLen < n) {
        *outLen = static_cast<ULONG>(n);
        return out ? SAR_BUFFER_TOO_SMALL : SAR_OK;
    }
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(hash.ctx.get(), out, &len) != 1) return SAR_HASHERR;
    *outLen = len;
    // A finalised OpenSSL context can't take more data without a new init, so getHash must turn
    // away later calls. The next message needs a new handle from SKF_DigestInit.
    hash.open = false;
    return SAR_OK;
}

}  // namespace

ULONG DEVAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam) {
    return cipherInit("SKF_EncryptInit", hKey, EncryptParam, true);
}

ULONG DEVAPI SKF_Encrypt(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData, ULONG *pulEncryptedLen) {
    return cipherStep("SKF_Encrypt", hKey, true, Step::OneShot, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
}

ULONG DEVAPI SKF_EncryptUpdate(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                               ULONG *pulEncryptedLen) {
    return cipherStep("SKF_EncryptUpdate", hKey, true, Step::Update, pbData, ulDataLen, pbEncryptedData,
                      pulEncryptedLen);
}

ULONG DEVAPI SKF_EncryptFinal(HANDLE hKey, BYTE *pbEncryptedData, ULONG *pulEncryptedDataLen) {
    return cipherStep("SKF_EncryptFinal", hKey, true, Step::Final, nullptr, 0, pbEncryptedData, pulEncryptedDataLen);
}

ULONG DEVAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam) {
    return cipherInit("SKF_DecryptInit", hKey, DecryptParam, false);
}

ULONG DEVAPI SKF_Decrypt(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData, ULONG *pulDataLen) {
    return cipherStep("SKF_Decrypt", hKey, false, Step::OneShot, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
}

ULONG DEVAPI SKF_DecryptUpdate(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData,
                               ULONG *pulDataLen) {
    return cipherStep("SKF_DecryptUpdate", hKey, false, Step::Update, pbEncryptedData, ulEncryptedLen, pbData,
                      pulDataLen);
}

ULONG DEVAPI SKF_DecryptFinal(HANDLE hKey, BYTE *pbDecryptedData, ULONG *pulDecryptedDataLen) {
    return cipherStep("SKF_DecryptFinal", hKey, false, Step::Final, nullptr, 0, pbDecryptedData,
                      pulDecryptedDataLen);
}

// Builds the hash object completely before registering it. Each failure returns before the handle
// is written, so *phHash keeps its old value and the shared_ptr frees the partial object.
ULONG DEVAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey, BYTE *pucID, ULONG ulIDLen,
                            HANDLE *phHash) {
    return guarded("SKF_DigestInit", [&]() -> ULONG {
        std::shared_ptr<DeviceObj> dev;
        ULONG rv = getDevice(hDev, dev);
        if (rv != SAR_OK) return rv;
        if (!phHash) return SAR_INVALIDPARAMERR;
        // An identifier that matches none of the three leaves md null, which becomes
        // SAR_NOTSUPPORTYETERR below.
        const EVP_MD *md = ulAlgID == SGD_SM3 ? EVP_sm3() : ulAlgID == SGD_SHA1 ? EVP_sha1()
                                                          : ulAlgID == SGD_SHA256 ? EVP_sha256() : nullptr;
        if (!md) return SAR_NOTSUPPORTYETERR;
        auto obj = std::make_shared<HashObj>();
        // Copies the device's identity into the hash object, which ties the digest to the device
        // it was opened on.
        obj->deviceId = dev->deviceId;
        obj->generation = dev->generation;
        obj->devHandle = dev->self;
        obj->ctx.reset(EVP_MD_CTX_new());
        if (!obj->ctx || EVP_DigestInit_ex(obj->ctx.get(), md, nullptr) != 1) return SAR_HASHERR;
        // The public key matters only for SM3; with SHA-1 or SHA-256 it is ignored, as is the ID.
        // An SM3 call without a key gives a plain digest.
        if (pPubKey && ulAlgID == SGD_SM3) {
            // SM3 with the signer's Z value prepended.
            if (!pucID || ulIDLen == 0) return SAR_INVALIDPARAMERR;
            Sm2Public pub;
            U256 z;
            // The order matters: fromPubBlob fills pub, and sm2Z runs only if that succeeded.
            if (!fromPubBlob(*pPubKey, pub) || !sm2Z(pub, pucID, ulIDLen, z)) return SAR_INVALIDPARAMERR;
            // Z has to go in before any message data, because SM2 signs the hash of Z followed by
            // the message.
            if (EVP_DigestUpdate(obj->ctx.get(), z.data(), z.size()) != 1) return SAR_HASHERR;
        }
        *phHash = token().add(obj);
        return SAR_OK;
    });
}

// One-shot digest that adds pbData to whatever the context already holds, then finishes it. Data
// from earlier SKF_DigestUpdate calls, or a Z value, is therefore part of the result.
ULONG DEVAPI SKF_Digest(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData, ULONG *pulHashLen) {
    return guarded("SKF_Digest", [&]() -> ULONG {
        std::shared_ptr<HashObj> hash;
        ULONG rv = getHash(hHash, hash);
        if (rv != SAR_OK) return rv;
        if ((!pbData && ulDataLen) || !pulHashLen) return SAR_INVALIDPARAMERR;
        // The size check must come before the data is hashed. A caller that first asks for the
        // length and then repeats the call with the same pbData would otherwise have that data
        // counted twice.
        if (!pbHashData || *pulHashLen < static_cast<ULONG>(EVP_MD_CTX_get_size(hash->ctx.get())))
            return hashFinal(*hash, pbHashData, pulHashLen);
        // Empty input skips the update but still reaches hashFinal, which gives the digest of what
        // was hashed so far.
        if (ulDataLen && EVP_DigestUpdate(hash->ctx.get(), pbData, ulDataLen) != 1) return SAR_HASHERR;
        return hashFinal(*hash, pbHashData, pulHashLen);
    });
}

ULONG DEVAPI SKF_DigestUpdate(HANDLE hHash, BYTE *pbData, ULONG ulDataLen) {
    return guarded("SKF_DigestUpdate", [&]() -> ULONG {
        std::shared_ptr<HashObj> hash;
        ULONG rv = getHash(hHash, hash);
        if (rv != SAR_OK) return rv;
        if (!pbData && ulDataLen) return SAR_INVALIDPARAMERR;
        if (ulDataLen && EVP_DigestUpdate(hash->ctx.get(), pbData, ulDataLen) != 1) return SAR_HASHERR;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_DigestFinal(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen) {
    return guarded("SKF_DigestFinal", [&]() -> ULONG {
        std::shared_ptr<HashObj> hash;
        ULONG rv = getHash(hHash, hash);
        if (rv != SAR_OK) return rv;
        if (!pulHashLen) return SAR_INVALIDPARAMERR;
        return hashFinal(*hash, pHashData, pulHashLen);
    });
}

// Starts a MAC under a session key. The state goes into a new object with its own handle, unlike
// the ciphers, which keep theirs in the key object.
ULONG DEVAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac) {
    return guarded("SKF_MacInit", [&]() -> ULONG {
        std::shared_ptr<SessionKeyObj> key;
        ULONG rv = getKey(hKey, key);
        if (rv != SAR_OK) return rv;
        if (!pMacParam || !phMac) return SAR_INVALIDPARAMERR;
        auto obj = std::make_shared<MacObj>();
        // The MAC takes over the key's device and application identity, so that getMac can run
        // checkPresent on the MAC object itself.
        obj->deviceId = key->deviceId;
        obj->generation = key->generation;
        obj->devHandle = key->devHandle;
        obj->appHandle = key->appHandle;
        // Init comes before registration, so a rejected algorithm or parameter leaves no handle
        // behind.
        if ((rv = obj->mac.init(key->alg, key->key, *pMacParam)) != SAR_OK) return rv;
        *phMac = token().add(obj);
        return SAR_OK;
    });
}

namespace {
ULONG getMac(HANDLE h, std::shared_ptr<MacObj> &mac) {
    mac = token().get<MacObj>(h, Kind::Mac);
    if (!mac) return SAR_INVALIDHANDLEERR;
    return checkPresent(*mac);
}
}  // namespace

ULONG DEVAPI SKF_Mac(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData, ULONG *pulMacLen) {
    return guarded("SKF_Mac", [&]() -> ULONG {
        std::shared_ptr<MacObj> mac;
        ULONG rv = getMac(hMac, mac);
        if (rv != SAR_OK) return rv;
        if ((!pbData && ulDataLen) || !pulMacLen) return SAR_INVALIDPARAMERR;
        // With no buffer, or one under 16 bytes, final is called before pbData is fed, so a length
        // query followed by a full call doesn't feed the same data twice.
        if (!pbMacData || *pulMacLen < 16) return mac->mac.final(pbMacData, pulMacLen);
        if ((rv = mac->mac.update(pbData, ulDataLen)) != SAR_OK) return rv;
        return mac->mac.final(pbMacData, pulMacLen);
    });
}

ULONG DEVAPI SKF_MacUpdate(HANDLE hMac, BYTE *pbData, ULONG ulDataLen) {
    return guarded("SKF_MacUpdate", [&]() -> ULONG {
        std::shared_ptr<MacObj> mac;
        ULONG rv = getMac(hMac, mac);
        if (rv != SAR_OK) return rv;
        return mac->mac.update(pbData, ulDataLen);
    });
}

ULONG DEVAPI SKF_MacFinal(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen) {
    return guarded("SKF_MacFinal", [&]() -> ULONG {
        std::shared_ptr<MacObj> mac;
        ULONG rv = getMac(hMac, mac);
        if (rv != SAR_OK) return rv;
        return mac->mac.final(pbMacData, pulMacDataLen);
    });
}

// Closes session key, hash, MAC and agreement handles only. The kinds are tried in turn, and a
// handle of any other kind, such as a device, is refused with SAR_INVALIDHANDLEERR instead of
// being removed.
ULONG DEVAPI SKF_CloseHandle(HANDLE hHandle) {
    return guarded("SKF_CloseHandle", [&]() -> ULONG {
        for (Kind k : {Kind::SessionKey, Kind::Hash, Kind::Mac, Kind::Agreement}) {
            // Looks the object up without calling checkPresent or testing open, so a finished
            // digest can still be closed.
            if (token().get<Object>(hHandle, k)) {
                token().remove(hHandle);
                return SAR_OK;
            }
        }
        return SAR_INVALIDHANDLEERR;
    });
}
