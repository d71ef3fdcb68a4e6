// SAF_Hash, the hash-object family and SAF_GenRandom.
#include "frame/frame.h"
#include "services/hash/hash.h"

using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;

namespace {

// Selects the stricter ID and key rules in SAF_Hash and SAF_CreateHashObj.
constexpr uint32_t kSgdSm3 = 1;
constexpr uint32_t kMaxIdLen = 16;

// The object a current handle names (null for any other handle).
SafHashObj *obj(SGD_HANDLE h) { return static_cast<SafHashObj *>(tevo::frame::objectOf(ObjectKind::HashObj, h)); }

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_Hash(SGD_UINT32 uiAlgoType, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                            SGD_UCHAR *pucPublicKey, SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pubID,
                            SGD_UINT32 ulIDLen, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_Hash";
    // For SM3 just the upper limit on the ID is applied, so an ID of 16 bytes or of none passes
    // and one of 17 is refused. SAF_CreateHashObj is stricter and demands a key and an ID.
    TEVO_CHECK_ARGS(kName, validData(pucInData, uiInDataLen) && pucOutData && puiOutDataLen &&
                               !(uiAlgoType == kSgdSm3 && ulIDLen > kMaxIdLen));
    // The digest length doubles as the test for a known algorithm: 0 means there is none to
    // compute.
    const uint32_t needed = safDigestLength(uiAlgoType);
    if (!needed) return SAR_NotSupportYetErr;
    // A buffer that cannot take the digest is refused before the data is hashed.
    const Output out{kName, "puiOutDataLen", pucOutData, puiOutDataLen};
    TEVO_RESERVE(out, needed);
    // Scratch for the largest digest, so the caller's buffer is written by the delivery step
    // alone.
    uint8_t digest[kSafMaxDigestLen];
    uint32_t n = 0;
    TEVO_ROUTINE(kName, "S_SAF_Hash",
                 S_SAF_Hash(uiAlgoType, pucInData, uiInDataLen, pucPublicKey, ulPublicKeyLen, pubID, ulIDLen, digest,
                            &n));
    return TEVO_DELIVER(out, digest, n);
}

SAF_API SGD_UINT32 SAF_CreateHashObj(SGD_HANDLE *phHashObj, SGD_UINT32 uiAlgoType, SGD_UCHAR *pucPublicKey,
                                     SGD_UINT32 ulPublicKeyLen, SGD_UCHAR *pucID, SGD_UINT32 ulIDLen) {
    static constexpr char kName[] = "SAF_CreateHashObj";
    // Reads as "if SM3, then key and ID are required, the ID with 1 to 16 bytes". Any other
    // algorithm needs just phHashObj.
    TEVO_CHECK_ARGS(kName, phHashObj && (uiAlgoType != kSgdSm3 || (pucPublicKey && ulPublicKeyLen && pucID &&
                                                                   ulIDLen && ulIDLen <= kMaxIdLen)));
    // The new object is installed only after the routine succeeds, so a failed creation leaves the
    // former object current and *phHashObj unwritten.
    SafHashObj *o = nullptr;
    TEVO_ROUTINE(kName, "S_SAF_CreateHashObj",
                 S_SAF_CreateHashObj(&o, uiAlgoType, pucPublicKey, ulPublicKeyLen, pucID, ulIDLen));
    // The library keeps one hash object: the one a newer object replaces is
    // released here, so that callers that never destroy theirs leak nothing.
    void *replaced = nullptr;
    *phHashObj = tevo::frame::replaceCurrent(ObjectKind::HashObj, o, &replaced);
    // replaced may be null when there was no earlier object. The result is ignored, because the
    // new handle has already been given to the caller. The old handle is no longer current, so
    // later calls with it fail their check.
    S_SAF_DestroyHashObj(static_cast<SafHashObj *>(replaced));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_DestroyHashObj(SGD_HANDLE hHashObj) {
    static constexpr char kName[] = "SAF_DestroyHashObj";
    TEVO_CHECK_DESTROY(kName, ObjectKind::HashObj, hHashObj);
    // Has to come before forget(): once the handle is no longer current, obj() returns null and
    // the object could not be released.
    SafHashObj *o = obj(hHashObj);
    // Forgotten before it is destroyed, so a later call cannot reach a released object through the
    // handle, even if the destroy routine reports a failure.
    tevo::frame::forget(ObjectKind::HashObj, hHashObj);
    TEVO_ROUTINE(kName, "S_SAF_DestroyHashObj", S_SAF_DestroyHashObj(o));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_HashUpdate(SGD_HANDLE hHashObj, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen) {
    static constexpr char kName[] = "SAF_HashUpdate";
    // A null handle is an argument error here; a non-null one that is not current gets the code of
    // the next check.
    TEVO_CHECK_ARGS(kName, hHashObj && validData(pucInData, uiInDataLen));
    TEVO_CHECK_CURRENT(kName, ObjectKind::HashObj, hHashObj);
    TEVO_ROUTINE(kName, "S_SAF_HashUpdate", S_SAF_HashUpdate(obj(hHashObj), pucInData, uiInDataLen));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_HashFinal(SGD_HANDLE hHashObj, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_HashFinal";
    TEVO_CHECK_ARGS(kName, hHashObj && pucOutData && puiOutDataLen);
    TEVO_CHECK_CURRENT(kName, ObjectKind::HashObj, hHashObj);
    // A buffer that cannot take the digest leaves the object unfinished.
    const Output out{kName, "puiOutDataLen", pucOutData, puiOutDataLen};
    // No algorithm is passed to this call, so the size comes from the object itself. The check
    // above is what keeps obj() from returning null here.
    TEVO_RESERVE(out, obj(hHashObj)->digestLen);
    uint8_t digest[kSafMaxDigestLen];
    uint32_t n = 0;
    TEVO_ROUTINE(kName, "S_SAF_HashFinal", S_SAF_HashFinal(obj(hHashObj), digest, &n));
    return TEVO_DELIVER(out, digest, n);
}

SAF_API SGD_UINT32 SAF_GenRandom(SGD_UINT32 uiRandLen, SGD_UCHAR *pucRand) {
    static constexpr char kName[] = "SAF_GenRandom";
    TEVO_CHECK_ARGS(kName, validData(pucRand, uiRandLen));
    TEVO_HOLD_OBJECT(ObjectKind::AppHandle);  // draws from the current handle's first device
    // The bytes go straight into the caller's buffer without scratch, since the caller fixes the
    // exact length and nothing has to be reported back.
    TEVO_ROUTINE(kName, "S_SAF_GenRandom", S_SAF_GenRandom(uiRandLen, pucRand));
    return SAR_Ok;
}

}  // extern "C"
