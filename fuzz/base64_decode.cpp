// SAF_Base64_Decode on arbitrary text, and the round trip
// SAF_Base64_Decode(SAF_Base64_Encode(x)) == x.
#include "fuzz_util.h"

using namespace tevo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    const Block in(data, size);

    Bytes decoded;
    if (fetch([&](SGD_UCHAR *out, SGD_UINT32 *len) { return SAF_Base64_Decode(uc(in), in.len(), out, len); },
              &decoded, true) == SAR_Ok) {
        // Each started group of four characters yields three bytes at most, so 5 characters may
        // give 5 / 4 * 3 + 3 = 6 bytes.
        FUZZ_CHECK(decoded.size() <= size / 4 * 3 + 3);
    }

    Bytes text;
    FUZZ_CHECK(fetch([&](SGD_UCHAR *out, SGD_UINT32 *len) { return SAF_Base64_Encode(uc(in), in.len(), out, len); },
                     &text, true) == SAR_Ok);
    // For 4 input bytes this is (4 + 2) / 3 * 4 = 8 characters.
    FUZZ_CHECK(text.size() == (size + 2) / 3 * 4);  // one line, padded
    for (uint8_t c : text) FUZZ_CHECK(c != '\n' && c != 0);
    // fetch drops the terminating zero, so this block ends at the last character and the decoder
    // must stop by length.
    const Block encoded(text.data(), text.size());
    Bytes back;
    FUZZ_CHECK(fetch([&](SGD_UCHAR *out, SGD_UINT32 *len) { return SAF_Base64_Decode(uc(encoded), encoded.len(), out, len); },
                     &back, true) == SAR_Ok);
    FUZZ_CHECK(back == in.bytes());
    return 0;
}
