// The streaming Base64 coder (SAF_Base64_CreateBase64Obj ... DecodeFinal):
// arbitrary text decoded in pieces, and the round trip of the input encoded
// in pieces and decoded in pieces of other sizes.  The first input byte
// picks the piece sizes.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

using Update = SGD_UINT32 (*)(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UINT32 *);
using Final = SGD_UINT32 (*)(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32 *);

// Runs one object over `in` in pieces of `piece` bytes; false when a step
// fails (the object is destroyed either way).
bool code(Update update, Final final, const Bytes &in, size_t piece, Bytes *out) {
    SGD_HANDLE obj = nullptr;
    FUZZ_CHECK(SAF_Base64_CreateBase64Obj(&obj) == SAR_Ok);
    bool ok = true;
    Bytes step;
    for (size_t at = 0; ok && at < in.size(); at += piece) {
        const Block chunk(in.data() + at, std::min(piece, in.size() - at));
        ok = fetch([&](SGD_UCHAR *buf, SGD_UINT32 *len) { return update(obj, uc(chunk), chunk.len(), buf, len); },
                   &step) == SAR_Ok;
        if (ok) out->insert(out->end(), step.begin(), step.end());
    }
    if (ok) {
        ok = fetch([&](SGD_UCHAR *buf, SGD_UINT32 *len) { return final(obj, buf, len); }, &step) == SAR_Ok;
        if (ok) out->insert(out->end(), step.begin(), step.end());
    }
    FUZZ_CHECK(SAF_Base64_DestroyBase64Obj(obj) == SAR_Ok);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 0x40000) return 0;
    const size_t piece = 1 + data[0] % 97;
    const Bytes payload(data + 1, data + size);

    Bytes decoded;
    if (code(SAF_Base64_DecodeUpdate, SAF_Base64_DecodeFinal, payload, piece, &decoded))
        FUZZ_CHECK(decoded.size() <= payload.size() / 4 * 3 + 3);

    Bytes text;
    FUZZ_CHECK(code(SAF_Base64_EncodeUpdate, SAF_Base64_EncodeFinal, payload, piece, &text));
    // Lines of at most 64 characters, each ended by a line feed.
    size_t column = 0;
    for (uint8_t c : text) {
        if (c == '\n') {
            FUZZ_CHECK(column > 0);
            column = 0;
        } else {
            FUZZ_CHECK(++column <= 64);
        }
    }
    FUZZ_CHECK(column == 0);
    Bytes back;
    FUZZ_CHECK(code(SAF_Base64_DecodeUpdate, SAF_Base64_DecodeFinal, text, 1 + (piece * 7) % 61, &back));
    FUZZ_CHECK(back == payload);
    return 0;
}
