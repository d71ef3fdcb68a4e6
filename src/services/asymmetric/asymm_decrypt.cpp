// S_SAF_AsymmDecrypt: decryption with a container's private key on its device.
#include <cstring>
#include <memory>

#include <openssl/crypto.h>

#include "base/log.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "engine/sm2/sm2_convert.h"
#include "saf.h"
#include "services/asymmetric/asymmetric.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_AsymmDecrypt";
// The device writes its plaintext here, and SM2 ciphertexts are turned
// into a device-form blob here (164 + at most 3000 bytes).
constexpr uint32_t kWorkAreaLen = 4096;

// A 4096-byte area aligned for the device-form cipher blob, wiped when it
// goes (it holds plaintext).
struct WorkArea {
    alignas(ECCCIPHERBLOB) uint8_t bytes[kWorkAreaLen];
    ~WorkArea() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Chooses the device call by the container's type, because only an ECC container needs the
// ciphertext converted first. Device codes are logged here and replaced by library codes, so the
// log is the only place that shows the device's own value.
uint32_t decryptOnContainer(const device::Container &c, uint32_t keyUsage, const uint8_t *in, uint32_t inLen,
                            uint8_t *plain, ULONG *plainLen) {
    ULONG type = 0;
    ULONG skf = c.type(&type);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_AsymmDecrypt, SKF_GetContainerType rv = 0x%08X\n", skf);
        return SAR_ObjErr;
    }
    if (type == CONTAINER_TYPE_RSA) {
        skf = c.rsaDecrypt(in, inLen, plain, plainLen, keyUsage);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_AsymmDecrypt, SKF_RSADecrypt rv = 0x%08X\n", skf);
            return SAR_ImportKeyErr;
        }
        return SAR_Ok;
    }
    if (type == CONTAINER_TYPE_ECC) {
        // The converter is told no output size, so the area has to fit the largest blob: the
        // 3000-byte input cap checked in S_SAF_AsymmDecrypt gives 164 + 3000 = 3164 of the 4096
        // bytes. Raising that cap means checking this sum again.
        auto blobArea = std::make_unique<WorkArea>();
        auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(blobArea->bytes);
        EngineResult e = Asn12ECCCipherBlob(in, inLen, blob);
        if (e < 0) {
            TEVO_LOG_ERR("S_SAF_AsymmDecrypt, Asn12ECCCipherBlob wrong cipher format rv = %d\n", e);
            return SAR_ImportKeyErr;
        }
        skf = c.eccDecrypt(keyUsage, blob, plain, plainLen);
        if (skf != SAR_OK) {
            TEVO_LOG_ERR("S_SAF_AsymmDecrypt, SKF_ECCDecrypt rv = 0x%08X\n", skf);
            return SAR_ImportKeyErr;
        }
        return SAR_Ok;
    }
    TEVO_LOG_ERR("S_SAF_AsymmDecrypt, unsupport container type \n");
    return SAR_NotSupportYetErr;
}

}  // namespace

// Works from the length alone, without looking up the container: 100 bytes of input announce 100 +
// 1024 = 1124. On failure len is not written.
uint32_t S_SAF_AsymmDecryptQueryLen(uint32_t inLen, uint32_t *len) {
    if (inLen > kMaxDecryptInputLen) {
        TEVO_LOG_ERR("S_SAF_AsymmDecrypt, uiEncDataLen too long, uiEncDataLen =  %d\n", static_cast<int>(inLen));
        return SAR_IndataLenErr;
    }
    *len = inLen + kMaxDecryptOutputLen;
    return SAR_Ok;
}

uint32_t S_SAF_AsymmDecrypt(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t keyUsage,
                            const uint8_t *in, uint32_t inLen, base::SecretBytes *plainOut) {
    uint32_t queryLen = 0;
    // Called for its length check; the announced length itself is not used here.
    if (uint32_t rv = S_SAF_AsymmDecryptQueryLen(inLen, &queryLen)) return rv;
    device::ContainerTarget t;
    uint32_t rv = device::lookupContainer(kRoutine, h->devices, containerName, nameLen, &t);
    if (rv != SAR_Ok) return rv;
    // Both functions are required whatever the container holds, since its type is read only later,
    // under the lock.
    if (!t.device.offers(device::SkfFn::SKF_RSADecrypt) || !t.device.offers(device::SkfFn::SKF_ECCDecrypt)) {
        TEVO_LOG_ERR("SKF_RSADecrypt or SKF_ECCDecrypt is NULL\n");
        return SAR_ObjErr;
    }
    auto plain = std::make_unique<WorkArea>();
    // The device is offered the whole area, more than may be handed out, so a plaintext of 1025 to
    // 4096 bytes is decrypted and then refused below.
    ULONG plainLen = kWorkAreaLen;
    {
        // The lock object lives only for this block, and the container reached through it is used
        // only there; the length check and the copy that follow need just the work area.
        device::DeviceLock lock;
        if ((rv = lock.acquire(kRoutine, h->devices, t.loc, true))) return rv;
        rv = decryptOnContainer(lock.container(), keyUsage, in, inLen, plain->bytes, &plainLen);
    }
    if (rv != SAR_Ok) return rv;
    if (plainLen > kMaxDecryptOutputLen) {
        TEVO_LOG_ERR("S_SAF_AsymmDecrypt, bufLen too long , bufLen =  %d\n", static_cast<int>(plainLen));
        return SAR_ImportKeyErr;
    }
    // Reached only after every check has passed, so a failed call leaves plainOut as it was.
    plainOut->assign(plain->bytes, plainLen);
    return SAR_Ok;
}

}  // namespace tevo::services
