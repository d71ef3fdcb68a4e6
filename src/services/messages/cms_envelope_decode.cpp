// Opening CMS envelopes.
#include <new>

#include "base/log.h"
#include "engine/cms/cms_envelope.h"
#include "engine/symm/symm.h"
#include "saf.h"
#include "services/messages/cms_envelope.h"
#include "services/messages/envelope_builder.h"
#include "services/messages/envelope_open.h"

namespace tevo::services::messages {

namespace {

// Put directly in front of each log message through %s, so it carries its own separator.
constexpr char kP[] = "S_SAF_DecodeCMSEnvelopedData, ";

// The device identifier of a parsed content cipher.  SM4 is opened as
// SM4 CBC; AES-128 has no identifier here (0, which the device refuses).
uint32_t safAlgOf(uint32_t engineType) {
    switch (engineType) {
    case engine::kSymmSm4: return kSymmSm4Cbc;
    case engine::kSymmTripleDes: return kSymmTripleDesCbc;
    case engine::kSymmSm1: return kSymmSm1Cbc;
    default: return 0;
    }
}

}  // namespace

// With the legacy key in use, the unparsed envelope goes to that library, whatever the container
// name. Otherwise the envelope is parsed here, and openOnDevice receives the wrapped key, IV and
// content.
uint32_t S_SAF_DecodeCMSEnvelopedData(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                      const uint8_t *env, uint32_t envLen, base::SecretBytes *plain) {
    if (h && h->legacyKey == 1) return openCmsWithLegacyKey(kP, containerName, nameLen, env, envLen, plain);
    try {
        engine::cms::EnvelopeRecord rec(engine::cms::kParseRecipientRoom);
        const EngineResult erv = TEVO_Openssl_CMS_Envelop_ParseV2(env, envLen, &rec);
        // A parse that succeeds without any recipient is treated as a parser failure, because
        // recipients[0] is read below.
        if (erv != 0 || rec.recipientCount == 0) {
            TEVO_LOG_ERR("%sTEVO_Openssl_CMS_Envelop_ParseV2 rv = %d\n", kP,
                         erv != 0 ? erv : engine::cms::kErrCmsEnvelope);
            return static_cast<uint32_t>(erv != 0 ? erv : engine::cms::kErrCmsEnvelope);
        }
        // ivLen tells how much of the record's IV field is in use; only that part is passed on.
        const std::vector<uint8_t> iv(rec.iv.begin(), rec.iv.begin() + rec.ivLen);
        // Only the first recipient's key is tried. The reference points into `rec`, which has to
        // outlive the call below.
        const engine::cms::RecipientRecord &first = rec.recipients[0];
        return openOnDevice(kP, h, containerName, nameLen, safAlgOf(rec.symmAlg), iv, first.encryptedKey.data(),
                            first.encryptedKeyLen, rec.content, plain);
    } catch (const std::bad_alloc &) {
        // Covers the parsed record and the IV copy as well as the opening itself.
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services::messages
