// SAF_Ext_Pkcs7_ReadContentData on any bytes (either dialect): the
// attributes and the message digest fetched by a length query, then with
// heap buffers of exactly the reported sizes, then each one byte short.
#include "fuzz_util.h"

using namespace tevo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block msg(data, size);
    SGD_UINT32 has = 0, alg = 0, attrsLen = 0, mdLen = 0;
    if (SAF_Ext_Pkcs7_ReadContentData(nullptr, uc(msg), msg.len(), &has, &alg, nullptr, &attrsLen, nullptr, &mdLen) !=
        SAR_Ok)
        return 0;
    FUZZ_CHECK(has == 0 || has == 1);
    if (has == 0) return 0;
    FUZZ_CHECK(attrsLen > 0 && attrsLen <= 256 && mdLen <= msg.len());
    Block attrs(attrsLen), md(mdLen);
    SGD_UINT32 a = attrsLen, m = mdLen;
    FUZZ_CHECK(SAF_Ext_Pkcs7_ReadContentData(nullptr, uc(msg), msg.len(), &has, &alg, attrs.data(), &a, md.data(),
                                             &m) == SAR_Ok);
    FUZZ_CHECK(a == attrsLen && m == mdLen);
    Block shortAttrs(attrsLen - 1);
    a = attrsLen - 1;
    FUZZ_CHECK(SAF_Ext_Pkcs7_ReadContentData(nullptr, uc(msg), msg.len(), &has, &alg, shortAttrs.data(), &a,
                                             md.data(), &m) == SAR_IndataErr);
    FUZZ_CHECK(a == attrsLen);
    if (mdLen > 0) {
        Block shortMd(mdLen - 1);
        m = mdLen - 1;
        a = attrsLen;
        FUZZ_CHECK(SAF_Ext_Pkcs7_ReadContentData(nullptr, uc(msg), msg.len(), &has, &alg, attrs.data(), &a,
                                                 shortMd.data(), &m) == SAR_IndataErr);
        FUZZ_CHECK(m == mdLen);
    }
    return 0;
}
