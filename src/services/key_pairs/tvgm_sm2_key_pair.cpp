// SC_ParseTVGMSM2KeyPair: the maker's SM2 enveloped key pair (layout in
// enveloped_key_pair.h), taken apart by the engine's SM2EnvelopedKey reader.
#include <new>
#include <utility>

#include "engine/sm2/sm2_enveloped_key.h"
#include "services/key_pairs/enveloped_key_pair.h"
#include "skf.h"

namespace tevo::services::key_pairs {

namespace {

// The engine's parts, released (and wiped) when they go.
struct Parts {
    // Zeroed first because the destructor runs on every return below, even when the parser fails,
    // and then has to find empty members instead of stray pointers.
    Sm2EnvelopedKeyParts p{};
    ~Parts() { TEVO_Openssl_Free_SM2_EnvelopedKeyParts(&p); }
};

// 0 stands for "no match"; SC_ParseTVGMSM2KeyPair turns it into kParseBadSymmAlg, so a newly
// supported cipher needs a case here.
uint32_t symmAlgOf(uint32_t engineSymAlg) {
    switch (engineSymAlg) {
        case kSm2EnvelopedSymAlgSm4: return SGD_SM4_ECB;
        case kSm2EnvelopedSymAlgSm1: return SGD_SM1_ECB;
        default: return 0;
    }
}

}  // namespace

// Everything is collected in a local pair and moved to *out at the very end, so a failure at any
// step leaves the caller's object as it was. Parser errors are passed on unchanged beside the
// kParse codes.
int32_t SC_ParseTVGMSM2KeyPair(const uint8_t *der, uint32_t len, EnvelopedKeyPair *out) {
    if (!der || !len || !out) return kParseBadEnvelope;
    if (len > kMaxEnvelopeLen) return kParseTooLong;
    Parts parts;
    const EngineResult e = TEVO_Openssl_Parse_SM2_EnvelopedKey(der, len, &parts.p);
    if (e != 0) return e;
    EnvelopedKeyPair k;
    k.kind = KeyKind::Sm2;
    k.form = PrivateKeyForm::Sm2Scalar;
    k.symmAlgId = symmAlgOf(parts.p.symAlgId);
    if (!k.symmAlgId) return kParseBadSymmAlg;

    // The length comes from the input, so it is bounded before it sizes the blob: a 16-byte
    // wrapped key gives ECCCIPHERBLOB_HEADER_LEN + 16 bytes.
    const uint32_t cipherLen = parts.p.cipher.CipherLen;
    if (cipherLen == 0 || cipherLen > kMaxSymmKeyLen) return kParseBadWrappedKey;
    try {
        k.wrappedKey.assign(ECCCIPHERBLOB_HEADER_LEN + cipherLen, 0);
    } catch (const std::bad_alloc &) {
        return kParseNoMemory;
    }
    uint32_t blobLen = static_cast<uint32_t>(k.wrappedKey.size());
    if (TEVO_Openssl_SM2Cipher2ECCCipherBlob(&parts.p.cipher, reinterpret_cast<ECCCIPHERBLOB *>(k.wrappedKey.data()),
                                             &blobLen) != 0)
        return kParseBadWrappedKey;

    const uint32_t privLen = parts.p.encryptedPrivateKeyLen;
    if (privLen == 0 || privLen > kMaxEncryptedPrivateKeyLen) return kParseBadPrivateKey;
    try {
        // Copied, since the engine's buffer is released with `parts` on return.
        k.encryptedPrivateKey.assign(parts.p.encryptedPrivateKey, parts.p.encryptedPrivateKey + privLen);
        // The engine keeps the point's coordinates in the first 32 bytes of
        // its fields.
        k.publicKey.reserve(65);
        // Uncompressed point: the 0x04 tag, then X and Y, 1 + 32 + 32 = 65 bytes.
        k.publicKey.push_back(0x04);
        k.publicKey.insert(k.publicKey.end(), parts.p.pubKey.XCoordinate, parts.p.pubKey.XCoordinate + 32);
        k.publicKey.insert(k.publicKey.end(), parts.p.pubKey.YCoordinate, parts.p.pubKey.YCoordinate + 32);
    } catch (const std::bad_alloc &) {
        return kParseNoMemory;
    }
    *out = std::move(k);
    return kParseOk;
}

}  // namespace tevo::services::key_pairs
