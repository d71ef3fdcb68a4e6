// SM2 (GB/T 32918) with OpenSSL 3: keys, signatures over a given digest,
// public-key encryption, the Z value and key exchange.  Values are 32-byte
// big-endian strings.
#pragma once

#include "core/bytes.h"

#include <array>
#include <optional>

namespace softskf {

using U256 = std::array<uint8_t, 32>;

struct Sm2Public {
    U256 x{}, y{};
};

struct Sm2KeyPair {
    Secret d;  // 32 bytes
    Sm2Public pub;
};

struct Sm2Cipher {
    U256 x{}, y{};  // C1
    U256 hash{};    // C3
    Bytes cipher;   // C2
};

Sm2KeyPair sm2Generate();
// The public point of d; nullopt when d is not a valid private key.
std::optional<Sm2Public> sm2PublicOf(const Secret &d);
bool sm2IsOnCurve(const Sm2Public &pub);

// Signature of a 32-byte digest e (SM3(Z ‖ M) computed by the caller).
bool sm2Sign(const Secret &d, const uint8_t *digest, size_t n, U256 &r, U256 &s);
bool sm2Verify(const Sm2Public &pub, const uint8_t *digest, size_t n, const U256 &r, const U256 &s);

bool sm2Encrypt(const Sm2Public &pub, const uint8_t *plain, size_t n, Sm2Cipher &out);
bool sm2Decrypt(const Secret &d, const Sm2Cipher &in, Secret &plain);

// Z = SM3(ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA).
bool sm2Z(const Sm2Public &pub, const uint8_t *id, size_t idLen, U256 &z);

// Key exchange (GB/T 32918.3) without the optional confirmation hashes.
// The caller gives its own static and ephemeral keys and the peer's, and
// whether it is the initiator (A); the result is the shared klen bytes.
struct Sm2ExchangeSide {
    const Secret *d = nullptr;  // static private key
    Sm2Public pub;              // static public key
    const Secret *r = nullptr;  // ephemeral private key
    Sm2Public ephemeral;        // ephemeral public key
    Bytes id;
};
bool sm2Exchange(const Sm2ExchangeSide &self, const Sm2Public &peerPub, const Sm2Public &peerEphemeral,
                 const Bytes &peerId, bool selfIsInitiator, size_t klen, Secret &key);

// DER SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING, cipher OCTET STRING }.
Bytes sm2CipherToDer(const Sm2Cipher &c);
bool sm2CipherFromDer(const uint8_t *p, size_t n, Sm2Cipher &c);

}  // namespace softskf
