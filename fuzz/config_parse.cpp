// The configuration parser (services/config: readConfigFile) on arbitrary
// text: whatever it accepts stays within the record's limits.  The XML
// parser is a system library without ASan instrumentation, so the text ends
// right before an inaccessible page: a read past its terminating zero traps.
#include "services/config/config_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_util.h"

using namespace tevo::fuzz;
namespace svc = tevo::services;

namespace {

constexpr size_t kMaxText = 0x40000;

// kMaxText + 1 bytes of room, then a page without access; reused by every run.
char *roomBeforeGuard() {
    static char *end = [] {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t room = (kMaxText + 1 + page - 1) / page * page;
        void *m = ::mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(m != MAP_FAILED);
        char *guard = static_cast<char *>(m) + room;
        FUZZ_CHECK(::mprotect(guard, page, PROT_NONE) == 0);
        return guard;
    }();
    return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxText) return 0;
    // The parser takes zero-terminated text.
    char *text = roomBeforeGuard() - (size + 1);
    std::memcpy(text, data, size);
    text[size] = 0;
    svc::SafConfig cfg;
    const int32_t rv = svc::readConfigFile(text, &cfg);
    FUZZ_CHECK(rv == 0 || rv == svc::kConfigUnusable);

    for (const svc::ConfiguredDriver &d : cfg.drivers) FUZZ_CHECK(std::memchr(d.name, 0, sizeof d.name) != nullptr);
    FUZZ_CHECK(cfg.deviceLibNum <= svc::kMaxConfiguredDrivers);
    FUZZ_CHECK(cfg.rootCANum <= svc::kMaxTrustCerts && cfg.CANum <= svc::kMaxTrustCerts);
    if (rv != 0) return 0;
    FUZZ_CHECK(cfg.crlFileName.size() <= svc::kMaxCrlFileNameLen);
    FUZZ_CHECK(cfg.tspEndpoint.size() <= svc::kMaxTspEndpointLen);
    FUZZ_CHECK(cfg.tsUrl.size() <= svc::kMaxTsUrlLen);
    FUZZ_CHECK(cfg.tsUserName.size() <= svc::kMaxTsCredentialLen && cfg.tsPassword.size() <= svc::kMaxTsCredentialLen);
    // Element texts lose every blank.
    for (const std::string *s : {&cfg.crlFileName, &cfg.tspEndpoint, &cfg.tsUserName, &cfg.tsPassword})
        for (char ch : *s) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(ch)));
    for (uint32_t i = 0; i < cfg.rootCANum; ++i)
        for (char ch : cfg.rootCAs[i]) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(ch)));
    return 0;
}
