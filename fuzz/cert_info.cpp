// Certificate information of every type on arbitrary DER:
// SAF_GetCertificateInfo (every info type) and SAF_GetExtTypeInfo (every
// extension type, and type 28 under a few OIDs).  Each call parses the
// certificate again, so the too-small-buffer step of the output protocol is
// taken for one call per input, picked by the last input byte.
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {

constexpr SGD_UINT32 kInfoTypes[] = {1,    2,    3,    4,    5,    6,    7,       8,       9,       0x21,
                                     0x22, 0x23, 0x31, 0x32, 0x33, 0x34, 0x10001, 0x10002, 0x10003, 0x10004};
constexpr const char *kOids[] = {"1.2.86.21.1.3", "1.2.86.11.7.1", "1.2.156.10260.4.1.1", "0.6.3.1040.55",
                                 "2.5.29.19",     "1.2.3",         "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block cert(data, size);
    const size_t shortCall = data[size - 1] % 41;
    size_t call = 0;
    Bytes info;
    for (SGD_UINT32 type : kInfoTypes) {
        fetch(
            [&](SGD_UCHAR *out, SGD_UINT32 *len) {
                return SAF_GetCertificateInfo(nullptr, uc(cert), cert.len(), type, out, len);
            },
            &info, true, call++ == shortCall);
    }
    for (SGD_UINT32 type = 16; type <= 29; ++type) {
        fetch([&](SGD_UCHAR *out, SGD_UINT32 *len) {
                  return SAF_GetExtTypeInfo(nullptr, uc(cert), cert.len(), type, nullptr, 0, out, len);
              },
              &info, true, call++ == shortCall);
    }
    for (const char *oid : kOids) {
        const Block o(reinterpret_cast<const uint8_t *>(oid), std::strlen(oid));
        fetch([&](SGD_UCHAR *out, SGD_UINT32 *len) {
                  return SAF_GetExtTypeInfo(nullptr, uc(cert), cert.len(), 28, uc(o), o.len(), out, len);
              },
              &info, true, call++ == shortCall);
    }
    return 0;
}
