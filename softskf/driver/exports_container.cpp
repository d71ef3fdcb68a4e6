// Containers, certificates, public keys and key-pair generation and import.
#include "core/app_keys.h"
#include "core/protect.h"
#include "core/rsa_keys.h"
#include "core/symm.h"
#include "driver/blobs.h"
#include "driver/containers.h"
#include "driver/token.h"

#include <openssl/x509.h>

#include <cstring>

using namespace softskf;
using namespace softskf::drv;

namespace softskf::drv {

// Opens the stored private key with the application key held by the login. The form of priv
// follows rec.alg: callers here use it as an SM2 private value or as RSA private-key DER, so they
// check rec.alg before using it.
ULONG privateKeyOf(const ContainerObj &c, bool sign, KeyPairRec &rec, Secret &priv) {
    const Secret *appKey = userAppKey(c.appId, c.generation);
    if (!appKey) return SAR_USER_NOT_LOGGED_IN;
    auto k = token().store().keyPair(c.containerId, sign);
    if (!k) return SAR_KEYNOTFOUNTERR;
    if (!openPrivate(*k, *appKey, priv)) return SAR_FAIL;
    // Filled in last, so rec changes only when the private key was opened.
    rec = *k;
    return SAR_OK;
}

// Takes no application key, which is why public keys can be read before a user logs in.
ULONG publicKeyOf(const ContainerObj &c, bool sign, KeyPairRec &rec) {
    auto k = token().store().keyPair(c.containerId, sign);
    if (!k) return SAR_KEYNOTFOUNTERR;
    rec = *k;
    return SAR_OK;
}

// Registers a session key that inherits the owner's device, generation and handles. Because
// appHandle is copied, SKF_CloseApplication removes the key along with the application that owns
// it.
ULONG newSessionKey(const Object &owner, ULONG algId, const Secret &key, HANDLE *phKey) {
    SymmAlg alg;
    ULONG rv = symmAlgOf(algId, alg);
    if (rv != SAR_OK) return rv;
    // The key must have exactly the length of the algorithm; it is neither cut nor padded.
    if (key.size() != alg.keyLen) return SAR_INDATALENERR;
    auto obj = std::make_shared<SessionKeyObj>();
    obj->deviceId = owner.deviceId;
    obj->generation = owner.generation;
    obj->devHandle = owner.devHandle;
    obj->appHandle = owner.appHandle;
    obj->algId = algId;
    obj->alg = alg;
    obj->key = key;
    *phKey = token().add(obj);
    return SAR_OK;
}

}  // namespace softskf::drv

namespace {

constexpr size_t kMaxContainerName = 64;

// Returns the application key rather than a flag: null means no user login, and otherwise the
// caller has the key it needs for storing a key pair.
const Secret *requireUser(const ContainerObj &c) { return userAppKey(c.appId, c.generation); }

// Stores a key pair of kind `alg` and sets the container's type, refusing a
// container that already holds the other algorithm.
ULONG checkType(const ContainerObj &c, uint32_t wanted) {
    auto rec = token().store().container(c.containerId);
    if (!rec) return SAR_INVALIDHANDLEERR;
    // An empty container accepts either algorithm. After that the type is fixed, so an RSA
    // container refuses an SM2 pair even if its other key slot is free.
    if (rec->type != CONTAINER_TYPE_EMPTY && rec->type != wanted) return SAR_KEYINFOTYPEERR;
    return SAR_OK;
}

// Stores into the encryption slot, which the false argument selects; generated pairs go into the
// signing slot with true. The caller has already settled that the container may hold SM2 keys.
ULONG importEncSm2(const ContainerObj &c, const Sm2KeyPair &kp, const Secret &appKey) {
    Store &store = token().store();
    // The key pair and the container type are written in one transaction, so the type cannot be
    // stored without its key or the reverse.
    WriteTx tx(store.db());
    storeSm2KeyPair(store, c.containerId, false, kp, appKey);
    store.setContainerType(c.containerId, CONTAINER_TYPE_ECC);
    tx.commit();
    return SAR_OK;
}

// The RSA counterpart of importEncSm2. The key stays owned by the caller, whose PkeyPtr releases
// it.
ULONG importEncRsa(const ContainerObj &c, EVP_PKEY *key, const Secret &appKey) {
    uint32_t bits = rsaBits(key);
    // The size is taken from the key itself, because imported keys bring no separately checked
    // length. It is tested before the transaction opens.
    if (bits != 1024 && bits != 2048) return SAR_MODULUSLENERR;
    Store &store = token().store();
    WriteTx tx(store.db());
    storeRsaKeyPair(store, c.containerId, false, key, appKey);
    store.setContainerType(c.containerId, CONTAINER_TYPE_RSA);
    tx.commit();
    return SAR_OK;
}

}  // namespace

ULONG DEVAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER *phContainer) {
    return guarded("SKF_CreateContainer", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!szContainerName || !*szContainerName || !phContainer) return SAR_INVALIDPARAMERR;
        // Looks one byte past the limit to tell 64 characters, which pass, from 65, which get the
        // separate name-length error.
        if (strnlen(szContainerName, kMaxContainerName + 1) > kMaxContainerName) return SAR_NAMELENERR;
        if (!userLoggedIn(*app)) return SAR_USER_NOT_LOGGED_IN;
        Store &store = token().store();
        // Names are unique within one application; the same name may exist in another.
        if (store.container(app->appId, szContainerName)) return SAR_FILE_ALREADY_EXIST;
        auto max = std::stoul(store.setting("application.max_containers", "64"));
        // With the default of 64, the 64th container is still created and the next one is refused.
        if (store.containers(app->appId).size() >= max) return SAR_REACH_MAX_CONTAINER_COUNT;
        WriteTx tx(store.db());
        // The 0 is a placeholder for the id; the real one is returned by insertContainer. The
        // container starts empty, and its first key pair sets the type.
        int64_t id = store.insertContainer(ContainerRec{0, app->appId, szContainerName, CONTAINER_TYPE_EMPTY});
        tx.commit();
        // The handle is made only after the commit, so it refers to a stored container. Copying
        // appHandle ties it to this application handle and not to others on the same application.
        auto obj = std::make_shared<ContainerObj>();
        obj->deviceId = app->deviceId;
        obj->generation = app->generation;
        obj->devHandle = app->devHandle;
        obj->appHandle = app->appHandle;
        obj->appId = app->appId;
        obj->containerId = id;
        *phContainer = token().add(obj);
        return SAR_OK;
    });
}

// Deletes by name, so no container handle is needed, but the user must be logged in.
ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName) {
    return guarded("SKF_DeleteContainer", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szContainerName, kMaxContainerName)) return SAR_INVALIDPARAMERR;
        if (!userLoggedIn(*app)) return SAR_USER_NOT_LOGGED_IN;
        Store &store = token().store();
        auto c = store.container(app->appId, szContainerName);
        if (!c) return SAR_FILE_NOT_EXIST;
        WriteTx tx(store.db());
        store.deleteContainer(c->id);
        tx.commit();
        int64_t id = c->id;
        // Done after the commit, and by container id, so handles opened separately on the same
        // container go as well.
        token().removeWhere([id](const Object &o) {
            return o.kind == Kind::Container && static_cast<const ContainerObj &>(o).containerId == id;
        });
        return SAR_OK;
    });
}

// Needs no login: certificates and public keys can be read through the handle, while the key
// operations test the login themselves.
ULONG DEVAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER *phContainer) {
    return guarded("SKF_OpenContainer", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        if (!cstrOk(szContainerName, kMaxContainerName) || !phContainer) return SAR_INVALIDPARAMERR;
        auto c = token().store().container(app->appId, szContainerName);
        if (!c) return SAR_FILE_NOT_EXIST;
        auto obj = std::make_shared<ContainerObj>();
        obj->deviceId = app->deviceId;
        obj->generation = app->generation;
        obj->devHandle = app->devHandle;
        obj->appHandle = app->appHandle;
        obj->appId = app->appId;
        obj->containerId = c->id;
        *phContainer = token().add(obj);
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_CloseContainer(HCONTAINER hContainer) {
    return guarded("SKF_CloseContainer", [&]() -> ULONG {
        // The kind test stops a handle of another type, such as an application's, from being
        // removed here.
        if (!token().get<ContainerObj>(hContainer, Kind::Container)) return SAR_INVALIDHANDLEERR;
        token().remove(hContainer);
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG *pulSize) {
    return guarded("SKF_EnumContainer", [&]() -> ULONG {
        std::shared_ptr<AppObj> app;
        ULONG rv = getApp(hApplication, app);
        if (rv != SAR_OK) return rv;
        std::vector<std::string> names;
        for (const auto &c : token().store().containers(app->appId)) names.push_back(c.name);
        return putNameList(names, szContainerName, pulSize);
    });
}

ULONG DEVAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG *pulContainerType) {
    return guarded("SKF_GetContainerType", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pulContainerType) return SAR_INVALIDPARAMERR;
        *pulContainerType = token().store().container(c->containerId)->type;
        return SAR_OK;
    });
}

ULONG DEVAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert, ULONG ulCertLen) {
    return guarded("SKF_ImportCertificate", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbCert || ulCertLen == 0 || ulCertLen > 0x10000) return SAR_INVALIDPARAMERR;
        if (!requireUser(*c)) return SAR_USER_NOT_LOGGED_IN;
        // d2i_X509 moves the pointer it is given, so a copy is used and pbCert stays available for
        // the comparison and the store.
        const unsigned char *p = pbCert;
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(ulCertLen));
        // The parse must end exactly at the given length. If the certificate takes 800 bytes and
        // ulCertLen is 804, p stops 4 bytes short and the input is refused.
        bool whole = x && p == pbCert + ulCertLen;
        // The parsed form served only as a check; the caller's original bytes are what gets
        // stored. X509_free accepts null, so a failed parse needs no branch.
        X509_free(x);
        if (!whole) return SAR_INDATAERR;
        Store &store = token().store();
        WriteTx tx(store.db());
        store.putCertificate(c->containerId, bSignFlag != 0, toBytes(pbCert, ulCertLen));
        tx.commit();
        return SAR_OK;
    });
}

// Returns the stored DER unchanged. The signing and encryption certificates are separate entries,
// chosen by bSignFlag, and reading them needs no login.
ULONG DEVAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert, ULONG *pulCertLen) {
    return guarded("SKF_ExportCertificate", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        auto der = token().store().certificate(c->containerId, bSignFlag != 0);
        if (!der) return SAR_CERTNOTFOUNTERR;
        return putOut(der->data(), der->size(), pbCert, pulCertLen);
    });
}

// The blob's type depends on the key: an ECCPUBLICKEYBLOB for SM2, an RSAPUBLICKEYBLOB otherwise.
// Callers can learn which to expect from SKF_GetContainerType.
ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob, ULONG *pulBlobLen) {
    return guarded("SKF_ExportPublicKey", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        KeyPairRec k;
        if ((rv = publicKeyOf(*c, bSignFlag != 0, k)) != SAR_OK) return rv;
        if (k.alg == kAlgSm2) {
            ECCPUBLICKEYBLOB b;
            toPubBlob(sm2PublicFromRec(k), b);
            return putOut(reinterpret_cast<const uint8_t *>(&b), sizeof b, pbBlob, pulBlobLen);
        }
        PkeyPtr key = rsaFromPublicDer(k.publicKey);
        RSAPUBLICKEYBLOB b;
        if (!key || !rsaToPublicBlob(key.get(), b)) return SAR_FAIL;
        return putOut(reinterpret_cast<const uint8_t *>(&b), sizeof b, pbBlob, pulBlobLen);
    });
}

// Generates the signing pair inside the token and returns only its public half. An encryption pair
// arrives through the import calls instead.
ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pBlob) {
    return guarded("SKF_GenECCKeyPair", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pBlob) return SAR_INVALIDPARAMERR;
        if (ulAlgId != SGD_SM2_1 && ulAlgId != SGD_SM2) return SAR_NOTSUPPORTYETERR;
        const Secret *appKey = requireUser(*c);
        if (!appKey) return SAR_USER_NOT_LOGGED_IN;
        // Refuses an RSA container before any key is generated.
        if ((rv = checkType(*c, CONTAINER_TYPE_ECC)) != SAR_OK) return rv;
        // Generated before the transaction opens, so the write lock covers only the storing.
        Sm2KeyPair kp = sm2Generate();
        Store &store = token().store();
        WriteTx tx(store.db());
        storeSm2KeyPair(store, c->containerId, true, kp, *appKey);
        store.setContainerType(c->containerId, CONTAINER_TYPE_ECC);
        tx.commit();
        // The caller's blob is filled only after the commit, so it does not describe a key that
        // failed to be stored.
        toPubBlob(kp.pub, *pBlob);
        return SAR_OK;
    });
}

// Follows the same order as SKF_GenECCKeyPair: login, container type, generation, then storing the
// pair and the type together in the signing slot.
ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB *pBlob) {
    return guarded("SKF_GenRSAKeyPair", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pBlob) return SAR_INVALIDPARAMERR;
        if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_MODULUSLENERR;
        const Secret *appKey = requireUser(*c);
        if (!appKey) return SAR_USER_NOT_LOGGED_IN;
        if ((rv = checkType(*c, CONTAINER_TYPE_RSA)) != SAR_OK) return rv;
        // RSA generation can be slow, so it too runs before the transaction opens.
        PkeyPtr key = rsaGenerate(ulBitsLen);
        if (!key) return SAR_GENRSAKEYERR;
        Store &store = token().store();
        WriteTx tx(store.db());
        storeRsaKeyPair(store, c->containerId, true, key.get(), *appKey);
        store.setContainerType(c->containerId, CONTAINER_TYPE_RSA);
        tx.commit();
        return rsaToPublicBlob(key.get(), *pBlob) ? SAR_OK : SAR_FAIL;
    });
}

// Imports an encryption pair in layers: the container's signing key decrypts a 16-byte SM4 key,
// and that key decrypts the private value. A signing pair must therefore exist before this call.
ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob) {
    return guarded("SKF_ImportECCKeyPair", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pEnvelopedKeyBlob) return SAR_INVALIDPARAMERR;
        const ENVELOPEDKEYBLOB &env = *pEnvelopedKeyBlob;
        SymmAlg alg;
        if ((rv = symmAlgOf(env.ulSymmAlgID, alg)) != SAR_OK) return rv;
        if (alg.family != SymmFamily::Sm4 || alg.mode != SymmMode::Ecb) return SAR_NOTSUPPORTYETERR;
        // CipherLen is pinned to 16 before fromCipherBlob copies that many bytes out of the
        // caller's memory.
        if (env.ulBits != 256 || env.ECCCipherBlob.CipherLen != 16) return SAR_INVALIDPARAMERR;
        KeyPairRec signRec;
        Secret signD;
        if ((rv = privateKeyOf(*c, true, signRec, signD)) != SAR_OK) return rv;
        // signD is an SM2 private value only for this algorithm. The test also keeps an SM2
        // encryption pair out of an RSA container, so checkType is not needed here.
        if (signRec.alg != kAlgSm2) return SAR_KEYINFOTYPEERR;
        Sm2Cipher wrapped;
        Secret symKey, priv64;
        if (!fromCipherBlob(env.ECCCipherBlob, wrapped) || !sm2Decrypt(signD, wrapped, symKey) || symKey.size() != 16)
            return SAR_INDATAERR;
        // The private-key field is 64 bytes, four SM4 blocks, and is decrypted without any padding
        // being removed.
        if (!sm4EcbDecrypt(symKey, env.cbEncryptedPriKey, 64, priv64)) return SAR_INDATAERR;
        Sm2KeyPair kp;
        // The number is right-aligned in its field as in the other blobs, so the 256-bit value is
        // bytes 32 to 63.
        kp.d = Secret(priv64.data() + 32, 32);
        Sm2Public given;
        auto derived = sm2PublicOf(kp.d);
        // The public key is recomputed from the private value and compared with the one supplied,
        // so a wrong symmetric key or a mismatched pair is refused before anything is stored.
        if (!fromPubBlob(env.PubKey, given) || !derived || derived->x != given.x || derived->y != given.y)
            return SAR_INDATAERR;
        kp.pub = given;
        // The pointer is used without a null test because privateKeyOf above has already failed if
        // there is no application key. Keep that call first.
        return importEncSm2(*c, kp, *requireUser(*c));
    });
}

// The RSA form of the enveloped import: the container's RSA signing key unwraps the SM4 key, which
// decrypts a DER private key for the encryption slot.
ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE *pbWrappedKey, ULONG ulWrappedKeyLen,
                                  BYTE *pbEncryptedData, ULONG ulEncryptedDataLen) {
    return guarded("SKF_ImportRSAKeyPair", [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pbWrappedKey || !pbEncryptedData || !ulEncryptedDataLen) return SAR_INVALIDPARAMERR;
        SymmAlg alg;
        if ((rv = symmAlgOf(ulSymAlgId, alg)) != SAR_OK) return rv;
        if (alg.family != SymmFamily::Sm4 || alg.mode != SymmMode::Ecb) return SAR_NOTSUPPORTYETERR;
        // ECB works on whole 16-byte blocks: 1200 bytes are 75 blocks and pass, while 1190 are
        // refused.
        if (ulEncryptedDataLen % 16) return SAR_INDATALENERR;
        KeyPairRec signRec;
        Secret signDer;
        if ((rv = privateKeyOf(*c, true, signRec, signDer)) != SAR_OK) return rv;
        // signDer is RSA DER only for this algorithm, so the test must come before
        // rsaFromPrivateDer.
        if (signRec.alg != kAlgRsa) return SAR_KEYINFOTYPEERR;
        PkeyPtr signKey = rsaFromPrivateDer(signDer);
        Secret symKey, der;
        if (!signKey || !rsaDecrypt(signKey.get(), pbWrappedKey, ulWrappedKeyLen, symKey) || symKey.size() != 16)
            return SAR_INDATAERR;
        if (!sm4EcbDecrypt(symKey, pbEncryptedData, ulEncryptedDataLen, der)) return SAR_INDATAERR;
        // The DER RSAPrivateKey may be followed by padding.
        const uint8_t *p = der.data();
        // The parser stops at the end of the DER structure, and p is not compared with the end as
        // it is for certificates.
        PkeyPtr key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
        if (!key) return SAR_INDATAERR;
        // As in the SM2 import, the earlier success of privateKeyOf is what guarantees the
        // application key here.
        return importEncRsa(*c, key.get(), *requireUser(*c));
    });
}

namespace {

// Imports an unwrapped SM2 pair into the encryption slot. No signing pair is needed, so login and
// container type are tested here directly.
ULONG importPlainEcc(const char *name, HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey,
                     ECCPRIVATEKEYBLOB *pPriKey) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pPubKey || !pPriKey) return SAR_INVALIDPARAMERR;
        const Secret *appKey = requireUser(*c);
        if (!appKey) return SAR_USER_NOT_LOGGED_IN;
        if ((rv = checkType(*c, CONTAINER_TYPE_ECC)) != SAR_OK) return rv;
        Sm2KeyPair kp;
        Sm2Public given;
        // fromPrivBlob refuses a value wider than 256 bits and fromPubBlob a point off the curve,
        // which gives a parameter error; a well-formed pair that does not match gives
        // SAR_INDATAERR below.
        if (!fromPrivBlob(*pPriKey, kp.d) || !fromPubBlob(*pPubKey, given)) return SAR_INVALIDPARAMERR;
        auto derived = sm2PublicOf(kp.d);
        if (!derived || derived->x != given.x || derived->y != given.y) return SAR_INDATAERR;
        kp.pub = given;
        return importEncSm2(*c, kp, *appKey);
    });
}

// Takes a single blob, from which the whole key is rebuilt, so there is no separate public key to
// compare as in importPlainEcc.
ULONG importPlainRsa(const char *name, HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey) {
    return guarded(name, [&]() -> ULONG {
        std::shared_ptr<ContainerObj> c;
        ULONG rv = getContainer(hContainer, c);
        if (rv != SAR_OK) return rv;
        if (!pPriKey) return SAR_INVALIDPARAMERR;
        const Secret *appKey = requireUser(*c);
        if (!appKey) return SAR_USER_NOT_LOGGED_IN;
        if ((rv = checkType(*c, CONTAINER_TYPE_RSA)) != SAR_OK) return rv;
        // The key size is not tested here; importEncRsa refuses anything but 1024 or 2048 bits.
        PkeyPtr key = rsaFromPrivateBlob(*pPriKey);
        if (!key) return SAR_INDATAERR;
        return importEncRsa(*c, key.get(), *appKey);
    });
}

}  // namespace

// Two exported names lead to the same import; the text passed on only tells guarded which export
// was called.
ULONG DEVAPI SKF_Ext_ImportECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey, ECCPRIVATEKEYBLOB *pPriKey) {
    return importPlainEcc("SKF_Ext_ImportECCKeyPair", hContainer, pPubKey, pPriKey);
}

ULONG DEVAPI SKF_ImportExtECCKeyPair(HCONTAINER hContainer, ECCPUBLICKEYBLOB *pPubKey, ECCPRIVATEKEYBLOB *pPriKey) {
    return importPlainEcc("SKF_ImportExtECCKeyPair", hContainer, pPubKey, pPriKey);
}

ULONG DEVAPI SKF_Ext_ImportRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey) {
    return importPlainRsa("SKF_Ext_ImportRSAKeyPair", hContainer, pPriKey);
}

ULONG DEVAPI SKF_ImportExtRSAKeyPair(HCONTAINER hContainer, RSAPRIVATEKEYBLOB *pPriKey) {
    return importPlainRsa("SKF_ImportExtRSAKeyPair", hContainer, pPriKey);
}
