// S_SAF_SignFile: a file's signature with a container's signing key, made
// by the one signer.
#include <cstring>
#include <span>
#include <vector>

#include "base/log.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/context/context.h"
#include "services/files/files.h"
#include "services/hash/hash.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_SignFile";
constexpr uint32_t kHashSm3 = 1;
// Room for prefix ‖ digest.
constexpr uint32_t kDigestInfoBufLen = 64;

// An empty key reaches the hash as null with length 0, as on the RSA path; the SM2 path passes the
// 64 bytes of its exported key. A failure is logged here and its code goes back unchanged, so
// callers just return it.
uint32_t hashFile(uint32_t hashAlgId, std::span<const uint8_t> key, const uint8_t *id, uint32_t idLen,
                  const uint8_t *path, uint32_t pathLen, uint8_t *digest, uint32_t *digestLen) {
    uint32_t rv = S_SAF_Ext_HashFile(hashAlgId, key.empty() ? nullptr : key.data(), static_cast<uint32_t>(key.size()),
                                     id, idLen, path, pathLen, digest, digestLen);
    if (rv != SAR_Ok) TEVO_LOG_ERR("S_SAF_SignFile, S_SAF_Ext_HashFile rv = 0x%08X\n", rv);
    return rv;
}

// RSA, on the device or the legacy key: the DigestInfo of the file's SHA-1
// or SHA-256 digest.  The signer certificate was checked by the caller.
uint32_t signWithRsa(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                     std::span<const uint8_t> prefix, const uint8_t *path, uint32_t pathLen,
                     std::vector<uint8_t> *signature) {
    // The file's digest is written directly behind the prefix, so the two form one run without
    // another copy. With a 19-byte prefix and SHA-256, digest points at info[19], digestLen
    // becomes 32 and toSign covers 51 of the 64 bytes. Prefix and digest together must fit in
    // kDigestInfoBufLen.
    uint8_t info[kDigestInfoBufLen];
    std::memcpy(info, prefix.data(), prefix.size());
    uint8_t *digest = info + prefix.size();
    uint32_t digestLen = 0;
    if (uint32_t rv = hashFile(hashAlgId, {}, nullptr, 0, path, pathLen, digest, &digestLen)) return rv;
    // toSign and reportedDigest are views of the local buffer, the second starting after the
    // prefix, so they are valid only until this function returns.
    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = containerName,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Rsa,
                          .toSign = {info, prefix.size() + digestLen},
                          .reportedDigest = {digest, digestLen},
                          .hashIndication = static_cast<int32_t>(hashAlgId),
                          .certificateChecked = true,
                          .legacyFailure = SAR_RsaEncErr},
                         signature);
}

// SM2 on the device: the file hashed with Z over the container's own
// signing key, which the signer exports before it signs.
uint32_t signWithSm2(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                     const uint8_t *id, uint32_t idLen, const uint8_t *path, uint32_t pathLen,
                     std::vector<uint8_t> *signature) {
    // Z depends on a public key that this function does not have yet, hence a callback in place of
    // a ready digest. It captures the parameters by reference, so it must run before this function
    // returns and must not be kept.
    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = containerName,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Sm2,
                          .toSign = {},  // the digest comes from digestForKey
                          .reportedDigest = {},
                          .hashIndication = static_cast<int32_t>(hashAlgId),
                          .certificateChecked = true,
                          .digestForKey =
                              [&](std::span<const uint8_t, 64> xy, std::vector<uint8_t> *digest) {
                                  uint8_t d[kSafMaxDigestLen];
                                  uint32_t n = 0;
                                  // The key and ID are passed on for every hash identifier, though
                                  // only SM3 uses them. On failure *digest is left unassigned.
                                  if (uint32_t rv = hashFile(hashAlgId, xy, id, idLen, path, pathLen, d, &n))
                                      return rv;
                                  // d ends with this call, so its first n bytes are copied out; n
                                  // is 32 for SM3.
                                  digest->assign(d, d + n);
                                  return SAR_Ok;
                              }},
                         signature);
}

}  // namespace

uint32_t S_SAF_SignFile(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                        const uint8_t *id, uint32_t idLen, const uint8_t *path, uint32_t pathLen,
                        std::vector<uint8_t> *signature) {
    // The scanning driver's container has no signer certificate to check.
    if (!device::isScanContainerName(containerName, nameLen)) {
        // Runs before any hashing, so a refused certificate costs no read of the file. Both
        // signing helpers pass certificateChecked = true, so a new path to them must keep this
        // step ahead of it.
        if (uint32_t rv = signing::checkSignerCertificate(h, kRoutine, containerName, nameLen)) return rv;
    }

    // Decided before the key type is parsed: this branch signs as RSA and does not go through the
    // checks further down.
    if (useLegacyKey(*h, containerName, nameLen)) {
        const std::span<const uint8_t> prefix = signing::digestInfoPrefix(hashAlgId, false);
        // An empty prefix means the identifier has no DigestInfo to sign. This test takes the
        // place of the safDigestLength check, which this branch does not reach.
        if (prefix.empty()) {
            TEVO_LOG_ERR("S_SAF_SignFile, TEVO old key only support SHA1 and SHA256 , rv = 0x%08X\n", SAR_HashErr);
            return SAR_HashErr;
        }
        return signWithRsa(h, containerName, nameLen, hashAlgId, prefix, path, pathLen, signature);
    }

    uint32_t keyType = 0;
    if (uint32_t rv = device::parseKeyTypeFromContainerName(containerName, nameLen, &keyType)) {
        TEVO_LOG_ERR("S_SAF_SignFile, parseKeyTypeFromContainerName rv = 0x%08X\n", rv);
        return rv;
    }
    // SM3 needs both an SM2 key and an ID to form Z, so a null or zero-length ID is refused here;
    // with other identifiers the ID may be absent.
    if (hashAlgId == kHashSm3) {
        if (keyType != device::kKeySm2) {
            TEVO_LOG_ERR("S_SAF_SignFile, SM3 need SM2 container, containerType = %d\n", static_cast<int>(keyType));
            return SAR_IndataErr;
        }
        if (!id || !idLen) {
            TEVO_LOG_ERR("S_SAF_SignFile, SM3 Hash need userID, pucID = %u  ulIDLen = %d\n",
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)), static_cast<int>(idLen));
            return SAR_IndataErr;
        }
    }
    // An identifier the hash does not know is refused before the device.
    if (!safDigestLength(hashAlgId)) {
        TEVO_LOG_ERR("S_SAF_SignFile, uiHashAlgoType not support, uiHashAlgoType = %d\n",
                     static_cast<int>(hashAlgId));
        return SAR_HashErr;
    }
    // Any type other than SM2 is signed as RSA. SM3 cannot get that far, since it was refused
    // above for such containers.
    if (keyType == device::kKeySm2)
        return signWithSm2(h, containerName, nameLen, hashAlgId, id, idLen, path, pathLen, signature);
    return signWithRsa(h, containerName, nameLen, hashAlgId, signing::digestInfoPrefix(hashAlgId, false), path,
                       pathLen, signature);
}

}  // namespace tevo::services
