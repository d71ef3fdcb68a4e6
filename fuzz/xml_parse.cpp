// SAF_Ext_XMLParse on arbitrary documents: each of the six outputs fetched
// as a careful caller does (length query, a buffer one byte short, a
// buffer of exactly the reported size), the others as length queries.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

SGD_HANDLE const kHandle = reinterpret_cast<SGD_HANDLE>(0x1);
constexpr int kOutputs = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x40000) return 0;
    const Block doc(data, size);
    Bytes field[kOutputs];
    for (int i = 0; i < kOutputs; ++i) {
        const uint32_t rv = fetch(
            [&](SGD_UCHAR *buf, SGD_UINT32 *len) {
                SGD_UCHAR *b[kOutputs] = {};
                SGD_UINT32 l[kOutputs] = {};
                b[i] = buf;
                l[i] = *len;
                const SGD_UINT32 r = SAF_Ext_XMLParse(kHandle, 0, uc(doc), doc.len(), b[0], &l[0], b[1], &l[1], b[2],
                                                      &l[2], b[3], &l[3], b[4], &l[4], b[5], &l[5]);
                *len = l[i];
                return r;
            },
            &field[i]);
        if (rv != SAR_Ok) return 0;  // the document does not parse: every call says so
    }
    // The DigestValue and SignatureValue texts are shorter than 2048 bytes;
    // the canonical form of a document with a root element is never empty.
    FUZZ_CHECK(field[1].size() < 2048 && field[2].size() < 2048);
    FUZZ_CHECK(!field[0].empty());
    return 0;
}
