// The header readers of enveloped files (services/files/enveloped_file.h)
// on arbitrary bytes, each given exactly the bytes at hand in a block of
// their size: whatever they accept lies within those bytes (the content
// start) or their rooms (IV, encrypted key), the content is what the
// enclosing lengths say, and every prefix of an accepted header that cuts
// the header is refused.
#include "services/files/enveloped_file.h"

#include "fuzz_util.h"

using namespace tevo::fuzz;
using namespace tevo::services::files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x10000) return 0;
    const Block header(data, size);

    uint32_t type = 0, ivLen = 0;
    Block iv(kHeaderMaxIvLen);
    const int32_t a = Do_ReadContentEncryptionAlgorithm(header.data(), header.len(), &type, iv.data(), iv.len(), &ivLen);
    FUZZ_CHECK(a == kHeaderOk || a == kHeaderMalformed || a == kHeaderUnknownAlgorithm);
    if (a == kHeaderOk) {
        FUZZ_CHECK(ivLen <= kHeaderMaxIvLen && ivLen < size);
        FUZZ_CHECK(type == 100 || type == 101 || type == 102 || type == 103 || type == 104 || type == 105 ||
                   type == 108);
    }

    uint32_t keyLen = 0;
    Block key(kHeaderMaxEncryptedKeyLen);
    const int32_t k = Do_ReadEncryptedKey(header.data(), header.len(), key.data(), key.len(), &keyLen);
    FUZZ_CHECK(k == kHeaderOk || k == kHeaderMalformed);
    if (k == kHeaderOk) FUZZ_CHECK(keyLen <= kHeaderMaxEncryptedKeyLen && keyLen < size);

    uint64_t offset = 0, length = 0;
    const int32_t o = Do_ReadEncryptedContentStartOffset(header.data(), header.len(), &offset, &length);
    FUZZ_CHECK(o == kHeaderOk || o == kHeaderMalformed);
    if (o != kHeaderOk) return 0;
    FUZZ_CHECK(offset >= 2 && offset <= size);
    FUZZ_CHECK(length <= 0xFFFFFFFFu);
    // The header ends where the content starts: any shorter prefix is refused
    // (the last byte of the content's length is needed).
    const Block cut(data, static_cast<size_t>(offset) - 1);
    uint64_t o2 = 0, l2 = 0;
    FUZZ_CHECK(Do_ReadEncryptedContentStartOffset(cut.data(), cut.len(), &o2, &l2) == kHeaderMalformed);
    return 0;
}
