// SAF_Base64_ exports.
#include <vector>

#include "frame/frame.h"
#include "services/base64/base64_service.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

// The object a current handle names (null for any other handle).
SafBase64Obj *obj(SGD_HANDLE h) { return static_cast<SafBase64Obj *>(tevo::frame::objectOf(ObjectKind::Base64Obj, h)); }

// A streaming step of the current object `h`: `routine` computes it on a
// copy of the object's coding state, the caller gets its bytes, and only
// then does the object advance, so that a length query or a buffer too
// small loses no data.
template <typename Routine>
uint32_t streamStep(const char *exportName, const char *routineName, SGD_HANDLE h, SGD_UCHAR *out,
                    SGD_UINT32 *outLen, Routine routine) {
    // The step's output and next coding state collect in st, outside the object, so a step that
    // stops early has nothing to roll back in the object.
    Base64Stage st;
    // A routine that fails leaves the function here, before delivery and commit, so the object
    // keeps the coding state it had before the call.
    TEVO_ROUTINE(exportName, routineName, routine(obj(h), st));
    // The delivery code is kept in rv instead of being returned at once, because the commit below
    // depends on it.
    uint32_t rv = TEVO_DELIVER((Output{exportName, "puiOutDataLen", out, outLen}), st.out.data(), st.out.size());
    // A length query also ends with SAR_Ok, so the test of out is what keeps it from advancing the
    // object. A caller that passes a null buffer first and then the same input with a real one has
    // that input counted once, not twice.
    if (rv == SAR_Ok && out) commitBase64Stage(obj(h), st);
    return rv;
}

}  // namespace

extern "C" {

// One-shot encoding. It takes no handle and hands no object to the routine, so the input must be
// complete in this one call.
SAF_API SGD_UINT32 SAF_Base64_Encode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen, SGD_UCHAR *pucOutData,
                                     SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_Encode";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    // The result is built in full before the caller's buffer is considered, because its size comes
    // from the finished vector. A length query therefore costs a whole encoding.
    std::vector<uint8_t> out;
    TEVO_ROUTINE(kName, "S_SAF_Base64_Encode", S_SAF_Base64_Encode(pucInData, puiInDataLen, out));
    // The trailing true sets a flag of Output that the streaming steps leave at its default, so
    // one-shot results and streamed pieces are not delivered in quite the same way.
    return TEVO_DELIVER((Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen, true}), out.data(), out.size());
}

SAF_API SGD_UINT32 SAF_Base64_Decode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen, SGD_UCHAR *pucOutData,
                                     SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_Decode";
    // The input pointer and its length are judged together. The output pointer is left out of the
    // check because a null one asks for the length.
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    std::vector<uint8_t> out;
    // Decoding happens before the buffer is looked at, so input the routine refuses is reported on
    // a length query as well.
    TEVO_ROUTINE(kName, "S_SAF_Base64_Decode", S_SAF_Base64_Decode(pucInData, puiInDataLen, out));
    return TEVO_DELIVER((Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen, true}), out.data(), out.size());
}

SAF_API SGD_UINT32 SAF_Base64_CreateBase64Obj(SGD_HANDLE *phBase64Obj) {
    static constexpr char kName[] = "SAF_Base64_CreateBase64Obj";
    TEVO_CHECK_ARGS(kName, phBase64Obj);
    SafBase64Obj *o = nullptr;
    // The new object is made before the old one is touched. If this fails, the function leaves
    // with the earlier object still current and usable.
    TEVO_ROUTINE(kName, "S_SAF_Base64_CreateBase64Obj", S_SAF_Base64_CreateBase64Obj(&o));
    // The library keeps one Base64 object: the previous one is released
    // when a newer one replaces it, so that a program that never destroys
    // its objects does not leak them.
    void *replaced = nullptr;
    *phBase64Obj = tevo::frame::replaceCurrent(ObjectKind::Base64Obj, o, &replaced);
    // Freed after the swap, when the current handle already names the new object. A handle from an
    // earlier create call is stale from here on. The result is not looked at, since the new handle
    // has already been given out.
    S_SAF_Base64_DestroyBase64Obj(static_cast<SafBase64Obj *>(replaced));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Base64_DestroyBase64Obj(SGD_HANDLE hBase64Obj) {
    static constexpr char kName[] = "SAF_Base64_DestroyBase64Obj";
    TEVO_CHECK_DESTROY(kName, ObjectKind::Base64Obj, hBase64Obj);
    // The pointer must be fetched before the handle is forgotten: obj gives null for a handle that
    // is not current, and the object could then no longer be reached to free it.
    SafBase64Obj *o = obj(hBase64Obj);
    // Forgetting comes before freeing, so the handle does not name a freed object, even if the
    // destroy routine reports an error.
    tevo::frame::forget(ObjectKind::Base64Obj, hBase64Obj);
    TEVO_ROUTINE(kName, "S_SAF_Base64_DestroyBase64Obj", S_SAF_Base64_DestroyBase64Obj(o));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Base64_EncodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_EncodeUpdate";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    // streamStep does not test what obj returns, so the handle has to be confirmed as current
    // before it is called.
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    // The lambda adds the input to the two arguments streamStep supplies. It captures by
    // reference, which holds because streamStep runs it before returning and does not keep it.
    return streamStep(kName, "S_SAF_Base64_EncodeUpdate", hBase64Obj, pucOutData, puiOutDataLen,
                      [&](const SafBase64Obj *o, Base64Stage &st) {
                          return S_SAF_Base64_EncodeUpdate(o, pucInData, puiInDataLen, st);
                      });
}

SAF_API SGD_UINT32 SAF_Base64_EncodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_EncodeFinal";
    TEVO_CHECK_ARGS(kName, puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    // With no input to add, the routine itself fits the shape streamStep calls, an object and a
    // stage. The final step follows the same commit rule, so asking for its length first leaves
    // the object ready for the real call.
    return streamStep(kName, "S_SAF_Base64_EncodeFinal", hBase64Obj, pucOutData, puiOutDataLen,
                      S_SAF_Base64_EncodeFinal);
}

SAF_API SGD_UINT32 SAF_Base64_DecodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_DecodeUpdate";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    // The object reaches the routine as const, so the decoder has to put its changed state in st.
    // Writing to the object directly would break the retry after a buffer that is too small.
    return streamStep(kName, "S_SAF_Base64_DecodeUpdate", hBase64Obj, pucOutData, puiOutDataLen,
                      [&](const SafBase64Obj *o, Base64Stage &st) {
                          return S_SAF_Base64_DecodeUpdate(o, pucInData, puiInDataLen, st);
                      });
}

SAF_API SGD_UINT32 SAF_Base64_DecodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_DecodeFinal";
    TEVO_CHECK_ARGS(kName, puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    // Finishing with a null buffer reports the length without committing, so the caller still has
    // to call again with a buffer to complete the decoding.
    return streamStep(kName, "S_SAF_Base64_DecodeFinal", hBase64Obj, pucOutData, puiOutDataLen,
                      S_SAF_Base64_DecodeFinal);
}

}  // extern "C"
