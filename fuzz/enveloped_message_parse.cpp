// The PKCS#7 and GM enveloped-message readers (services/messages/
// envelope_open.h), everything the decoders do before the key unwrapping,
// on arbitrary bytes: only their codes, and what they hand to the device
// within its limits and no longer than the input.
#include "fuzz_util.h"
#include "services/messages/envelope_open.h"

using namespace tevo::fuzz;
namespace msg = tevo::services::messages;

namespace {

void check(uint32_t rv, const msg::ParsedEnvelope &p, size_t size, bool gm) {
    FUZZ_CHECK(rv == SAR_Ok || rv == SAR_EnvelopedDataDecodeErr || rv == SAR_MemoryErr);
    if (rv != SAR_Ok) return;
    FUZZ_CHECK(p.symmAlg == 0x102 || p.symmAlg == 0x2002 || (gm && p.symmAlg == 0x401));
    FUZZ_CHECK(p.iv.size() <= 32);
    FUZZ_CHECK(!p.encryptedKey.empty() && p.encryptedKey.size() <= 1024);
    FUZZ_CHECK(p.content.size() < size && p.encryptedKey.size() < size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block in(data, size);
    msg::ParsedEnvelope p7, gm;
    check(msg::parsePkcs7Envelope(in.data(), in.len(), &p7), p7, size, false);
    check(msg::parseGmEnvelope(in.data(), in.len(), &gm), gm, size, true);
    return 0;
}
