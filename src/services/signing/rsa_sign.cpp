// S_SAF_RsaSign: PKCS#1 v1.5 signing of data or of a digest, on the device
// or on the legacy key.
#include <span>
#include <vector>

#include "device/container_names.h"
#include "saf.h"
#include "services/signing/digest_info.h"
#include "services/signing/signer.h"
#include "services/signing/signing.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_RsaSign";

}  // namespace

uint32_t S_SAF_RsaSign(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, uint32_t hashAlgId,
                       RsaInput kind, const uint8_t *in, uint32_t inLen, std::vector<uint8_t> *sig) {
    // The scanning driver's container has no signer certificate to check.
    if (!device::isScanContainerName(containerName, nameLen)) {
        if (uint32_t rv = signing::checkSignerCertificate(h, kRoutine, containerName, nameLen)) return rv;
    }
    signing::DigestInfoBlock info;
    if (uint32_t rv = signing::makeDigestInfo(kRoutine, hashAlgId, kind == RsaInput::Data, in, inLen, &info))
        return rv;

    return signing::sign(h,
                         {.routine = kRoutine,
                          .containerName = containerName,
                          .nameLen = nameLen,
                          .key = signing::KeyKind::Rsa,
                          .toSign = info.whole(),
                          .reportedDigest = info.digest(),
                          .hashIndication = static_cast<int32_t>(hashAlgId),
                          .certificateChecked = true,  // above, before the digest
                          .legacyFailure = SAR_RsaEncErr},
                         sig);
}

}  // namespace tevo::services
