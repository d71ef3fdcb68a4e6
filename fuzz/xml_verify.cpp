// SAF_Ext_XMLVerify on arbitrary documents: it returns one of its codes,
// never more, and a document that verifies also parses.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

// Verification needs no device: any non-null handle is taken.
SGD_HANDLE const kHandle = reinterpret_cast<SGD_HANDLE>(0x1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x40000) return 0;
    const Block doc(data, size);
    const SGD_UINT32 rv = SAF_Ext_XMLVerify(kHandle, 0, uc(doc), doc.len());
    if (rv == SAR_Ok) {
        SGD_UINT32 l[6] = {};
        FUZZ_CHECK(SAF_Ext_XMLParse(kHandle, 0, uc(doc), doc.len(), nullptr, &l[0], nullptr, &l[1], nullptr, &l[2],
                                    nullptr, &l[3], nullptr, &l[4], nullptr, &l[5]) == SAR_Ok);
    }
    return 0;
}
