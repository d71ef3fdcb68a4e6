/*
 * Encodes and decodes Base64, in one call or as a stream, and turns engine results into library
 * codes. The one-call functions size the output to the engine's bound and then trim it to the
 * length produced. A streaming step leaves the caller's object as it was: it runs on a copy kept
 * in a Base64Stage beside its output, and commitBase64Stage moves that copy into the object. Each
 * step must be committed before the next one is staged, or the next starts again from the old
 * state.
 */
#include "services/base64/base64_service.h"

#include <algorithm>
#include <new>

#include "base/log.h"
#include "saf.h"

namespace tevo::services {

namespace {

// Engine results as library codes: data that is not Base64 is the
// "cannot be decoded" failure; anything else is a general failure.
uint32_t fromEngine(EngineResult rv) {
    // Meant for failures only: a success passed in would come out as SAR_UnknownErr, so callers
    // test for engine::kOk first.
    if (rv == engine::kErrBase64Decode) return SAR_CertEncodeErr;
    if (rv == engine::kErrMemory) return SAR_MemoryErr;
    return SAR_UnknownErr;
}

// Turns a failed allocation into false, so that callers can answer with a result code instead of
// letting the exception out.
bool resize(std::vector<uint8_t> &b, size_t n) {
    try {
        b.resize(n);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

using StepFn = EngineResult (*)(EngineBase64Obj *, const uint8_t *, uint32_t, uint8_t *, size_t, uint32_t *);
using FinalFn = EngineResult (*)(EngineBase64Obj *, uint8_t *, size_t, uint32_t *);

// Runs one streaming step (update when `step` is set, else final) on a
// copy of the object's state.
uint32_t stage(const char *routine, const char *engineName, Base64Direction dir, const SafBase64Obj *obj,
               const uint8_t *in, uint32_t inLen, StepFn step, FinalFn final, Base64Stage &st) {
    Base64Direction used = TEVO_Openssl_Base64Direction(obj->engine.get());
    // An object with no direction yet takes either one. The check reads the object, not the staged
    // copy, so a step that was never committed does not fix the direction.
    if (used != Base64Direction::None && used != dir) {
        TEVO_LOG_ERR("%s, hBase64Obj is already used for %s\n", routine,
                     used == Base64Direction::Encode ? "encoding" : "decoding");
        return SAR_IndataErr;
    }
    EngineResult rv = TEVO_Openssl_Base64CopyObj(obj->engine.get(), &st.next);
    size_t cap = step ? TEVO_Openssl_Base64UpdateBound(obj->engine.get(), inLen) : TEVO_Openssl_Base64FinalBound();
    // From here rv carries the first failure past the remaining steps, so one log entry and one
    // clean-up serve the copy, the allocation and the engine step. A failed allocation is
    // therefore logged under the engine function's name.
    if (rv == engine::kOk && !resize(st.out, cap)) rv = engine::kErrMemory;
    uint32_t n = 0;
    if (rv == engine::kOk)
        rv = step ? step(st.next.get(), in, inLen, st.out.data(), st.out.size(), &n)
                  : final(st.next.get(), st.out.data(), st.out.size(), &n);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("%s, %s rv = %d\n", routine, engineName, rv);
        // With next empty, commitBase64Stage does nothing, so a failed step cannot reach the
        // object.
        st.next.reset();
        return fromEngine(rv);
    }
    st.out.resize(n);
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Base64_Encode(const uint8_t *in, uint32_t inLen, std::vector<uint8_t> &out) {
    if (!resize(out, TEVO_Openssl_Base64EncodeBound(inLen))) return SAR_MemoryErr;
    uint32_t n = 0;
    EngineResult rv = TEVO_Openssl_Base64Encode(in, inLen, out.data(), out.size(), &n);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Base64_Encode, TEVO_Openssl_Base64Encode rv = %d\n", rv);
        return fromEngine(rv);
    }
    out.resize(n);
    return SAR_Ok;
}

uint32_t S_SAF_Base64_Decode(const uint8_t *in, uint32_t inLen, std::vector<uint8_t> &out) {
    if (!resize(out, TEVO_Openssl_Base64DecodeBound(inLen))) return SAR_MemoryErr;
    uint32_t n = 0;
    EngineResult rv = TEVO_Openssl_Base64Decode(in, inLen, out.data(), out.size(), &n);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Base64_Decode, TEVO_Openssl_Base64Decode rv = %d\n", rv);
        return fromEngine(rv);
    }
    // The block decoder counts padding as data: drop one byte per "=" that
    // ends the text.  Blanks and line ends after it are not part of the text
    // (counting "=" among the last four raw characters would keep the
    // padding's zero bytes of "QQ==\n").
    uint32_t pads = TEVO_Openssl_Base64PadCount(in, inLen);
    // "QQ==" decodes to 3 bytes and has 2 pads, which leaves the single byte "A". The comparison
    // keeps the unsigned subtraction from wrapping if there are more pads than bytes.
    out.resize(n >= pads ? n - pads : 0);
    return SAR_Ok;
}

// On success the caller owns the object and gives it back through S_SAF_Base64_DestroyBase64Obj;
// on failure *obj is not written.
uint32_t S_SAF_Base64_CreateBase64Obj(SafBase64Obj **obj) {
    SafBase64Obj *o = new (std::nothrow) SafBase64Obj;
    if (!o) return SAR_MemoryErr;
    EngineResult rv = TEVO_Openssl_Base64CreateObj(&o->engine);
    if (rv != engine::kOk) {
        TEVO_LOG_ERR("S_SAF_Base64_CreateBase64Obj, TEVO_Openssl_Base64CreateObj rv = %d\n", rv);
        delete o;
        return fromEngine(rv);
    }
    *obj = o;
    return SAR_Ok;
}

// A null object is accepted, as deleting null has no effect.
uint32_t S_SAF_Base64_DestroyBase64Obj(SafBase64Obj *obj) {
    delete obj;
    return SAR_Ok;
}

uint32_t S_SAF_Base64_EncodeUpdate(const SafBase64Obj *obj, const uint8_t *in, uint32_t inLen, Base64Stage &st) {
    return stage("S_SAF_Base64_EncodeUpdate", "TEVO_Openssl_Base64EncodeUpdate", Base64Direction::Encode, obj, in,
                 inLen, TEVO_Openssl_Base64EncodeUpdate, nullptr, st);
}

// Passing no step function is what makes stage use the final function and its fixed output bound.
uint32_t S_SAF_Base64_EncodeFinal(const SafBase64Obj *obj, Base64Stage &st) {
    return stage("S_SAF_Base64_EncodeFinal", "TEVO_Openssl_Base64EncodeFinal", Base64Direction::Encode, obj, nullptr,
                 0, nullptr, TEVO_Openssl_Base64EncodeFinal, st);
}

uint32_t S_SAF_Base64_DecodeUpdate(const SafBase64Obj *obj, const uint8_t *in, uint32_t inLen, Base64Stage &st) {
    return stage("S_SAF_Base64_DecodeUpdate", "TEVO_Openssl_Base64DecodeUpdate", Base64Direction::Decode, obj, in,
                 inLen, TEVO_Openssl_Base64DecodeUpdate, nullptr, st);
}

uint32_t S_SAF_Base64_DecodeFinal(const SafBase64Obj *obj, Base64Stage &st) {
    return stage("S_SAF_Base64_DecodeFinal", "TEVO_Openssl_Base64DecodeFinal", Base64Direction::Decode, obj, nullptr,
                 0, nullptr, TEVO_Openssl_Base64DecodeFinal, st);
}

// The move empties st.next, so a second commit of the same stage changes nothing. The output in
// st.out is left in place for the caller.
void commitBase64Stage(SafBase64Obj *obj, Base64Stage &st) {
    if (st.next) obj->engine = std::move(st.next);
}

}  // namespace tevo::services
