// The two enveloped key-pair parsers on arbitrary input: the first byte
// picks the format (the SM2 enveloped-key DER, or the separated text with
// "," or "-"), the rest is the envelope in a block of its exact size.  A
// parsed envelope keeps every field within the limits it promises.
#include "services/key_pairs/enveloped_key_pair.h"

#include "fuzz_util.h"

using namespace tevo::fuzz;
using namespace tevo::services::key_pairs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxEnvelopeLen + 1) return 0;
    const uint8_t pick = data[0] % 3;
    const Block env(data + 1, size - 1);
    EnvelopedKeyPair k;
    const int32_t rv = pick == 0 ? SC_ParseTVGMSM2KeyPair(env.data(), env.len(), &k)
                                 : SC_ParseDAKeyPair(env.data(), env.len(), pick == 1 ? ',' : '-', &k);
    FUZZ_CHECK(rv <= 0);
    if (rv != kParseOk) return 0;
    FUZZ_CHECK(!k.wrappedKey.empty() && k.wrappedKey.size() <= kMaxWrappedKeyLen + 256);
    FUZZ_CHECK(!k.encryptedPrivateKey.empty() && k.encryptedPrivateKey.size() <= kMaxEncryptedPrivateKeyLen);
    FUZZ_CHECK(!k.publicKey.empty() && k.publicKey.size() <= kMaxPublicKeyLen);
    return 0;
}
