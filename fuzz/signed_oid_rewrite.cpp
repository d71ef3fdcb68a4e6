// SAF_Ext_ReplaceSM2Pkcs7SignedOID on any bytes in both directions: the
// result is at most 6 bytes longer than the input, fits a heap buffer of
// exactly its size, is refused in one byte less, and rewriting it back and
// forth again gives the same bytes.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

// The rewrite into a heap buffer of the input's length + 6.
bool rewrite(SGD_UINT32 direction, const Block &in, Bytes *out) {
    Block buf(in.size() + 6);
    SGD_UINT32 len = buf.len();
    if (SAF_Ext_ReplaceSM2Pkcs7SignedOID(direction, uc(in), in.len(), buf.data(), &len) != SAR_Ok) return false;
    FUZZ_CHECK(len > 0 && len <= in.size() + 6);
    out->assign(buf.data(), buf.data() + len);
    // Exactly its size, then one byte less.
    Block exact(len);
    SGD_UINT32 n = len;
    FUZZ_CHECK(SAF_Ext_ReplaceSM2Pkcs7SignedOID(direction, uc(in), in.len(), exact.data(), &n) == SAR_Ok);
    FUZZ_CHECK(n == len && exact.bytes() == *out);
    Block shorter(len - 1);
    n = len - 1;
    FUZZ_CHECK(SAF_Ext_ReplaceSM2Pkcs7SignedOID(direction, uc(in), in.len(), shorter.data(), &n) == SAR_IndataErr);
    FUZZ_CHECK(n == len);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block in(data, size);
    for (SGD_UINT32 direction : {0u, 1u}) {
        Bytes once;
        if (!rewrite(direction, in, &once)) continue;
        // The other direction and back: the same bytes as the first rewrite.
        Bytes other, again;
        FUZZ_CHECK(rewrite(1 - direction, Block(once.data(), once.size()), &other));
        FUZZ_CHECK(rewrite(direction, Block(other.data(), other.size()), &again));
        FUZZ_CHECK(again == once);
    }
    return 0;
}
