// Base64 (RFC 4648 alphabet, "=" padding) over OpenSSL's EVP encoder and
// decoder: one-shot block coding and a streaming object.
//
// Output capacity contract: every operation takes the capacity of its output
// buffer and fails with -500 (nothing written) when it is too small; the
// *Bound functions give a capacity that always suffices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/engine_result.h"

// One-shot encoding: one line, no line breaks.  Writes a terminating zero
// after the text (counted by the bound, not by *outLen).
EngineResult TEVO_Openssl_Base64Encode(const uint8_t *in, uint32_t inLen, uint8_t *out, size_t outCap,
                                       uint32_t *outLen);
// One-shot decoding with OpenSSL's block decoder.  *outLen is the block
// decoder's raw output (three bytes per four characters, padding included);
// the caller trims the padding (TEVO_Openssl_Base64PadCount).  -26 when the
// text is not Base64, also when "=" stands anywhere but at its end.
EngineResult TEVO_Openssl_Base64Decode(const uint8_t *in, uint32_t inLen, uint8_t *out, size_t outCap,
                                       uint32_t *outLen);
size_t TEVO_Openssl_Base64EncodeBound(size_t inLen);

// The part of a text the block decoder decodes: leading blanks and line ends
// and trailing ones (and a PEM boundary's "-") left out.
struct Base64Span {
    size_t begin;
    size_t end;
};
Base64Span TEVO_Openssl_Base64Significant(const uint8_t *in, size_t inLen);
// The number of "=" padding characters (0 to 2) that end the decoded part
// of a text.
uint32_t TEVO_Openssl_Base64PadCount(const uint8_t *in, size_t inLen);
size_t TEVO_Openssl_Base64DecodeBound(size_t inLen);

// Streaming object: a "started" flag and OpenSSL's coding context.  The
// first update starts the context for the direction it codes; an object
// serves one direction.
struct EngineBase64Obj;
struct EngineBase64ObjDeleter {
    void operator()(EngineBase64Obj *obj) const;
};
using EngineBase64ObjPtr = std::unique_ptr<EngineBase64Obj, EngineBase64ObjDeleter>;

enum class Base64Direction { None, Encode, Decode };

EngineResult TEVO_Openssl_Base64CreateObj(EngineBase64ObjPtr *obj);
// An independent copy carrying the same coding state.
EngineResult TEVO_Openssl_Base64CopyObj(const EngineBase64Obj *src, EngineBase64ObjPtr *copy);
Base64Direction TEVO_Openssl_Base64Direction(const EngineBase64Obj *obj);

// Encoding: lines of 64 characters each ended by a line feed.
EngineResult TEVO_Openssl_Base64EncodeUpdate(EngineBase64Obj *obj, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                             size_t outCap, uint32_t *outLen);
EngineResult TEVO_Openssl_Base64EncodeFinal(EngineBase64Obj *obj, uint8_t *out, size_t outCap, uint32_t *outLen);
// Decoding: -26 on a decoding error.
EngineResult TEVO_Openssl_Base64DecodeUpdate(EngineBase64Obj *obj, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                             size_t outCap, uint32_t *outLen);
EngineResult TEVO_Openssl_Base64DecodeFinal(EngineBase64Obj *obj, uint8_t *out, size_t outCap, uint32_t *outLen);
// Capacities that suffice for the next update of `inLen` bytes, or the final.
size_t TEVO_Openssl_Base64UpdateBound(const EngineBase64Obj *obj, size_t inLen);
size_t TEVO_Openssl_Base64FinalBound();
