/*
 * Builds and opens the chain from a PIN to a private key. A PIN and its record's salt yield a
 * verifier and a wrapping key; the wrapping key opens the application key, which in turn opens the
 * private keys. Both PINs of an application wrap the same application key, so verifyPin on either
 * one yields the key that setPin and the key pair functions take. All state lives in the Store
 * records.
 */
#include "core/app_keys.h"

#include "core/protect.h"

#include <cstring>
#include <stdexcept>

namespace softskf {

// Counts bytes, not characters, and refuses an embedded NUL. The functions below don't call it, so
// callers check the length first.
bool pinLengthOk(const std::string &pin) {
    return pin.size() >= kPinMinLen && pin.size() <= kPinMaxLen && pin.find('\0') == std::string::npos;
}

namespace {

PinRec makePin(Store &store, int64_t appId, uint32_t kind, const std::string &pin, uint32_t retry,
               const Secret *appKey) {
    PinRec p;
    p.appId = appId;
    p.kind = kind;
    p.salt = randomBytes(16);
    p.kdf = PinKdf::Pbkdf2Hmac;
    p.iterations = store.pinIterations();
    PinDerivation d = derivePin(pin, p.salt, p.iterations, p.kdf);
    p.verifier = d.verifier;
    p.maxRetry = retry;
    p.remainRetry = retry;
    // The associated data ties the wrapped key to this application and PIN kind; verifyPin must
    // pass the same pair to unwrap it. File PINs pass a null appKey and leave the field empty.
    if (appKey) p.wrappedAppKey = seal(d.kek, *appKey, appKeyAad(appId, kind));
    return p;
}

}  // namespace

void createAppPins(Store &store, int64_t appId, const std::string &adminPin, uint32_t adminRetry,
                   const std::string &userPin, uint32_t userRetry) {
    Secret appKey = randomSecret(32);
    store.putPin(makePin(store, appId, kPinAdmin, adminPin, adminRetry, &appKey));
    store.putPin(makePin(store, appId, kPinUser, userPin, userRetry, &appKey));
}

void createFilePin(Store &store, int64_t appId, uint32_t fileId, const std::string &pin, uint32_t retry) {
    store.putPin(makePin(store, appId, kPinFileBase + fileId, pin, retry, nullptr));
}

PinResult verifyPin(Store &store, int64_t appId, uint32_t kind, const std::string &pin, Secret *appKey) {
    auto rec = store.pin(appId, kind);
    if (!rec) return {SAR_USER_PIN_NOT_INITIALIZED, 0};
    // Tested before the derivation, so even the right PIN is refused once locked, and the unsigned
    // decrement below can't wrap.
    if (rec->remainRetry == 0) return {SAR_PIN_LOCKED, 0};
    PinDerivation d = derivePin(pin, rec->salt, rec->iterations, rec->kdf);
    if (!verifierMatches(d, rec->verifier)) {
        // With 1 try left, a wrong PIN stores 0 and answers SAR_PIN_INCORRECT with 0; the next
        // call answers SAR_PIN_LOCKED.
        uint32_t remain = rec->remainRetry - 1;
        store.setPinRemain(appId, kind, remain);
        return {SAR_PIN_INCORRECT, remain};
    }
    if (appKey && !rec->wrappedAppKey.empty()) {
        if (!unseal(d.kek, rec->wrappedAppKey, appKeyAad(appId, kind), *appKey))
            throw std::runtime_error("application key does not unwrap");
    }
    if (rec->remainRetry != rec->maxRetry) store.setPinRemain(appId, kind, rec->maxRetry);
    return {SAR_OK, rec->maxRetry};
}

// Pass the application's existing key: a different one would leave its stored private keys
// unopenable through this PIN.
void setPin(Store &store, int64_t appId, uint32_t kind, const std::string &pin, const Secret &appKey) {
    auto old = store.pin(appId, kind);
    // The retry limit survives a PIN change; 10 applies only when no record exists.
    uint32_t retry = old ? old->maxRetry : 10;
    PinRec p = makePin(store, appId, kind, pin, retry, &appKey);
    p.isDefault = false;
    store.putPin(p);
}

void storeSm2KeyPair(Store &store, int64_t containerId, bool sign, const Sm2KeyPair &kp, const Secret &appKey) {
    KeyPairRec rec;
    rec.containerId = containerId;
    rec.sign = sign;
    rec.alg = kAlgSm2;
    rec.bits = 256;
    // Stored as x then y, 32 bytes each, the layout sm2PublicFromRec splits again.
    rec.publicKey.assign(kp.pub.x.begin(), kp.pub.x.end());
    rec.publicKey.insert(rec.publicKey.end(), kp.pub.y.begin(), kp.pub.y.end());
    rec.privateSealed = seal(appKey, kp.d, keyAad(containerId, sign));
    store.putKeyPair(rec);
}

void storeRsaKeyPair(Store &store, int64_t containerId, bool sign, EVP_PKEY *key, const Secret &appKey) {
    Secret der = rsaPrivateDer(key);
    Bytes pub = rsaPublicDer(key);
    if (der.empty() || pub.empty()) throw std::runtime_error("RSA key encoding");
    KeyPairRec rec;
    rec.containerId = containerId;
    rec.sign = sign;
    rec.alg = kAlgRsa;
    rec.bits = rsaBits(key);
    rec.publicKey = pub;
    rec.privateSealed = seal(appKey, der, keyAad(containerId, sign));
    store.putKeyPair(rec);
}

bool openPrivate(const KeyPairRec &rec, const Secret &appKey, Secret &priv) {
    return unseal(appKey, rec.privateSealed, keyAad(rec.containerId, rec.sign), priv);
}

Sm2Public sm2PublicFromRec(const KeyPairRec &rec) {
    Sm2Public p;
    // Any other length, such as an RSA record's DER, copies nothing and reports no error.
    if (rec.publicKey.size() == 64) {
        std::memcpy(p.x.data(), rec.publicKey.data(), 32);
        std::memcpy(p.y.data(), rec.publicKey.data() + 32, 32);
    }
    return p;
}

}  // namespace softskf
