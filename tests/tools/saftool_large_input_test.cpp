// saftool over data past 4 GiB: hashed and signed whole, in pieces, with
// flat memory; refused, with the limit named, where one library call takes
// the data whole.  The data streamed comes through a pipe from /dev/zero (a
// fresh sparse file is as good but slower: its first read fills the page
// cache with 4 GiB of zeros); the refusals read a sparse file's size alone.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cstdint>
#include <string>

#include "saftool_fixture.h"
#include "support/test_env.h"

namespace {

using namespace saftool_test;

#if defined(_WIN32)
// Under Wine the flat-memory checks cannot be made: an address-space limit
// (prlimit) stops Wine itself, and the children's peak resident size is the
// native shell's view, not saftool.exe's.
constexpr const char *kWineSkip =
    "the memory limit and the children's peak resident size measure Wine, not saftool.exe: not checkable under Wine";

TEST(Saftool, HashPastFourGiBIsOfTheWholeDataInFlatMemory) { GTEST_SKIP() << kWineSkip; }

TEST_F(SaftoolStore, SigningPastFourGiBSignsTheWholeDataInFlatMemory) { GTEST_SKIP() << kWineSkip; }
#else

// The size whose low 32 bits are 3: a length cut to 32 bits hashes 3 bytes.
constexpr uint64_t kPastFourGiB = (uint64_t{1} << 32) + 3;
// openssl dgst -sha256 of 4 GiB + 3 zero bytes.
constexpr const char *kSha256PastFourGiB = "930fa067940ff8d9f427e3a116b7598503c70ce7380d66ff65f8de33d558f7f3";
constexpr long kMemoryLimitKiB = 256 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A command prefix limiting the address space far below the data's size.
// Sanitizer run-times reserve terabytes of it, so their builds rely on the
// peak resident size alone.
std::string underMemoryLimit() {
    return kSanitized ? "" : "prlimit --as=" + std::to_string(kMemoryLimitKiB * 1024) + " ";
}

// The largest resident size of any subprocess this test waited for.
long peakChildResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// A shell command writing the data to standard output.
std::string zerosPastFourGiB() { return "head -c " + std::to_string(kPastFourGiB) + " /dev/zero | "; }

std::string sparseFile(const std::string &dir) {
    const std::string path = dir + "/large";
    Result r = run("truncate -s " + std::to_string(kPastFourGiB) + " " + quote(path));
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

TEST(Saftool, HashPastFourGiBIsOfTheWholeDataInFlatMemory) {
    Result r = run(zerosPastFourGiB() + underMemoryLimit() + saftool() + " hash --alg sha256 --progress");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string digestLine = std::string(kSha256PastFourGiB) + "\n";
    ASSERT_GE(r.out.size(), digestLine.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - digestLine.size()), digestLine) << r.out;
    EXPECT_NE(r.out.find("saftool hash: 4.00 GiB read\n"), std::string::npos) << r.out;
    EXPECT_LT(peakChildResidentKiB(), kMemoryLimitKiB);

    // SM3 without Z is one library call: refused before anything is read.
    const std::string large = sparseFile(tevo::test::makeTempDir("saftool-large"));
    Result sm3 = run(saftool() + " hash --alg sm3 --in " + quote(large));
    EXPECT_EQ(sm3.status, 1) << sm3.out;
    EXPECT_NE(sm3.out.find(large + " holds 4294967299 bytes: SM3 without a signer's Z goes through one SAF_Hash "
                                   "call, which takes 1 to 1879048192 bytes"),
              std::string::npos)
        << sm3.out;
}

TEST_F(SaftoolStore, SigningPastFourGiBSignsTheWholeDataInFlatMemory) {
    const std::string sig = file("large.sig"), digest = file("large.sha256");
    Result s = run(zerosPastFourGiB() + "SAFTOOL_PIN=" + std::string(kPin) + " " + underMemoryLimit() + saftool() +
                   " --home " + quote(home_) + " sign --alg rsa --out " + quote(sig));
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_LT(peakChildResidentKiB(), kMemoryLimitKiB);
    std::string digestBytes;
    for (size_t i = 0; i + 1 < std::string(kSha256PastFourGiB).size(); i += 2)
        digestBytes.push_back(static_cast<char>(std::stoi(std::string(kSha256PastFourGiB).substr(i, 2), nullptr, 16)));
    tevo::test::writeFile(digest, digestBytes);
    Result o = run("openssl pkeyutl -verify -pubin -inkey " + quote(publicKeyOf("DEMO_RSA_2048-sign")) +
                   " -pkeyopt digest:sha256 -in " + quote(digest) + " -sigfile " + quote(sig));
    EXPECT_EQ(o.status, 0) << o.out;

    // Encryption takes the data in one library call: refused, the limit
    // named, before anything is read.
    const std::string large = sparseFile(work_);
    struct Case {
        const char *alg, *limit;
    };
    for (const Case &c : {Case{"sm2", "SM2 encryption takes 1 to 1879048192 bytes"},
                          Case{"rsa", "RSA encryption (PKCS#1 v1.5) with this 2048-bit key takes 1 to 245 bytes"}}) {
        SCOPED_TRACE(c.alg);
        Result e = tool(std::string("encrypt --alg ") + c.alg + " --in " + quote(large) + " --out " +
                        quote(file("large.enc")));
        EXPECT_EQ(e.status, 1) << e.out;
        EXPECT_NE(e.out.find(large + " holds 4294967299 bytes: " + c.limit), std::string::npos) << e.out;
    }
}

#endif
}  // namespace
