// S_SAF_Ext_ImportCert: a certificate into a container once a match test
// proves it belongs to the container's key pair.
#include <cstring>
#include <new>

#include "base/log.h"
#include "device/skf_result.h"
#include "saf.h"
#include "services/key_pairs/internal.h"
#include "services/key_pairs/key_pairs.h"
#include "services/key_pairs/match_tests.h"

namespace tevo::services {

namespace {

constexpr char kRoutine[] = "S_SAF_Ext_ImportCert";

using MatchTest = uint32_t (*)(const device::Container &, const uint8_t *, uint32_t);

struct Test {
    const char *name;
    MatchTest run;
};

// The container's kind is told by its name: "RSA" in it makes an RSA
// container, anything else an SM2 one.
Test testFor(const char *containerName, uint32_t certType) {
    // The search is case-sensitive and accepts the letters at any position: "MyRSA01" gets an RSA
    // test, while "rsa01" gets an SM2 one.
    const bool rsa = std::strstr(containerName, "RSA") != nullptr;
    const bool sign = certType == kCertTypeSign;
    if (rsa)
        return sign ? Test{"__RSASignKeyPairMatchTest", key_pairs::__RSASignKeyPairMatchTest}
                    : Test{"__RSAEncKeyPairMatchTest", key_pairs::__RSAEncKeyPairMatchTest};
    return sign ? Test{"__SM2SignKeyPairMatchTest", key_pairs::__SM2SignKeyPairMatchTest}
                : Test{"__SM2EncKeyPairMatchTest", key_pairs::__SM2EncKeyPairMatchTest};
}

uint32_t importCert(SafAppHandle *h, const char *containerName, uint32_t certType, const uint8_t *cert,
                    uint32_t certLen) {
    // Its destructor closes the container and then unlocks the device, so the early returns below
    // need no cleanup, and the match test and the import run under one lock.
    key_pairs::FirstDeviceContainer open;
    if (uint32_t rv = open.open(*h, kRoutine, containerName)) return rv;
    const Test test = testFor(containerName, certType);
    // This has to come before the import, as no later step compares the certificate with the key.
    // The test already answers with a library code, so it is returned as it is; the driver's code
    // from the import needs translating first.
    if (uint32_t rv = test.run(open.container(), cert, certLen)) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportCert, %s [%s] rv = 0x%08X\n", test.name, containerName, rv);
        return rv;
    }
    const ULONG skf = open.container().importCertificate(certType == kCertTypeSign, cert, certLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportCert, SKF_ImportCertificate certType=%u skf_rv = 0x%08X\n", certType, skf);
        log::hexDump("pCertData", cert, certLen);
        return device::translateSkfResult(skf);
    }
    // Closed by hand, rather than left to the destructor, so that the driver's result can be
    // logged. The certificate is in the container by now, so a failed close does not turn success
    // into an error.
    const ULONG closed = open.close();
    if (closed != SAR_OK) TEVO_LOG_ERR("S_SAF_Ext_ImportCert, SKF_CloseContainer skf_rv = 0x%08X\n", closed);
    return SAR_Ok;
}

}  // namespace

uint32_t S_SAF_Ext_ImportCert(SafAppHandle *h, const char *containerName, uint32_t certType, const uint8_t *cert,
                              uint32_t certLen) {
    if (!containerName || !cert || !certLen) return SAR_IndataErr;
    try {
        // An allocation failure anywhere below unwinds through the container holder, which
        // releases container and lock, and reaches the caller as a result code.
        return importCert(h, containerName, certType, cert, certLen);
    } catch (const std::bad_alloc &) {
        TEVO_LOG_ERR("S_SAF_Ext_ImportCert, out of memory\n");
        return SAR_MemoryErr;
    }
}

}  // namespace tevo::services
