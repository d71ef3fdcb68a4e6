// The device steps of opening an envelope.
#include <memory>
#include <new>

#include "base/log.h"
#include "saf.h"
#include "services/messages/envelope_open.h"
#include "services/symmetric/symmetric.h"

namespace tevo::services::messages {

namespace {

// Carries out the device half of opening an envelope: it builds a key object from the algorithm
// and IV, imports the wrapped key through it to get a key handle, decrypts the content into a
// wiped buffer and copies the result to the caller. The key object is released by its owner on
// return, while the key handle has to be discarded by hand on each path once the import has been
// tried.
struct KeyObjFree {
    void operator()(SafSymmKeyObj *o) const { S_SAF_DestroySymmKeyObj(o); }
};

}  // namespace

uint32_t openOnDevice(const char *prefix, SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                      uint32_t symmAlg, const std::vector<uint8_t> &iv, const uint8_t *encryptedKey,
                      uint32_t encryptedKeyLen, const std::vector<uint8_t> &content, base::SecretBytes *plain) {
    SafSymmKeyObj *rawObj = nullptr;
    uint32_t rv = S_SAF_CreateSymmKeyObj(h, containerName, nameLen, iv.data(), static_cast<uint32_t>(iv.size()), 0,
                                         symmAlg, &rawObj);
    // Ownership is taken before rv is tested, so an object handed back together with an error is
    // still destroyed; a null pointer skips the deleter.
    std::unique_ptr<SafSymmKeyObj, KeyObjFree> obj(rawObj);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("%sS_SAF_CreateSymmKeyObj rv = 0x%08X\n", prefix, rv);
        return SAR_EnvelopedDataDecodeErr;
    }
    SafKeyHandle *kh = nullptr;
    rv = S_SAF_ImportEncedKey(h, *obj, encryptedKey, encryptedKeyLen, &kh);
    if (rv != SAR_Ok) {
        discardKeyHandle(h, kh);
        TEVO_LOG_ERR("%sS_SAF_ImportEncedKey rv = 0x%08X\n", prefix, rv);
        return SAR_EnvelopedDataDecodeErr;
    }
    // The plaintext is never longer than the ciphertext.
    base::WipedBuffer out;
    uint32_t outLen = static_cast<uint32_t>(content.size()) + kSymmOutputExtra;
    if (!out.allocate(outLen)) {
        discardKeyHandle(h, kh);
        TEVO_LOG_ERR("%sS_SAF_Malloc error, need length = %d\n", prefix, static_cast<int>(outLen));
        return SAR_EnvelopedDataDecodeErr;
    }
    rv = S_SAF_SymmDecrypt(h, kh, content.data(), static_cast<uint32_t>(content.size()), out.data(), &outLen);
    // The handle serves this one decryption, so it is discarded before the result is examined and
    // success and failure share the release.
    discardKeyHandle(h, kh);
    // outLen is written by the device call, so it is held against the buffer size before assign
    // reads that many bytes.
    if (rv != SAR_Ok || outLen > out.size()) {
        TEVO_LOG_ERR("%sS_SAF_SymmDecrypt rv = 0x%08X\n", prefix, rv);
        return rv == SAR_IndataErr ? SAR_IndataErr : SAR_EnvelopedDataDecodeErr;
    }
    plain->assign(out.data(), outLen);
    return SAR_Ok;
}

}  // namespace tevo::services::messages
