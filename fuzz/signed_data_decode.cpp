// The two signed-data readers on any bytes: SAF_Pkcs7_DecodeSignedData and
// SAF_SM2_DecodeSignedData, each output fetched by a length query, then
// with heap buffers of exactly the reported sizes; one output, picked by the
// last input byte, is then given one byte too few, which must be refused
// with nothing past it written and every length reported again.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

using Decoder = SGD_UINT32 (*)(SGD_HANDLE, SGD_UCHAR *, SGD_UINT32, SGD_UCHAR *, SGD_UINT32 *, SGD_UINT32 *,
                               SGD_UCHAR *, SGD_UINT32 *, SGD_UCHAR *, SGD_UINT32 *);

void decodeAll(Decoder decode, const Block &msg, size_t shortOne) {
    SGD_UINT32 len[3] = {0, 0, 0}, alg = 0;
    if (decode(nullptr, uc(msg), msg.len(), nullptr, &len[0], &alg, nullptr, &len[1], nullptr, &len[2]) != SAR_Ok)
        return;
    FUZZ_CHECK(alg == 1 || alg == 2 || alg == 4);
    FUZZ_CHECK(len[0] > 0 && len[0] <= msg.len() && len[1] <= msg.len() && len[2] <= 8192);
    Block out[3] = {Block(len[0]), Block(len[1]), Block(len[2])};
    SGD_UINT32 got[3] = {len[0], len[1], len[2]};
    FUZZ_CHECK(decode(nullptr, uc(msg), msg.len(), out[0].data(), &got[0], &alg, out[1].data(), &got[1],
                      out[2].data(), &got[2]) == SAR_Ok);
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(got[i] == len[i]);

    const size_t s = shortOne % 3;
    if (len[s] == 0) return;
    Block shorter(len[s] - 1);
    SGD_UCHAR *bufs[3] = {out[0].data(), out[1].data(), out[2].data()};
    bufs[s] = shorter.data();
    SGD_UINT32 again[3] = {len[0], len[1], len[2]};
    again[s] = len[s] - 1;
    FUZZ_CHECK(decode(nullptr, uc(msg), msg.len(), bufs[0], &again[0], &alg, bufs[1], &again[1], bufs[2],
                      &again[2]) == SAR_IndataErr);
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(again[i] == len[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block msg(data, size);
    decodeAll(SAF_Pkcs7_DecodeSignedData, msg, data[size - 1]);
    decodeAll(SAF_SM2_DecodeSignedData, msg, data[size - 1] / 3);
    return 0;
}
