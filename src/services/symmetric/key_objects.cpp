// S_SAF_CreateSymmKeyObj and S_SAF_DestroySymmKeyObj.
#include <cstring>
#include <memory>
#include <new>

#include "base/log.h"
#include "saf.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services {

namespace {

// SM1, SSF33 and SM4 in ECB, CBC, CFB, OFB and MAC, and 0x801, 0x802,
// 0x2001, 0x2002.
bool supportedKeyAlg(uint32_t algId) {
    // Values are matched whole, so an identifier with any extra bit set is refused.
    switch (algId) {
    case 0x101: case 0x102: case 0x104: case 0x108: case 0x110:
    case 0x201: case 0x202: case 0x204: case 0x208: case 0x210:
    case 0x401: case 0x402: case 0x404: case 0x408: case 0x410:
    case 0x801: case 0x802: case 0x2001: case 0x2002:
        return true;
    default:
        return false;
    }
}

// The low four bits tell the mode: 0x401 and 0x2001 give 1 and need no IV. 0x402 gives 2 and 0x110
// gives 0, so CBC and MAC both need one.
bool isEcb(uint32_t algId) { return (algId & 0xF) == 1; }

}  // namespace

uint32_t S_SAF_CreateSymmKeyObj(const SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                const uint8_t *iv, uint32_t ivLen, uint32_t encrypt, uint32_t algId,
                                SafSymmKeyObj **obj) {
    // Checked before the name is copied from the caller's pointer, so an excessive length is never
    // read.
    if (nameLen > kMaxSymmContainerNameLen) {
        TEVO_LOG_ERR("S_SAF_CreateSymmKeyObj, uiContainerNameLen > MAX_SAF_CONTAINER_LEN, uiContainerNameLen =  %d\n",
                     static_cast<int>(nameLen));
        return SAR_IndataLenErr;
    }
    // Owned here until released at the end, so the refusals below free it and leave *obj
    // untouched. The nothrow form turns a failed allocation into a result code instead of an
    // exception.
    std::unique_ptr<SafSymmKeyObj> o(new (std::nothrow) SafSymmKeyObj);
    if (!o) {
        TEVO_LOG_ERR("S_SAF_CreateSymmKeyObj, malloc error \n");
        return SAR_MemoryErr;
    }
    o->app = h;
    // The serial is kept beside the pointer because an address alone can be reused by a later
    // handle.
    o->appSerial = h ? h->serial : 0;
    o->containerName.assign(reinterpret_cast<const char *>(containerName), nameLen);
    o->encrypt = encrypt;
    o->algId = algId;
    if (!supportedKeyAlg(algId)) {
        TEVO_LOG_ERR("S_SAF_CreateSymmKeyObj, unsupport uiCryptoAlgID 0x%08X\n", algId);
        return SAR_NotSupportYetErr;
    }
    // For ECB an IV that was passed is ignored, not refused.
    if (!isEcb(algId)) {
        if (!iv || !ivLen) {
            TEVO_LOG_ERR("S_SAF_CreateSymmKeyObj, indata error \n");
                return SAR_IndataErr;
        }
        // The IV travels to the device in the 32-byte field of the
        // block-cipher parameter record; a longer one cannot be used.
        if (ivLen > kMaxSymmIvLen) {
            TEVO_LOG_ERR("S_SAF_CreateSymmKeyObj, uiIVLen > %u, uiIVLen = %u\n", kMaxSymmIvLen, ivLen);
                return SAR_IndataErr;
        }
        std::memcpy(o->iv.data(), iv, ivLen);
        o->ivLen = ivLen;
    }
    *obj = o.release();
    return SAR_Ok;
}

// Key handles hold their own copy of the key object, so those made from it stay usable. A null
// pointer does nothing.
uint32_t S_SAF_DestroySymmKeyObj(SafSymmKeyObj *obj) {
    delete obj;
    return SAR_Ok;
}

}  // namespace tevo::services
