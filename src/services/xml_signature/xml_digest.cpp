/*
 * Computes the digests that signing needs, choosing the path by digest code. digestDocument bounds
 * the length, then sends SHA-1 and SHA-256 to the engine's streaming digest and SM3 to sm3Hash,
 * which first reads the public key out of the certificate. Signing also calls sm3Hash directly for
 * the SM2 signature over SignedInfo. In each path the caller's digest is assigned only after
 * success, so a failure leaves it as it was.
 */
#include "services/xml_signature/xml_digest.h"

#include <algorithm>

#include "base/log.h"
#include "engine/digest/digest.h"
#include "saf.h"
#include "services/certificates/certificates.h"
#include "services/hash/hash.h"
#include "services/xml_signature/xml_algorithms.h"

namespace tevo::services::xml {

namespace {

constexpr uint32_t kCertInfoPublicKey = 8;
constexpr size_t kPublicKeyRoom = 512;
// One format byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
constexpr size_t kSm2PointLen = 65;  // 04 ‖ x ‖ y
constexpr uint8_t kUncompressed = 0x04;
constexpr char kSignerId[] = "1234567812345678";
constexpr uint32_t kSignerIdLen = 16;
constexpr size_t kPiece = 8192;
// The longest canonical form digested (the longest data the library takes).
constexpr size_t kMaxDigestedLen = 0x70000000;

// SHA-1 or SHA-256 through the engine's streaming digest.
uint32_t engineDigest(uint32_t engineType, const std::string &data, std::vector<uint8_t> *digest) {
    EngineHashCtxPtr ctx;
    if (TEVO_Openssl_HashAcquireContext(&ctx, engineType) != 0) {
        TEVO_LOG_ERR("Dev_HashAcquireContext\n");
        return SAR_HashErr;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    size_t left = data.size();
    // Whole pieces go first: 20000 bytes make two updates of 8192 and leave 3616 for the one
    // below. With 16384 bytes, or none, nothing is left and that last update is skipped.
    while (left >= kPiece) {
        if (EngineResult e = TEVO_Openssl_HashUpdate(ctx.get(), p, kPiece)) {
            TEVO_LOG_ERR(" Dev_HashUpdate%d\n", e);
            return SAR_HashErr;
        }
        p += kPiece;
        left -= kPiece;
    }
    if (left) {
        if (EngineResult e = TEVO_Openssl_HashUpdate(ctx.get(), p, static_cast<uint32_t>(left))) {
            TEVO_LOG_ERR(" TEVO_Openssl_HashUpdate%d\n", e);
            return SAR_HashErr;
        }
    }
    uint8_t out[engine::kEngineMaxDigestLen];
    uint32_t n = 0;
    if (EngineResult e = TEVO_Openssl_HashFinal(ctx.get(), out, &n)) {
        TEVO_LOG_ERR(" Dev_HashFinal%d\n", e);
        return SAR_HashErr;
    }
    digest->assign(out, out + n);
    return SAR_Ok;
}

}  // namespace

uint32_t sm3Hash(const uint8_t *cert, uint32_t certLen, const uint8_t *data, uint32_t dataLen,
                 std::vector<uint8_t> *digest) {
    std::string key;
    uint32_t rv = S_SAF_GetCertificateInfo(nullptr, cert, certLen, kCertInfoPublicKey, &key);
    // The length tests come before key[0] is read, so an empty key is refused without touching its
    // first byte. A key of another type is turned into an error here and shares the log and return
    // below with a failed read.
    if (rv == SAR_Ok && (key.size() > kPublicKeyRoom || key.size() != kSm2PointLen ||
                         static_cast<uint8_t>(key[0]) != kUncompressed))
        rv = SAR_IndataErr;  // not an SM2 key: no Z value can be formed
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("sm3_hash:%d\n", static_cast<int>(rv));
        return rv;
    }
    uint8_t out[kSafMaxDigestLen];
    uint32_t n = 0;
    rv = S_SAF_Hash(kXmlSm3, data, dataLen, reinterpret_cast<const uint8_t *>(key.data()),
                    static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t *>(kSignerId), kSignerIdLen,
                    out, &n);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("sm3_hash, rv = %d\n", static_cast<int>(rv));
        return rv;
    }
    digest->assign(out, out + n);
    return SAR_Ok;
}

uint32_t digestDocument(uint32_t code, const uint8_t *cert, uint32_t certLen, const std::string &canonical,
                        std::vector<uint8_t> *digest) {
    // Checked before the switch because the lengths are narrowed to uint32_t further on; the
    // limit, 0x70000000, fits that type, so no length is cut short.
    if (canonical.size() > kMaxDigestedLen) {
        TEVO_LOG_ERR("digestDocument, canonical form too long, length = %zu\n", canonical.size());
        return SAR_IndataLenErr;
    }
    switch (code) {
        // Only this case uses the certificate; for the other codes the digest depends on the
        // canonical text alone.
        case kXmlSm3: {
            uint32_t rv = sm3Hash(cert, certLen, reinterpret_cast<const uint8_t *>(canonical.data()),
                                  static_cast<uint32_t>(canonical.size()), digest);
            if (rv != SAR_Ok) TEVO_LOG_ERR("SAF_Hash, rv = %d\n", static_cast<int>(rv));
            return rv;
        }
        case kXmlSha1: return engineDigest(engine::kDigestSha1, canonical, digest);
        case kXmlSha256: return engineDigest(engine::kDigestSha256, canonical, digest);
        // Signing relies on this refusal: it ignores the result of xmlAlgorithmOf because an
        // unknown code has already ended here. A code accepted here but missing there would leave
        // null URI pointers to be made into strings, so extend both together.
        default:
            TEVO_LOG_ERR("Unsupport algorithm type\n");
            return SAR_AlgoTypeErr;
    }
}

}  // namespace tevo::services::xml
