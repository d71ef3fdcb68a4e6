// RSA signature checks against a certificate's key.
#include <algorithm>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "base/engine_log.h"
#include "engine/digest/digest.h"
#include "engine/rsa/internal.h"

using namespace tevo::engine;

namespace {


// The length test comes first, so a block shorter than the digest returns false before the
// subtraction can wrap and send memcmp outside the buffer.
bool endsWith(const std::vector<uint8_t> &block, const uint8_t *digest, size_t len) {
    return block.size() >= len && std::memcmp(block.data() + block.size() - len, digest, len) == 0;
}

// A leading zero byte of a block one byte longer than the digest is dropped.
void dropLeadingZero(std::vector<uint8_t> *block, size_t digestLen) {
    // Testing the size first also means an empty block is never indexed. With a 20-byte digest, a
    // 21-byte block 00 || digest shrinks to 20 bytes, while a 35-byte block stays as it is.
    if (block->size() == digestLen + 1 && (*block)[0] == 0) block->erase(block->begin());
}

// SM3 over the data inside its DigestInfo, compared with the recovered block.
EngineResult verifySm3(EVP_PKEY *key, const uint8_t *data, uint32_t dataLen, const uint8_t *sig, uint32_t sigLen) {
    // Prefix and digest share one buffer so that a single memcmp covers both; the hash call writes
    // its 32 bytes straight behind the prefix.
    uint8_t expected[sizeof kSm3DigestInfoPrefix + 32];
    std::memcpy(expected, kSm3DigestInfoPrefix, sizeof kSm3DigestInfoPrefix);
    uint32_t digestLen = 0;
    EngineResult rv = TEVO_Openssl_Hash(kDigestSm3, data, dataLen, expected + sizeof kSm3DigestInfoPrefix, &digestLen);
    if (rv != kOk) return rv;
    std::vector<uint8_t> block;
    if (!rsa::publicDecrypt(key, RSA_PKCS1_PADDING, sig, sigLen, &block)) {
        // The return value already carries the failure. Entries left in OpenSSL's per-thread error
        // queue could be mistaken for the failure of a later call.
        ERR_clear_error();
        return kErrRsaDecryptOrVerify;
    }
    bool ok = block.size() == sizeof expected && std::memcmp(block.data(), expected, sizeof expected) == 0;
    return ok ? kOk : kErrRsaDecryptOrVerify;
}

// OpenSSL's PKCS#1 v1.5 verification; logs OpenSSL's reason on failure.
bool verifyStandard(EVP_PKEY *key, const EVP_MD *md, const uint8_t *data, uint32_t dataLen, const uint8_t *sig,
                    uint32_t sigLen) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // EVP_DigestVerify may return 0 or a negative value on failure, so only an exact 1 counts as
    // success.
    bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx.get(), sig, sigLen, data, dataLen) == 1;
    // The reason has to be taken before ERR_clear_error, which would discard it.
    if (!ok) TEVO_ELOG_MSG("%s = %s\n", "msg", rsa::takeOpensslError().c_str());
    ERR_clear_error();
    return ok;
}

// Signatures made little-endian over the bare digest: reverse, recover and
// compare the block's tail with the digest.
EngineResult verifyReversed(EVP_PKEY *key, uint32_t type, const uint8_t *data, uint32_t dataLen, const uint8_t *sig,
                            uint32_t sigLen) {
    uint8_t digest[kEngineMaxDigestLen];
    uint32_t digestLen = 0;
    EngineResult rv = TEVO_Openssl_Hash(type, data, dataLen, digest, &digestLen);
    if (rv != kOk) return rv;
    // The input is const and std::reverse works in place, hence the copy. Bytes 01 02 03 become 03
    // 02 01, the big-endian order the RSA operation expects.
    std::vector<uint8_t> reversed(sig, sig + sigLen);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<uint8_t> block;
    if (!rsa::publicDecrypt(key, RSA_PKCS1_PADDING, reversed.data(), reversed.size(), &block)) {
        TEVO_ELOG_MSG("%s = %s\n", "msg", rsa::takeOpensslError().c_str());
        return kErrRsaDecryptOrVerify;
    }
    dropLeadingZero(&block, digestLen);
    bool ok = (block.size() == digestLen || block.size() == digestLen + 1) && endsWith(block, digest, digestLen);
    return ok ? kOk : kErrRsaDecryptOrVerify;
}

// A null result makes TEVO_Openssl_VerifySign skip the standard attempt and go straight to
// verifyReversed.
const EVP_MD *standardDigest(uint32_t type) {
    if (type == kDigestSha1) return EVP_sha1();
    if (type == kDigestSha256) return EVP_sha256();
    return nullptr;
}

}  // namespace

// SM3 has a single check, verifySm3. Other types try the standard verification where
// standardDigest knows the type, then the reversed form. A zero uiDataLen is accepted as long as
// pbData is not null.
EngineResult TEVO_Openssl_VerifySign(uint32_t uiDigestType, const uint8_t *pbCert, uint32_t uiCertLen,
                                     const uint8_t *pbData, uint32_t uiDataLen, const uint8_t *pbSign,
                                     uint32_t uiSignLen) {
    EngineResult rv = kOk;
    RsaKeyPtr key;
    if (!pbCert || !uiCertLen || !pbData || !pbSign || uiSignLen > kRsaMaxSignatureLen) {
        rv = kErrArgument;
    } else if ((rv = rsa::certificateRsaKey(pbCert, uiCertLen, &key)) != kOk) {
        // rv set
    } else if (uiDigestType == kDigestSm3) {
        rv = verifySm3(key.get(), pbData, uiDataLen, pbSign, uiSignLen);
    } else {
        const EVP_MD *md = standardDigest(uiDigestType);
        // A failed standard attempt is not final, so its logged message can precede a kOk result
        // from verifyReversed.
        if (!md || !verifyStandard(key.get(), md, pbData, uiDataLen, pbSign, uiSignLen))
            rv = verifyReversed(key.get(), uiDigestType, pbData, uiDataLen, pbSign, uiSignLen);
    }
    ERR_clear_error();
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_VerifySign", rv);
    return rv;
}

// Works from a digest the caller has computed, so no data is hashed here, and the signature is
// taken in the byte order given, with no reversed attempt.
EngineResult TEVO_Openssl_RSAVerifySignHashByCert(uint32_t uiDigestType, const uint8_t *pbCert, uint32_t uiCertLen,
                                                  const uint8_t *pbDigest, uint32_t uiDigestLen,
                                                  const uint8_t *pbSign, uint32_t uiSignLen) {
    EngineResult rv = kOk;
    RsaKeyPtr key;
    std::vector<uint8_t> block;
    if (!pbCert || !uiCertLen || !pbDigest || !pbSign || uiSignLen > kRsaMaxSignatureLen) {
        rv = kErrArgument;
    } else if ((rv = rsa::certificateRsaKey(pbCert, uiCertLen, &key)) != kOk) {
        // rv set
    } else if (!rsa::publicDecrypt(key.get(), RSA_PKCS1_PADDING, pbSign, uiSignLen, &block)) {
        rv = kErrRsaDecryptOrVerify;
    } else if (uiDigestType == kDigestSm3) {
        const size_t prefix = sizeof kSm3DigestInfoPrefix;
        // The size equality guards both comparisons: once it holds, the prefix and the digest
        // exactly fill the block.
        bool ok = block.size() == prefix + uiDigestLen &&
                  std::memcmp(block.data(), kSm3DigestInfoPrefix, prefix) == 0 && endsWith(block, pbDigest, uiDigestLen);
        rv = ok ? kOk : kErrRsaDecryptOrVerify;
    } else {
        // The DER headers in front of SHA-1 and SHA-256 digests take 15 and 19 bytes, giving
        // blocks of 15 + 20 = 35 and 19 + 32 = 51 bytes. Other types expect the bare digest, so
        // skip is 0.
        size_t skip = uiDigestType == kDigestSha1 ? 15 : uiDigestType == kDigestSha256 ? 19 : 0;
        dropLeadingZero(&block, uiDigestLen);
        bool ok = block.size() == uiDigestLen + skip && endsWith(block, pbDigest, uiDigestLen);
        rv = ok ? kOk : kErrRsaDecryptOrVerify;
    }
    ERR_clear_error();
    if (rv != kOk) TEVO_ELOG_RV("TEVO_Openssl_RSAVerifySignHashByCert", rv);
    return rv;
}
