// The three signature checks by certificate on arbitrary input split into
// certificate, data and signature (see splitParts): SAF_VerifySignByCert,
// SAF_Ext_VerifySignHashByCert (SHA-1 and SHA-256) and
// SAF_EccVerifySignByCert (SM2).
#include "fuzz_util.h"

using namespace tevo::fuzz;

namespace {
constexpr SGD_UINT32 kSha1 = 2, kSha256 = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x10000) return 0;
    const std::vector<Block> parts = splitParts(data, size, 3);
    const Block &cert = parts[0], &in = parts[1], &sig = parts[2];

    SAF_VerifySignByCert(kSha256, uc(cert), cert.len(), uc(in), in.len(), uc(sig), sig.len());
    SAF_VerifySignByCert(kSha1, uc(cert), cert.len(), uc(in), in.len(), uc(sig), sig.len());
    SAF_Ext_VerifySignHashByCert(kSha256, uc(cert), cert.len(), uc(in), in.len(), uc(sig), sig.len());
    SAF_Ext_VerifySignHashByCert(kSha1, uc(cert), cert.len(), uc(in), in.len(), uc(sig), sig.len());
    SAF_EccVerifySignByCert(SGD_SM2_1, uc(cert), cert.len(), uc(in), in.len(), uc(sig), sig.len());
    return 0;
}
