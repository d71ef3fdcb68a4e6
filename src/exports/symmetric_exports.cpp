// Symmetric key objects, key handles and their ciphers on the device, and
// the clear-key ciphers in software.
//
// Lock order: the application handle (shared: the key's container is
// resolved in its device table), then the key object, then the key handle.
//
// Choices made here:
// - SAF_DestroySymmKeyObj frees the object and forgets it as the current
//   one; key handles made from it keep their own copy.
// - A key object or key handle that a newer one replaces is released at
//   once (a replaced key handle's session key is closed on its device), so
//   that callers that never destroy theirs leak nothing.
// - A length query of SAF_GenerateKeyWithEPK hands out no key handle: the
//   session key made to measure the wrapped key is closed at once and
//   *phKeyHandle is set to null, which is never current.  A buffer too small
//   for the wrapped key closes it the same way.
#include <algorithm>

#include "base/log.h"
#include "base/secret.h"
#include "exports/app_handle_arg.h"
#include "frame/frame.h"
#include "services/context/context.h"
#include "services/symmetric/clear_key.h"
#include "services/symmetric/symmetric.h"

using tevo::frame::ObjectGuard;
using tevo::frame::ObjectKind;
using tevo::frame::Output;
using tevo::frame::validData;
using namespace tevo::services;
using tevo::exports::app;

namespace {

// The objects current handles name (null for any other handle).
SafSymmKeyObj *keyObj(SGD_HANDLE h) {
    return static_cast<SafSymmKeyObj *>(tevo::frame::objectOf(ObjectKind::SymmKeyObj, h));
}
SafKeyHandle *keyHandle(SGD_HANDLE h) {
    return static_cast<SafKeyHandle *>(tevo::frame::objectOf(ObjectKind::KeyHandle, h));
}

// Makes `kh` the current key handle and releases the one it replaces.
SGD_HANDLE makeCurrent(SafKeyHandle *kh) {
    void *replaced = nullptr;
    SGD_HANDLE handle = tevo::frame::replaceCurrent(ObjectKind::KeyHandle, kh, &replaced);
    discardKeyHandle(currentApp(), static_cast<SafKeyHandle *>(replaced));
    return handle;
}

// The frame of the cipher exports: the identity check of the key handle
// (under the application handle's lock), then the routine.
template <typename Routine>
SGD_UINT32 withKeyHandle(const char *exportName, const char *routineName, SGD_HANDLE hKeyHandle, Routine routine) {
    const ObjectGuard appGuard = tevo::frame::useObject(ObjectKind::AppHandle);
    TEVO_CHECK_CURRENT(exportName, ObjectKind::KeyHandle, hKeyHandle);
    TEVO_ROUTINE(exportName, routineName, routine(currentApp(), keyHandle(hKeyHandle)));
    return SAR_Ok;
}

// The clear-key exports: the routine writes into scratch room of the
// length it needs (input + 32), delivered from there.
SGD_UINT32 clearKeyCipher(const char *exportName, SGD_UINT32 encrypt, SGD_UINT32 uiAlgID, const SGD_UCHAR *pucIV,
                          SGD_UINT32 uiIVLen, const SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen,
                          const SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                          SGD_UINT32 *puiOutDataLen) {
    static constexpr char kRoutine[] = "S_SAF_Ext_SymmEncDecData";
    TEVO_CHECK_ARGS(exportName, pucKey && ulKeyLen && validData(pucInData, uiInDataLen) && puiOutDataLen);
    if (ulKeyLen != 16 && ulKeyLen != 24) {
        TEVO_LOG_ERR("%s ulKeyLen err, ulKeyLen = %d\n", exportName, static_cast<int>(ulKeyLen));
        return SAR_IndataLenErr;
    }
    const Output out{exportName, "puiOutDataLen", pucOutData, puiOutDataLen};
    uint32_t n = 0;
    if (!pucOutData) {
        TEVO_ROUTINE(exportName, kRoutine,
                     S_SAF_Ext_SymmEncDecData(nullptr, encrypt, uiAlgID, pucIV, uiIVLen, pucKey, ulKeyLen, pucInData,
                                              uiInDataLen, nullptr, &n));
        return TEVO_DELIVER(out, nullptr, n);
    }
    // A caller's length below the need is refused by the routine before any
    // work; otherwise the scratch room is exactly the need.
    const uint32_t needed = uiInDataLen + kClearKeyOutputExtra;  // input at most 0x70000000
    n = std::min(*puiOutDataLen, needed);
    tevo::base::WipedBuffer scratch;
    if (!scratch.allocate(n == needed ? needed : 0)) {
        TEVO_LOG_ERR("%s, malloc error \n", exportName);
        return SAR_MemoryErr;
    }
    TEVO_ROUTINE(exportName, kRoutine,
                 S_SAF_Ext_SymmEncDecData(nullptr, encrypt, uiAlgID, pucIV, uiIVLen, pucKey, ulKeyLen, pucInData,
                                          uiInDataLen, scratch.data(), &n));
    return TEVO_DELIVER(out, scratch.data(), n);
}

}  // namespace

extern "C" {

SAF_API SGD_UINT32 SAF_CreateSymmKeyObj(SGD_HANDLE hAppHandle, SGD_HANDLE *phSymmKeyObj, SGD_UCHAR *pucContainerName,
                                        SGD_UINT32 uiContainerNameLen, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                        SGD_UINT32 uiEncOrDec, SGD_UINT32 uiCryptoAlgID) {
    static constexpr char kName[] = "SAF_CreateSymmKeyObj";
    TEVO_CHECK_ARGS(kName, hAppHandle && phSymmKeyObj && pucContainerName && uiContainerNameLen && uiEncOrDec <= 1);
    TEVO_CHECK_CURRENT(kName, ObjectKind::AppHandle, hAppHandle);
    SafSymmKeyObj *o = nullptr;
    TEVO_ROUTINE(kName, "S_SAF_CreateSymmKeyObj",
                 S_SAF_CreateSymmKeyObj(app(hAppHandle), pucContainerName, uiContainerNameLen, pucIV, uiIVLen,
                                        uiEncOrDec, uiCryptoAlgID, &o));
    void *replaced = nullptr;
    *phSymmKeyObj = tevo::frame::replaceCurrent(ObjectKind::SymmKeyObj, o, &replaced);
    S_SAF_DestroySymmKeyObj(static_cast<SafSymmKeyObj *>(replaced));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_GenerateKeyWithEPK(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucPublicKey, SGD_UINT32 uiPublicKeyLen,
                                          SGD_UCHAR *pucSymmKey, SGD_UINT32 *puiSymmKeyLen,
                                          SGD_HANDLE *phKeyHandle) {
    static constexpr char kName[] = "SAF_GenerateKeyWithEPK";
    TEVO_CHECK_ARGS(kName, hSymmKeyObj && validData(pucPublicKey, uiPublicKeyLen) && puiSymmKeyLen && phKeyHandle);
    const ObjectGuard appGuard = tevo::frame::useObject(ObjectKind::AppHandle);
    TEVO_CHECK_CURRENT(kName, ObjectKind::SymmKeyObj, hSymmKeyObj);
    WrappedSessionKey wrapped;
    SafKeyHandle *kh = nullptr;
    TEVO_ROUTINE(kName, "S_SAF_GenerateKeyWithEPK",
                 S_SAF_GenerateKeyWithEPK(currentApp(), *keyObj(hSymmKeyObj), pucPublicKey, uiPublicKeyLen, &wrapped,
                                          &kh));
    const Output out{kName, "puiSymmKeyLen", pucSymmKey, puiSymmKeyLen};
    if (!pucSymmKey) {
        discardKeyHandle(currentApp(), kh);
        *phKeyHandle = nullptr;
        return TEVO_DELIVER(out, nullptr, wrapped.announcedLen);
    }
    if (const uint32_t rv = TEVO_DELIVER(out, wrapped.bytes.data(), wrapped.bytes.size())) {
        discardKeyHandle(currentApp(), kh);
        // The length reported holds the wrapped key of the next call too.
        *puiSymmKeyLen = std::max(*puiSymmKeyLen, wrapped.announcedLen);
        return rv;
    }
    *phKeyHandle = makeCurrent(kh);
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_ImportEncedKey(SGD_HANDLE hSymmKeyObj, SGD_UCHAR *pucSymmKey, SGD_UINT32 uiSymmKeyLen,
                                      SGD_HANDLE *phKeyHandle) {
    static constexpr char kName[] = "SAF_ImportEncedKey";
    TEVO_CHECK_ARGS(kName, hSymmKeyObj && validData(pucSymmKey, uiSymmKeyLen) && phKeyHandle);
    const ObjectGuard appGuard = tevo::frame::useObject(ObjectKind::AppHandle);
    TEVO_CHECK_CURRENT(kName, ObjectKind::SymmKeyObj, hSymmKeyObj);
    SafKeyHandle *kh = nullptr;
    TEVO_ROUTINE(kName, "S_SAF_ImportEncedKey",
                 S_SAF_ImportEncedKey(currentApp(), *keyObj(hSymmKeyObj), pucSymmKey, uiSymmKeyLen, &kh));
    *phKeyHandle = makeCurrent(kh);
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_DestroySymmKeyObj(SGD_HANDLE hSymmKeyObj) {
    static constexpr char kName[] = "SAF_DestroySymmKeyObj";
    TEVO_CHECK_DESTROY(kName, ObjectKind::SymmKeyObj, hSymmKeyObj);
    SafSymmKeyObj *o = keyObj(hSymmKeyObj);
    tevo::frame::forget(ObjectKind::SymmKeyObj, hSymmKeyObj);
    TEVO_ROUTINE(kName, "S_SAF_DestroySymmKeyObj", S_SAF_DestroySymmKeyObj(o));
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_DestroyKeyHandle(SGD_HANDLE hKeyHandle) {
    static constexpr char kName[] = "SAF_DestroyKeyHandle";
    const ObjectGuard appGuard = tevo::frame::useObject(ObjectKind::AppHandle);
    TEVO_CHECK_DESTROY(kName, ObjectKind::KeyHandle, hKeyHandle);
    // A container that no longer resolves keeps the key handle current.
    TEVO_ROUTINE(kName, "S_SAF_DestroyKeyHandle", S_SAF_DestroyKeyHandle(currentApp(), keyHandle(hKeyHandle)));
    tevo::frame::forget(ObjectKind::KeyHandle, hKeyHandle);
    return SAR_Ok;
}

SAF_API SGD_UINT32 SAF_SymmEncrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmEncrypt";
    TEVO_CHECK_ARGS(kName, hKeyHandle && validData(pucInData, uiInDataLen) && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmEncrypt", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmEncrypt(h, kh, pucInData, uiInDataLen, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_SymmEncryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmEncryptUpdate";
    TEVO_CHECK_ARGS(kName, hKeyHandle && validData(pucInData, uiInDataLen) && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmEncryptUpdate", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmEncryptUpdate(h, kh, pucInData, uiInDataLen, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_SymmEncryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmEncryptFinal";
    TEVO_CHECK_ARGS(kName, hKeyHandle && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmEncryptFinal", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmEncryptFinal(h, kh, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_SymmDecrypt(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                   SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmDecrypt";
    TEVO_CHECK_ARGS(kName, hKeyHandle && validData(pucInData, uiInDataLen) && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmDecrypt", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmDecrypt(h, kh, pucInData, uiInDataLen, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_SymmDecryptUpdate(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucInData, SGD_UINT32 uiInDataLen,
                                         SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmDecryptUpdate";
    TEVO_CHECK_ARGS(kName, hKeyHandle && validData(pucInData, uiInDataLen) && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmDecryptUpdate", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmDecryptUpdate(h, kh, pucInData, uiInDataLen, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_SymmDecryptFinal(SGD_HANDLE hKeyHandle, SGD_UCHAR *pucOutData, SGD_UINT32 *puiOutDataLen) {
    static constexpr char kName[] = "SAF_SymmDecryptFinal";
    TEVO_CHECK_ARGS(kName, hKeyHandle && puiOutDataLen);
    return withKeyHandle(kName, "S_SAF_SymmDecryptFinal", hKeyHandle, [&](const SafAppHandle *h, SafKeyHandle *kh) {
        return S_SAF_SymmDecryptFinal(h, kh, pucOutData, puiOutDataLen);
    });
}

SAF_API SGD_UINT32 SAF_Ext_SymmEncryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen) {
    return clearKeyCipher("SAF_Ext_SymmEncryptData", 1, uiAlgID, pucIV, uiIVLen, pucKey, ulKeyLen, pucInData,
                          uiInDataLen, pucOutData, puiOutDataLen);
}

SAF_API SGD_UINT32 SAF_Ext_SymmDecryptData(SGD_UINT32 uiAlgID, SGD_UCHAR *pucIV, SGD_UINT32 uiIVLen,
                                           SGD_UCHAR *pucKey, SGD_UINT32 ulKeyLen, SGD_UCHAR *pucInData,
                                           SGD_UINT32 uiInDataLen, SGD_UCHAR *pucOutData,
                                           SGD_UINT32 *puiOutDataLen) {
    return clearKeyCipher("SAF_Ext_SymmDecryptData", 0, uiAlgID, pucIV, uiIVLen, pucKey, ulKeyLen, pucInData,
                          uiInDataLen, pucOutData, puiOutDataLen);
}

}  // extern "C"
