// Session-key ciphers: SM4 in the GM/T 0016 modes and triple DES (ECB, CBC)
// under this token's identifiers, streaming with exact output lengths; the
// SM4 CBC-MAC.
#pragma once

#include "core/bytes.h"
#include "core/ossl.h"

#include <skf.h>

namespace softskf {

enum class SymmMode { Ecb, Cbc, Cfb, Ofb, Mac };
enum class SymmFamily { Sm4, Des3 };

// What a session-key identifier names: the cipher, its mode, the key's and
// the block's (= the IV's) lengths.
struct SymmAlg {
    SymmFamily family = SymmFamily::Sm4;
    SymmMode mode = SymmMode::Ecb;
    size_t keyLen = 16;
    size_t blockLen = 16;
};

// SM4 in its five GM/T 0006 identifiers, triple DES ECB and CBC (24-byte
// keys) under SKF_EXT_3DES_ECB and SKF_EXT_3DES_CBC; SAR_NOTSUPPORTYETERR
// for SM1, SSF33 and anything else.
ULONG symmAlgOf(ULONG algId, SymmAlg &alg);

class SymmCipher {
public:
    // SAR_OK or the reason the parameters cannot be used.
    ULONG init(const SymmAlg &alg, const Secret &key, const BLOCKCIPHERPARAM &param, bool encrypt);
    bool active() const { return ctx_ != nullptr; }
    bool encrypting() const { return encrypt_; }

    // Each call computes on a copy of the state: when `out` is null or
    // `*outLen` too small the needed length is stored, SAR_OK or
    // SAR_BUFFER_TOO_SMALL returned, and the state does not move.
    ULONG update(const uint8_t *in, size_t n, uint8_t *out, ULONG *outLen);
    ULONG final(uint8_t *out, ULONG *outLen);
    ULONG oneShot(const uint8_t *in, size_t n, uint8_t *out, ULONG *outLen);
    void reset() { ctx_.reset(); }

private:
    ULONG run(const uint8_t *in, size_t n, bool fin, uint8_t *out, ULONG *outLen);
    CipherCtxPtr ctx_;
    bool encrypt_ = true;
    bool padding_ = false;
    bool blockMode_ = false;
    size_t blockLen_ = 16;
};

class SymmMac {
public:
    // SM4 keys only (SAR_NOTSUPPORTYETERR for triple DES).
    ULONG init(const SymmAlg &alg, const Secret &key, const BLOCKCIPHERPARAM &param);
    bool active() const { return ctx_ != nullptr; }
    ULONG update(const uint8_t *in, size_t n);
    ULONG final(uint8_t *out, ULONG *outLen);

private:
    CipherCtxPtr ctx_;
    bool padding_ = false;
    size_t total_ = 0;
    uint8_t last_[16] = {};
};

// SM4-ECB without padding over whole blocks (key unwrapping).
bool sm4EcbDecrypt(const Secret &key, const uint8_t *in, size_t n, Secret &out);
bool sm4EcbEncrypt(const Secret &key, const uint8_t *in, size_t n, Bytes &out);

}  // namespace softskf
