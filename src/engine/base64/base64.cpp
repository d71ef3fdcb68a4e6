/*
 * Converts between bytes and Base64 text in one call or in a stream. The one-shot decoder checks
 * padding itself before it hands the text to OpenSSL. The streaming calls share an object whose
 * context is initialised by the first update or final; bytes that do not fill a unit wait in that
 * context, so a final call must follow the last update. Capacities are checked before any coding,
 * and *outLen is set only on success.
 */
#include "engine/base64/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "base/engine_log.h"
#include "engine/core/ossl_ptr.h"

using namespace tevo::engine;

struct EngineBase64Obj {
    // Nonzero once the context has been initialised; until then its pending count is not read.
    int32_t started = 0;
    Base64Direction direction = Base64Direction::None;
    // Owned by the object, and allocated by TEVO_Openssl_Base64CreateObj before a caller gets the
    // object.
    EvpEncodeCtxPtr ctx;
};

void EngineBase64ObjDeleter::operator()(EngineBase64Obj *obj) const { delete obj; }

namespace {
// OpenSSL's coders take int lengths: feed them in pieces of this size
// (a multiple of 48 and of 64, so full lines stay full lines).
constexpr uint32_t kPiece = 48u * 64u * 1024u;

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// What the block decoder drops at the end of a text: blanks, line ends and
// the "-" of a PEM boundary.
bool isTrailer(uint8_t c) { return isBlank(c) || c == '-'; }
}  // namespace

Base64Span TEVO_Openssl_Base64Significant(const uint8_t *in, size_t inLen) {
    // The front is trimmed first, so a text of blanks alone gives an empty span at inLen.
    size_t b = 0, e = inLen;
    while (b < e && isBlank(in[b])) ++b;
    // The decoder keeps at least four characters of a text.
    while (e - b > 3 && isTrailer(in[e - 1])) --e;
    // For a line feed, "QUI=" and CR LF (7 bytes) the span is 1 to 5.
    return {b, e};
}

uint32_t TEVO_Openssl_Base64PadCount(const uint8_t *in, size_t inLen) {
    Base64Span t = TEVO_Openssl_Base64Significant(in, inLen);
    uint32_t pads = 0;
    // Counts back from the end of the span, not of the input, so a line feed after the padding
    // does not hide it. "QQ==" gives 2: the decoder returns 3 bytes, of which 1 is data.
    for (size_t i = t.end; i > t.begin && pads < 2 && in[i - 1] == '='; --i) ++pads;
    return pads;
}

// Four characters for each started group of three, plus the zero: 4 bytes need 8 + 1 = 9.
size_t TEVO_Openssl_Base64EncodeBound(size_t inLen) { return (inLen + 2) / 3 * 4 + 1; }
// A partial group counts as a full one: 5 characters give 2 * 3 + 1 = 7.
size_t TEVO_Openssl_Base64DecodeBound(size_t inLen) { return (inLen + 3) / 4 * 3 + 1; }

EngineResult TEVO_Openssl_Base64Encode(const uint8_t *in, uint32_t inLen, uint8_t *out, size_t outCap,
                                       uint32_t *outLen) {
    if (!in || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Encode", kErrArgument);
        return kErrArgument;
    }
    if (outCap < TEVO_Openssl_Base64EncodeBound(inLen)) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Encode", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    size_t total = 0;
    // Empty input still makes one pass, which the break below ends. kPiece is also a multiple of
    // 3, so padding can arise only in the last piece and the pieces join into one valid text.
    for (uint32_t done = 0; done < inLen || inLen == 0;) {
        uint32_t n = inLen - done < kPiece ? inLen - done : kPiece;
        int w = EVP_EncodeBlock(out + total, in + done, static_cast<int>(n));
        // The count leaves out the zero EVP_EncodeBlock puts after its text, so the next piece
        // overwrites it.
        total += static_cast<size_t>(w);
        done += n;
        if (inLen == 0) break;
    }
    out[total] = 0;
    *outLen = static_cast<uint32_t>(total);
    return kOk;
}

EngineResult TEVO_Openssl_Base64Decode(const uint8_t *in, uint32_t inLen, uint8_t *out, size_t outCap,
                                       uint32_t *outLen) {
    if (!in || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Decode", kErrArgument);
        return kErrArgument;
    }
    // The text goes to the decoder in a single call, not in pieces, so its length must fit an int.
    if (inLen > INT_MAX) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Decode", kErrArgument);
        return kErrArgument;
    }
    if (outCap < TEVO_Openssl_Base64DecodeBound(inLen)) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Decode", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    // The block decoder takes "=" anywhere as a zero sextet; padding is
    // only valid as the last one or two characters of the text.
    Base64Span t = TEVO_Openssl_Base64Significant(in, inLen);
    const uint32_t pads = TEVO_Openssl_Base64PadCount(in, inLen);
    // The search stops short of the counted padding. "QQ=A" has no end padding and its "=" is
    // found; "Q===" counts two, and the third is found in the remaining "Q=".
    bool misplacedPad = std::find(in + t.begin, in + t.end - pads, '=') != in + t.end - pads;
    // The decoder gets the whole input because it does its own trimming; the span serves only the
    // padding check.
    int n = misplacedPad ? -1 : EVP_DecodeBlock(out, in, static_cast<int>(inLen));
    if (n < 0) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64Decode", kErrBase64Decode);
        return kErrBase64Decode;
    }
    *outLen = static_cast<uint32_t>(n);
    return kOk;
}

EngineResult TEVO_Openssl_Base64CreateObj(EngineBase64ObjPtr *obj) {
    if (!obj) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64CreateObj", kErrArgument);
        return kErrArgument;
    }
    EngineBase64ObjPtr o(new (std::nothrow) EngineBase64Obj);
    // If the context cannot be allocated, o frees the object on return and *obj keeps its old
    // value.
    if (!o || !(o->ctx = EvpEncodeCtxPtr(EVP_ENCODE_CTX_new()))) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64CreateObj", kErrMemory);
        return kErrMemory;
    }
    *obj = std::move(o);
    return kOk;
}

EngineResult TEVO_Openssl_Base64CopyObj(const EngineBase64Obj *src, EngineBase64ObjPtr *copy) {
    if (!src || !copy) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64CopyObj", kErrArgument);
        return kErrArgument;
    }
    // Built in a local first, so a failure leaves *copy as it was.
    EngineBase64ObjPtr o;
    if (EngineResult rv = TEVO_Openssl_Base64CreateObj(&o)) return rv;
    if (EVP_ENCODE_CTX_copy(o->ctx.get(), src->ctx.get()) != 1) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64CopyObj", kErrMemory);
        return kErrMemory;
    }
    // The flag must travel with the context: without it the next update would initialise the copy
    // again and lose its pending bytes. An object not yet started yields a copy that can still
    // take either direction.
    o->started = src->started;
    o->direction = src->direction;
    *copy = std::move(o);
    return kOk;
}

Base64Direction TEVO_Openssl_Base64Direction(const EngineBase64Obj *obj) {
    return obj ? obj->direction : Base64Direction::None;
}

namespace {

void start(EngineBase64Obj *obj, Base64Direction dir) {
    // Initialising again would drop the bytes held over from earlier updates, so later calls
    // return at once.
    if (obj->started) return;
    if (dir == Base64Direction::Encode)
        EVP_EncodeInit(obj->ctx.get());
    else
        EVP_DecodeInit(obj->ctx.get());
    obj->started = 1;
    obj->direction = dir;
}

}  // namespace

size_t TEVO_Openssl_Base64UpdateBound(const EngineBase64Obj *obj, size_t inLen) {
    // Bytes held over from earlier updates can come out with this one, so they count as input.
    size_t pending = (obj && obj->started) ? static_cast<size_t>(EVP_ENCODE_CTX_num(obj->ctx.get())) : 0;
    size_t total = pending + inLen;
    // Encoding: 65 bytes per 48 input bytes; decoding: 3 per 4.  Plus the
    // terminating zero the encoder writes.
    size_t enc = total / 48 * 65 + 1;
    size_t dec = total / 4 * 3 + 3;
    // The direction may not be fixed yet, so the larger bound is taken. With 40 bytes pending and
    // 10 new ones, total is 50: enc is 66, dec is 39, and the result is 66.
    return enc > dec ? enc : dec;
}

// Covers both finals, which ask for 67 and 3 bytes.
size_t TEVO_Openssl_Base64FinalBound() { return 8192; }

EngineResult TEVO_Openssl_Base64EncodeUpdate(EngineBase64Obj *obj, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                             size_t outCap, uint32_t *outLen) {
    if (!obj || !in || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64EncodeUpdate", kErrArgument);
        return kErrArgument;
    }
    // Checked before start, so a refused call does not fix the direction of a new object.
    if (outCap < TEVO_Openssl_Base64UpdateBound(obj, inLen)) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64EncodeUpdate", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    start(obj, Base64Direction::Encode);
    size_t total = 0;
    for (uint32_t done = 0; done < inLen;) {
        uint32_t n = inLen - done < kPiece ? inLen - done : kPiece;
        // Stays 0 when the piece does not complete a 48-byte line; the context then keeps the
        // bytes for the next update or the final.
        int w = 0;
        if (EVP_EncodeUpdate(obj->ctx.get(), out + total, &w, in + done, static_cast<int>(n)) != 1) {
            TEVO_ELOG_RV("TEVO_Openssl_Base64EncodeUpdate", kErrConvert);
            return kErrConvert;
        }
        total += static_cast<size_t>(w);
        done += n;
    }
    *outLen = static_cast<uint32_t>(total);
    return kOk;
}

EngineResult TEVO_Openssl_Base64EncodeFinal(EngineBase64Obj *obj, uint8_t *out, size_t outCap, uint32_t *outLen) {
    if (!obj || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64EncodeFinal", kErrArgument);
        return kErrArgument;
    }
    if (outCap < 67) {  // at most 64 characters, a line feed and a zero
        TEVO_ELOG_RV("TEVO_Openssl_Base64EncodeFinal", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    // Without any update before it, this makes the context usable, and the final then yields a
    // length of 0.
    start(obj, Base64Direction::Encode);
    int w = 0;
    EVP_EncodeFinal(obj->ctx.get(), out, &w);
    *outLen = static_cast<uint32_t>(w);
    return kOk;
}

EngineResult TEVO_Openssl_Base64DecodeUpdate(EngineBase64Obj *obj, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                             size_t outCap, uint32_t *outLen) {
    if (!obj || !in || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeUpdate", kErrArgument);
        return kErrArgument;
    }
    if (outCap < TEVO_Openssl_Base64UpdateBound(obj, inLen)) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeUpdate", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    start(obj, Base64Direction::Decode);
    size_t total = 0;
    for (uint32_t done = 0; done < inLen;) {
        uint32_t n = inLen - done < kPiece ? inLen - done : kPiece;
        int w = 0;
        // EVP_DecodeUpdate returns 0 at the end of the text and 1 when more may follow. Both are
        // successes, so only a negative value is an error.
        if (EVP_DecodeUpdate(obj->ctx.get(), out + total, &w, in + done, static_cast<int>(n)) < 0) {
            TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeUpdate", kErrBase64Decode);
            return kErrBase64Decode;
        }
        total += static_cast<size_t>(w);
        done += n;
    }
    *outLen = static_cast<uint32_t>(total);
    return kOk;
}

EngineResult TEVO_Openssl_Base64DecodeFinal(EngineBase64Obj *obj, uint8_t *out, size_t outCap, uint32_t *outLen) {
    if (!obj || !out || !outLen) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeFinal", kErrArgument);
        return kErrArgument;
    }
    if (outCap < 3) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeFinal", kErrBufferTooSmall);
        return kErrBufferTooSmall;
    }
    start(obj, Base64Direction::Decode);
    int w = 0;
    // A text cut short shows up here: "QUI" without its padding is merely held by the update and
    // fails now.
    if (EVP_DecodeFinal(obj->ctx.get(), out, &w) < 0) {
        TEVO_ELOG_RV("TEVO_Openssl_Base64DecodeFinal", kErrBase64Decode);
        return kErrBase64Decode;
    }
    *outLen = static_cast<uint32_t>(w);
    return kOk;
}
