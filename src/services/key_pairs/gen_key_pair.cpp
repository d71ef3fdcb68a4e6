// S_SAF_Ext_GenKeyPair: a signing key pair generated on the device.
#include <algorithm>
#include <new>

#include "base/log.h"
#include "device/skf_result.h"
#include "engine/asn1/der.h"
#include "engine/rsa/rsa.h"
#include "saf.h"
#include "services/key_pairs/internal.h"
#include "services/key_pairs/key_pairs.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_Ext_GenKeyPair";
constexpr uint32_t kSm2PointLen = 65;
constexpr uint32_t kRsaMaxModulusBytes = MAX_RSA_MODULUS_LEN;
constexpr uint32_t kRsaMaxExponentBytes = MAX_RSA_EXPONENT_LEN;

// Expects an open container. The key pair is made on the device and only the public half comes
// back: DER for RSA, 04 ‖ x ‖ y for SM2.
uint32_t generate(const device::Container &c, uint32_t keyType, uint32_t bits, std::vector<uint8_t> *publicKey) {
    if (keyType == kKeyTypeRsa) {
        RSAPUBLICKEYBLOB blob{};
        const ULONG skf = c.genRsaKeyPair(bits, &blob);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, SKF_GenRSAKeyPair keyBitLen = %u skf_rv = 0x%08X\n", bits, skf);
            return device::translateSkfResult(skf);
        }
        uint8_t der[engine::kRsaPublicKeyDerMaxLen];
        // Goes in as the room in der and comes back as the length written.
        uint32_t derLen = sizeof der;
        const EngineResult e = TEVO_Openssl_GM_RSAPubkey2DER(&blob, der, &derLen);
        // The length is compared with the buffer as well, so the copy below cannot read past der.
        if (e != 0 || derLen > sizeof der) {
            TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, TEVO_Openssl_GM_RSAPubkey2DER rv = %d\n", e);
            return SAR_UnknownErr;
        }
        publicKey->assign(der, der + derLen);
        return SAR_Ok;
    }
    ECCPUBLICKEYBLOB blob{};
    // The requested bit count plays no part for SM2, whose key size is fixed.
    const ULONG skf = c.genEccKeyPair(SGD_SM2_1, &blob);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, SKF_GenECCKeyPair skf_rv = 0x%08X\n", skf);
        return device::translateSkfResult(skf);
    }
    // The device form right-aligns each 32-byte coordinate in its 64-byte field.
    publicKey->reserve(kSm2PointLen);
    // The marker octet and two 32-byte coordinates add up to the 65 bytes of kSm2PointLen.
    publicKey->assign(1, 0x04);
    publicKey->insert(publicKey->end(), blob.XCoordinate + 32, blob.XCoordinate + 64);
    publicKey->insert(publicKey->end(), blob.YCoordinate + 32, blob.YCoordinate + 64);
    return SAR_Ok;
}

uint32_t genKeyPair(SafAppHandle *h, const char *containerName, uint32_t keyType, uint32_t bits,
                    std::vector<uint8_t> *publicKey) {
    // Tested before the container is opened, so an unknown type never reaches the device.
    if (keyType != kKeyTypeRsa && keyType != kKeyTypeSm2) {
        TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, unsupport keyType:%u\n", keyType);
        return SAR_NotSupportYetErr;
    }
    key_pairs::FirstDeviceContainer open;
    if (uint32_t rv = open.open(*h, kRoutine, containerName)) return rv;
    // The result is held rather than returned at once, so that the container is closed after a
    // failed generation too.
    const uint32_t rv = generate(open.container(), keyType, bits, publicKey);
    const ULONG skf = open.close();
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, SKF_CloseContainer skf_rv = 0x%08X\n", skf);
        // An error from generation takes precedence over one from closing. If only the close
        // fails, the call reports failure although the key pair exists and publicKey is already
        // filled.
        if (rv == SAR_Ok) return SAR_UnknownErr;
    }
    return rv;
}

}  // namespace

// An upper bound for sizing a buffer before any key exists; the actual key may be shorter. Zero
// means the key type is not supported.
uint32_t genKeyPairOutputBound(uint32_t keyType, uint32_t bits) {
    if (keyType == kKeyTypeSm2) return kSm2PointLen;
    if (keyType != kKeyTypeRsa) return 0;
    // The modulus and the exponent, each with a zero octet before a high bit.
    const size_t modulus = std::min<size_t>((static_cast<size_t>(bits) + 7) / 8, kRsaMaxModulusBytes) + 1;
    // With 2048 bits and the SKF limits of 256 modulus and 4 exponent bytes, the integers hold up
    // to 257 and 5 bytes. Tags and lengths make them 261 and 7, so the content is 268 and the
    // whole SEQUENCE 272 bytes.
    const size_t content = engine::der::elementLength(modulus) + engine::der::elementLength(kRsaMaxExponentBytes + 1);
    return static_cast<uint32_t>(engine::der::elementLength(content));
}

uint32_t S_SAF_Ext_GenKeyPair(SafAppHandle *h, const char *containerName, uint32_t keyType, uint32_t bits,
                              std::vector<uint8_t> *publicKey) {
    // Filling the vector can throw; the exception is turned into a result code here, since callers
    // expect only codes.
    try {
        return genKeyPair(h, containerName, keyType, bits, publicKey);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Ext_GenKeyPair, out of memory\n");
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services
