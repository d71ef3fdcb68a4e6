/*
 * Converts SM2 ciphertexts and signatures between DER, raw concatenations and fixed-layout
 * structures. Encoders build the whole DER in a der::Writer and hand it to deliver, so a measuring
 * call does the same work as a writing one. Decoders clear their output, recognise the input's
 * shape, and fill the output from the checked parts. Lengths and error codes share one signed
 * result, with errors negative, so each size is bounded before it is returned.
 */
#include "engine/sm2/sm2_convert.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/engine_log.h"
#include "engine/asn1/der.h"
#include "engine/sm2/internal.h"

namespace sm2 = tevo::engine::sm2;
using namespace tevo::engine;

namespace {

constexpr uint32_t kBlobHeader = ECCCIPHERBLOB_HEADER_LEN;   // 164
// The coordinate fields are 64 bytes wide and hold their 32-byte values right-aligned: x at 0 +
// 32, y at 64 + 32. The hash follows at 128, and the 4-byte CipherLen after it ends the header at
// 164.
constexpr size_t kXAt = 32, kYAt = 96, kHashAt = 128;         // device-form offsets

// A parse failure of a conversion: the input is dumped, then the result.
EngineResult parseFailed(int line, const char *label, const uint8_t *in, uint32_t len) {
    tevo::elog::hexDump("pdata", in, len);
    tevo::elog::result(__FILE__, line, label, kErrConvert);
    return kErrConvert;
}

// Frees the elements as well as the stack that holds them.
void freeSequence(ASN1_SEQUENCE_ANY *p) { sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free); }
using SequencePtr = OsslPtr<ASN1_SEQUENCE_ANY, freeSequence>;

// The finished encoding: its length, and the bytes when `out` is given.
EngineResult deliver(const der::Writer &w, uint8_t *out) {
    if (out != nullptr) {
        std::memcpy(out, w.bytes().data(), w.size());
    }
    return static_cast<EngineResult>(w.size());
}

// The input as a DER SEQUENCE of any elements spanning all of it; empty when
// it is not one.
SequencePtr parseSequence(const uint8_t *in, uint32_t len) {
    // d2i advances p, while `in` stays put for the test that the sequence fills the input.
    const unsigned char *p = in;
    SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(len)));
    if (seq && p != in + len) {
        seq.reset();
    }
    return seq;
}

}  // namespace

namespace tevo::engine::sm2 {

EngineResult encodeSm2Cipher(const uint8_t *x, const uint8_t *y, const uint8_t *hash, const uint8_t *cipher,
                             uint32_t cipherLen, uint8_t *out) {
    // Leaves room for the bytes around C2, so the total still fits a positive result: two INTEGERs
    // of at most 35 bytes, a 34-byte hash, and two tags with their lengths.
    if (cipherLen > INT_MAX - 256) {
        return kErrArgument;
    }
    try {
        der::Writer w;
        w.nest(der::kTagSequence, [&](der::Writer &seq) {
            // A DER INTEGER has no fixed size: leading zero bytes are dropped, and a set top bit
            // needs an extra zero byte. An x starting with 0x80 takes 35 bytes, so a measured
            // length holds only for the same values.
            seq.addUnsignedInteger(x, 32);
            seq.addUnsignedInteger(y, 32);
            seq.addOctetString(hash, 32);
            seq.addOctetString(cipher, cipherLen);
        });
        return deliver(w, out);
    } catch (const std::bad_alloc &) {
        return kErrMemory;
    }
}

}  // namespace tevo::engine::sm2

EngineResult SM2Cipher2Asn1(const uint8_t *pucCipher, uint32_t uiCipherLen, uint8_t *pucDer) {
    EngineResult rv = kOk;
    if (pucCipher == nullptr) {
        rv = kErrArgument;
    } else if (uiCipherLen < 96) {
        // Refusing short input here keeps uiCipherLen - 96 from wrapping around. Exactly 96 bytes
        // is accepted and gives an empty C2.
        rv = kErrConvert;
    } else {
        rv = sm2::encodeSm2Cipher(pucCipher, pucCipher + 32, pucCipher + 64, pucCipher + 96, uiCipherLen - 96, pucDer);
    }
    // A success is a positive DER length, so only negative values are logged.
    if (rv < 0) {
        TEVO_ELOG_RV("SM2Cipher2Asn1", rv);
    }
    return rv;
}

EngineResult ECCCipherBlob2Asn1(const ECCCIPHERBLOB *pBlob, uint8_t *pucDer) {
    EngineResult rv = kOk;
    if (pBlob == nullptr) {
        rv = kErrArgument;
    } else {
        // Skips the 32 padding bytes at the front of each 64-byte coordinate field.
        rv = sm2::encodeSm2Cipher(pBlob->XCoordinate + 32, pBlob->YCoordinate + 32, pBlob->HASH, pBlob->Cipher,
                                  pBlob->CipherLen, pucDer);
    }
    if (rv < 0) {
        TEVO_ELOG_RV("ECCCipherBlob2Asn1", rv);
    }
    return rv;
}

EngineResult Asn12ECCCipherBlob(const uint8_t *pucIn, uint32_t uiInLen, ECCCIPHERBLOB *pBlob) {
    constexpr const char *kLabel = "******>Asn12ECCCipherBlob, rv = ";
    if (pucIn == nullptr || uiInLen == 0 || pBlob == nullptr) {
        TEVO_ELOG_RV("Asn12ECCCipherBlob", kErrArgument);
        return kErrArgument;
    }
    auto *out = reinterpret_cast<uint8_t *>(pBlob);
    // The header is cleared before the input is read, so the two buffers must not overlap. This
    // also zeroes the padding halves of the coordinates, and a refused input leaves a zero header.
    std::memset(out, 0, kBlobHeader);
    if (pucIn[0] == 0x04) {
        // 97 is the marker plus three 32-byte parts. The second test keeps 164 + CipherLen within
        // int32: 100 input bytes give CipherLen 3 and a result of 167.
        if (uiInLen < 97 || uiInLen - 97 > INT32_MAX - kBlobHeader) {
            return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
        }
        std::memcpy(out + kXAt, pucIn + 1, 32);
        std::memcpy(out + kYAt, pucIn + 33, 32);
        std::memcpy(out + kHashAt, pucIn + 65, 32);
        pBlob->CipherLen = uiInLen - 97;
        std::memcpy(out + kBlobHeader, pucIn + 97, pBlob->CipherLen);
        return static_cast<EngineResult>(kBlobHeader + pBlob->CipherLen);
    }
    if (pucIn[0] != 0x30) {
        return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
    }
    auto der = sm2::decodeSm2Cipher(pucIn, uiInLen);
    uint8_t x[32], y[32];
    // The coordinates go to locals first, so a bad y or hash cannot leave x behind in the blob.
    if (!der || !sm2::integerTo32(der->x, x) || !sm2::integerTo32(der->y, y) || der->hash->length != 32 ||
        static_cast<uint32_t>(der->cipherText->length) > INT32_MAX - kBlobHeader) {
        return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
    }
    std::memcpy(out + kXAt, x, 32);
    std::memcpy(out + kYAt, y, 32);
    std::memcpy(out + kHashAt, der->hash->data, 32);
    pBlob->CipherLen = static_cast<uint32_t>(der->cipherText->length);
    if (pBlob->CipherLen > 0) {
        std::memcpy(out + kBlobHeader, der->cipherText->data, pBlob->CipherLen);
    }
    return static_cast<EngineResult>(kBlobHeader + pBlob->CipherLen);
}

EngineResult ECCSignBlob2Asn1(const ECCSIGNATUREBLOB *pSig, uint8_t *pucDer) {
    EngineResult rv = kOk;
    if (pSig == nullptr) {
        rv = kErrArgument;
    } else {
        try {
            der::Writer w;
            w.nest(der::kTagSequence, [&](der::Writer &seq) {
                // Device-form r and s are right-aligned in their fields, hence the offset of 32.
                // Asn12SM2Sign writes the engine form instead, with the values at the start.
                seq.addUnsignedInteger(pSig->r + 32, 32);
                seq.addUnsignedInteger(pSig->s + 32, 32);
            });
            rv = deliver(w, pucDer);
        } catch (const std::bad_alloc &) {
            rv = kErrMemory;
        }
    }
    if (rv < 0) {
        TEVO_ELOG_RV("ECCSignBlob2Asn1", rv);
    }
    return rv;
}

EngineResult Asn12SM2Sign(const uint8_t *pucIn, uint32_t uiInLen, ECCSIGNATUREBLOB *pSig) {
    constexpr const char *kLabel = "******>Asn12SM2Sign, rv = ";
    if (pucIn == nullptr || uiInLen == 0 || pSig == nullptr) {
        TEVO_ELOG_RV("Asn12SM2Sign", kErrArgument);
        return kErrArgument;
    }
    std::memset(pSig, 0, sizeof *pSig);
    // DER is tried first; the raw form is considered only when the input is not one SEQUENCE
    // spanning all of it.
    auto seq = parseSequence(pucIn, uiInLen);
    if (!seq) {
        if (uiInLen != 64) {
            return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
        }
        std::memcpy(pSig->r, pucIn, 32);
        std::memcpy(pSig->s, pucIn + 32, 32);
        return kOk;
    }
    // A DER SEQUENCE: exactly r INTEGER, s INTEGER, each non-negative and
    // at most 32 value bytes.
    if (sk_ASN1_TYPE_num(seq.get()) != 2) {
        return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
    }
    const ASN1_TYPE *r = sk_ASN1_TYPE_value(seq.get(), 0);
    const ASN1_TYPE *s = sk_ASN1_TYPE_value(seq.get(), 1);
    // The type tests must come first, because value is a union and integer is valid only for that
    // type. The sign and the 32-byte limit are checked by integerTo32.
    if (ASN1_TYPE_get(r) != V_ASN1_INTEGER || ASN1_TYPE_get(s) != V_ASN1_INTEGER ||
        !sm2::integerTo32(r->value.integer, pSig->r) || !sm2::integerTo32(s->value.integer, pSig->s)) {
        // r may already be written when s is refused, so the output is cleared again.
        std::memset(pSig, 0, sizeof *pSig);
        return parseFailed(__LINE__, kLabel, pucIn, uiInLen);
    }
    return kOk;
}
