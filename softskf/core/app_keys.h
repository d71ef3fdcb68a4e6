// The key hierarchy of an application: PINs kept as salted PBKDF2
// verifiers; a random application key wrapped under the key derived from
// the user PIN and under the one derived from the admin PIN; private keys
// sealed under the application key.  Callers run these inside their WriteTx.
//
// A PIN record keeps the derivation and iteration count it was made with:
// checking a PIN uses the record's, writing one (a new application or file
// PIN, a change, an unblock) uses today's (Store::pinIterations()).
#pragma once

#include "core/rsa_keys.h"
#include "core/sm2.h"
#include "core/store.h"

#include <skf.h>

#include <string>

namespace softskf {

constexpr size_t kPinMinLen = 4;
constexpr size_t kPinMaxLen = 64;
bool pinLengthOk(const std::string &pin);

// Creates the two PINs of a new application with a fresh application key.
void createAppPins(Store &store, int64_t appId, const std::string &adminPin, uint32_t adminRetry,
                   const std::string &userPin, uint32_t userRetry);

// A user data file's own PIN (no application key behind it).
void createFilePin(Store &store, int64_t appId, uint32_t fileId, const std::string &pin, uint32_t retry);

struct PinResult {
    ULONG sar = SAR_OK;
    uint32_t remain = 0;
};

// Checks a PIN and updates its retry counter (the caller commits either
// way).  On success of an admin or user PIN `appKey` receives the unwrapped
// application key.
PinResult verifyPin(Store &store, int64_t appId, uint32_t kind, const std::string &pin, Secret *appKey);

// Gives PIN `kind` a new value (fresh salt, today's derivation and count,
// full counter, not default) and wraps the application key under it.
void setPin(Store &store, int64_t appId, uint32_t kind, const std::string &pin, const Secret &appKey);

// Private keys: SM2 as the 32-byte scalar, RSA as DER RSAPrivateKey.
void storeSm2KeyPair(Store &store, int64_t containerId, bool sign, const Sm2KeyPair &kp, const Secret &appKey);
void storeRsaKeyPair(Store &store, int64_t containerId, bool sign, EVP_PKEY *key, const Secret &appKey);
bool openPrivate(const KeyPairRec &rec, const Secret &appKey, Secret &priv);

Sm2Public sm2PublicFromRec(const KeyPairRec &rec);

}  // namespace softskf
