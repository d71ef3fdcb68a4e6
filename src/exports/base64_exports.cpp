// SAF_Base64_ exports.
#include "frame/frame.h"
#include "services/base64/base64_service.h"

using tevo::frame::Bytes;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

// The object a current handle names (null for any other handle).
SafBase64Obj *obj(SGD_HANDLE h) { return static_cast<SafBase64Obj *>(tevo::frame::objectOf(ObjectKind::Base64Obj, h)); }

// Hands a streaming step to the caller and, once the bytes are delivered,
// advances the object.
uint32_t deliverStage(const Output &out, SGD_HANDLE h, Base64Stage &st) {
    uint32_t rv = TEVO_DELIVER(out, st.out.data(), st.out.size());
    if (rv == SAR_Ok && out.buf) commitBase64Stage(obj(h), st);
    return rv;
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Base64_Encode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen, SGD_UCHAR *pucOutData,
                                     SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_Encode";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    Bytes out;
    TEVO_ROUTINE(kName, "S_SAF_Base64_Encode", S_SAF_Base64_Encode(pucInData, puiInDataLen, out));
    return TEVO_DELIVER((Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen, true}), out.data(), out.size());
}

SAF_API SGD_UINT32 SAF_Base64_Decode(SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen, SGD_UCHAR *pucOutData,
                                     SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_Decode";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    Bytes out;
    TEVO_ROUTINE(kName, "S_SAF_Base64_Decode", S_SAF_Base64_Decode(pucInData, puiInDataLen, out));
    return TEVO_DELIVER((Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen, true}), out.data(), out.size());
}

SAF_API SGD_UINT32 SAF_Base64_CreateBase64Obj(SGD_HANDLE *phBase64Obj) {
    static constexpr char kName[] = "SAF_Base64_CreateBase64Obj";
    TEVO_CHECK_ARGS(kName, phBase64Obj);
    SafBase64Obj *o = nullptr;
    TEVO_ROUTINE(kName, "S_SAF_Base64_CreateBase64Obj", S_SAF_Base64_CreateBase64Obj(&o));
    // The library keeps one Base64 object: the previous one is released
    // when a newer one replaces it, so that a program that never destroys
    // its objects does not leak them.
    void *replaced = nullptr;
    *phBase64Obj = tevo::frame::replaceCurrent(ObjectKind::Base64Obj, o, &replaced);
    S_SAF_Base64_DestroyBase64Obj(static_cast<SafBase64Obj *>(replaced));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Base64_DestroyBase64Obj(SGD_HANDLE hBase64Obj) {
    static constexpr char kName[] = "SAF_Base64_DestroyBase64Obj";
    TEVO_CHECK_DESTROY(kName, ObjectKind::Base64Obj, hBase64Obj);
    SafBase64Obj *o = obj(hBase64Obj);
    tevo::frame::forget(ObjectKind::Base64Obj, hBase64Obj);
    TEVO_ROUTINE(kName, "S_SAF_Base64_DestroyBase64Obj", S_SAF_Base64_DestroyBase64Obj(o));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_Base64_EncodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_EncodeUpdate";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    Base64Stage st;
    TEVO_ROUTINE(kName, "S_SAF_Base64_EncodeUpdate", S_SAF_Base64_EncodeUpdate(obj(hBase64Obj), pucInData, puiInDataLen, st));
    return deliverStage(Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}, hBase64Obj, st);
}

SAF_API SGD_UINT32 SAF_Base64_EncodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_EncodeFinal";
    TEVO_CHECK_ARGS(kName, puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    Base64Stage st;
    TEVO_ROUTINE(kName, "S_SAF_Base64_EncodeFinal", S_SAF_Base64_EncodeFinal(obj(hBase64Obj), st));
    return deliverStage(Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}, hBase64Obj, st);
}

SAF_API SGD_UINT32 SAF_Base64_DecodeUpdate(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucInData, SGD_UINT32 puiInDataLen,
                                           SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_DecodeUpdate";
    TEVO_CHECK_ARGS(kName, validData(pucInData, puiInDataLen) && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    Base64Stage st;
    TEVO_ROUTINE(kName, "S_SAF_Base64_DecodeUpdate", S_SAF_Base64_DecodeUpdate(obj(hBase64Obj), pucInData, puiInDataLen, st));
    return deliverStage(Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}, hBase64Obj, st);
}

SAF_API SGD_UINT32 SAF_Base64_DecodeFinal(SGD_HANDLE hBase64Obj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Base64_DecodeFinal";
    TEVO_CHECK_ARGS(kName, puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::Base64Obj, hBase64Obj);
    Base64Stage st;
    TEVO_ROUTINE(kName, "S_SAF_Base64_DecodeFinal", S_SAF_Base64_DecodeFinal(obj(hBase64Obj), st));
    return deliverStage(Output{kName, "puiOutDataLen", pucOutData, puiOutDataLen}, hBase64Obj, st);
}

}  // extern "C"
