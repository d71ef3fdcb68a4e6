// The CMS envelope parser (engine/cms/cms_envelope.h) on arbitrary bytes:
// only 0 or -59, a parsed record within its fields' limits and its
// recipient room, copies no longer than the input; a parsed GM envelope's
// record written out again parses to the same record.
#include <cstring>

#include "engine/cms/cms_envelope.h"
#include "fuzz_util.h"

using namespace tevo::fuzz;
namespace cms = tevo::engine::cms;

namespace {

uint32_t safAlgOf(uint32_t engineType) {
    switch (engineType) {
    case 108: return 0x402;
    case 101: return 0x2002;
    case 103: return 0x102;
    default: return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x10000) return 0;
    const Block in(data, size);
    cms::EnvelopeRecord rec(cms::kParseRecipientRoom);
    const EngineResult rv = TEVO_Openssl_CMS_Envelop_ParseV2(in.data(), in.size(), &rec);
    FUZZ_CHECK(rv == 0 || rv == cms::kErrCmsEnvelope);
    if (rv != 0) return 0;
    FUZZ_CHECK(rec.kind == cms::kEnvelopeKindPkcs7 || rec.kind == cms::kEnvelopeKindGm);
    FUZZ_CHECK(rec.symmAlg == 108 || rec.symmAlg == 101 || rec.symmAlg == 103 || rec.symmAlg == 107);
    FUZZ_CHECK(rec.ivLen <= cms::kMaxEnvelopeIvLen);
    FUZZ_CHECK(rec.content.size() < size);
    FUZZ_CHECK(rec.recipientCount <= cms::kParseRecipientRoom);
    for (uint32_t i = 0; i < rec.recipientCount; ++i) {
        const auto &r = rec.recipients[i];
        FUZZ_CHECK(r.keyIdLen <= cms::kMaxKeyIdLen && r.encryptedKeyLen <= cms::kMaxEncryptedKeyLen);
        FUZZ_CHECK(r.keyEncAlg == 0x00020100 || r.keyEncAlg == 0x00010000);
    }
    const uint32_t saf = safAlgOf(rec.symmAlg);
    if (rec.recipientCount == 0 || saf == 0) return 0;
    // Written again as the GM structure, it reads back the same.
    cms::EnvelopeRecord again(1);
    again.symmAlg = saf;
    again.iv = rec.iv;
    again.ivLen = rec.ivLen;
    again.content = rec.content;
    again.recipients[0] = rec.recipients[0];
    uint32_t len = 0;
    FUZZ_CHECK(TEVO_Openssl_CMS_Envelop_Create(again, nullptr, &len) == 0);
    Block out(len);
    FUZZ_CHECK(TEVO_Openssl_CMS_Envelop_Create(again, out.data(), &len) == 0 && len == out.size());
    cms::EnvelopeRecord back(cms::kParseRecipientRoom);
    FUZZ_CHECK(TEVO_Openssl_CMS_Envelop_ParseV2(out.data(), out.size(), &back) == 0);
    FUZZ_CHECK(back.kind == cms::kEnvelopeKindGm && back.recipientCount == 1 && back.symmAlg == rec.symmAlg);
    FUZZ_CHECK(back.content == rec.content && back.ivLen == rec.ivLen &&
               std::memcmp(back.iv.data(), rec.iv.data(), rec.ivLen) == 0);
    const auto &a = back.recipients[0], &b = rec.recipients[0];
    FUZZ_CHECK(a.keyIdLen == b.keyIdLen && std::memcmp(a.keyId.data(), b.keyId.data(), a.keyIdLen) == 0);
    FUZZ_CHECK(a.encryptedKeyLen == b.encryptedKeyLen &&
               std::memcmp(a.encryptedKey.data(), b.encryptedKey.data(), a.encryptedKeyLen) == 0);
    return 0;
}
