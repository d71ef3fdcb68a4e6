// The companion module against the test doubles (found through
// LD_LIBRARY_PATH, PATH on Windows, as the library finds the real ones).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "device/companions.h"
#include "doubles/doubles_control.h"
#include "platform/dynload.h"

namespace {

// The macro turns the bare name into the platform's file name, so the same tests open the doubles
// on each system.
constexpr char kCommon[] = TEVO_PLATFORM_LIBRARY_NAME("tevo_common");
constexpr char kUa[] = TEVO_PLATFORM_LIBRARY_NAME("tevo_ua");
constexpr char kHistory[] = TEVO_PLATFORM_LIBRARY_NAME("KeyHistory");

// Opening by the same name gives the copy already in the process, so a setting made through the
// returned function is seen by the code under test. The handle is not closed, which keeps the
// returned address valid.
void *sym(const char *lib, const char *name) {
    // The instance the library loaded (one more reference, kept to the end).
    tevo::platform::LibraryHandle h = tevo::platform::openLibrary(lib);
    EXPECT_NE(h, nullptr) << tevo::platform::lastLibraryError();
    return h ? tevo::platform::librarySymbol(h, name) : nullptr;
}

// Reads a double's call record in two steps: with a null buffer the function returns the length,
// and the second call fills the text. The buffer has one byte more for the closing zero, which the
// last resize takes off again.
std::string calls(const char *lib, const char *fn) {
    auto get = reinterpret_cast<PFN_double_calls>(sym(lib, fn));
    size_t n = get(nullptr, 0);
    std::string s(n + 1, '\0');
    get(s.data(), s.size());
    s.resize(n);
    return s;
}

std::string commonCalls() { return calls(kCommon, "tc_double_calls"); }

// A self-signed certificate with the given serial.
std::string makeCert(long serial) {
    // The key is made anew for each certificate, so the DER length can differ from run to run.
    // Tests take it from size() and do not write it down.
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    // Signing comes last because the signature covers the serial, the dates and the public key set
    // above.
    X509_sign(x, key, EVP_sha256());
    // With a null pointer i2d_X509 allocates the buffer itself, so it must be given back with
    // OPENSSL_free after the copy.
    unsigned char *der = nullptr;
    int n = i2d_X509(x, &der);
    std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

TEST(CompanionsLoaded, ModuleStatusServiceStartsAtLoad) {
#if defined(_WIN32)
    GTEST_SKIP() << "the attach step runs from the DLL's entry point, which this executable (linking the library's "
                    "objects, not TEVO_CLIENT_SAF.dll) never calls";
#endif
    // The library's attach step ran before main.
    EXPECT_EQ(commonCalls().rfind("tevo_common:tc_module_status_init(1)\n", 0), 0u) << commonCalls();
}

// The status is asked for by the driver's bare file name: "/opt/drivers/libsoftskf.so.1" loses its
// folder and its ".so.1" and becomes "libsoftskf". The "lib" in front stays, so a name set in the
// double must carry it too.
TEST(CompanionsLoaded, ModuleStatusByDriverFileName) {
    reinterpret_cast<PFN_tc_double_set_module_status>(sym(kCommon, "tc_double_set_module_status"))(
        "libsoftskf", 1);
    EXPECT_EQ(tevo::device::moduleStatus("/opt/drivers/libsoftskf.so.1"), 1u);
    EXPECT_EQ(tevo::device::moduleStatus("libother.so"), 0u);
    std::string c = commonCalls();
    EXPECT_NE(c.find("tc_module_status_get(libsoftskf)\n"), std::string::npos) << c;
    EXPECT_NE(c.find("tc_module_status_get(libother)\n"), std::string::npos) << c;
}

TEST(CompanionsLoaded, StaleModulesFromTheEnvironment) {
    ::setenv("TEVO_COMMON_STALE_MODULES", "liba,libsoftskf2", 1);
    EXPECT_EQ(tevo::device::moduleStatus("libsoftskf2.so"), 1u);
    // "libsoftskf" is the beginning of the listed "libsoftskf2" but not an entry itself, so names
    // must be compared whole.
    EXPECT_EQ(tevo::device::moduleStatus("libsoftskf.so"), 0u);
}

TEST(CompanionsLoaded, RevocationBySerial) {
    // The double knows the serial as lower-case hex without a prefix, so "12ab" stands for the
    // 0x12ab given to makeCert. The second certificate differs by one in the serial and must pass.
    reinterpret_cast<PFN_tc_double_revoke_serial>(sym(kCommon, "tc_double_revoke_serial"))("12ab");
    std::string revoked = makeCert(0x12ab), good = makeCert(0x12ac);
    EXPECT_TRUE(tevo::device::certRevoked(reinterpret_cast<const uint8_t *>(revoked.data()), revoked.size()));
    EXPECT_FALSE(tevo::device::certRevoked(reinterpret_cast<const uint8_t *>(good.data()), good.size()));
    EXPECT_NE(commonCalls().find("tc_check_cert_revoke(serial=12ab,len=" + std::to_string(revoked.size()) + ",0)"),
              std::string::npos);
}

// The switch is asked for again at each usageReportOn call and not remembered, which is why
// tua_check_switch stands twice in the record and the change from off to on is seen at once.
TEST(CompanionsLoaded, UsageReports) {
    EXPECT_FALSE(tevo::device::usageReportOn());
    reinterpret_cast<PFN_tua_double_set_switch>(sym(kUa, "tua_double_set_switch"))(1);
    EXPECT_TRUE(tevo::device::usageReportOn());
    reinterpret_cast<PFN_tua_double_set_add_result>(sym(kUa, "tua_double_set_add_result"))(7);
    const uint8_t data[] = {0xde, 0xad}, sig[] = {0x01};
    // The companion's own result comes back unchanged, here the 7 set above.
    EXPECT_EQ(tevo::device::usageAddSignAction("S_SAF_RsaSign", "0a1b", 1, 2, data, 2, sig, 1), 7);
    tevo::device::usageClientInfo();
    // The whole record is compared, so a further usage call placed in this test needs its line
    // here.
    EXPECT_EQ(calls(kUa, "tua_double_calls"),
              "tevo_ua:tua_check_switch(19)\n"
              "tevo_ua:tua_check_switch(19)\n"
              "tevo_ua:tua_add_sign_action(-1,S_SAF_RsaSign,0a1b,1,2,dead,2,01,1,0,0)\n"
              "tevo_ua:tua_get_client_info()\n");
}

TEST(CompanionsLoaded, DeviceHistory) {
    tevo::device::DeviceRecord rec{};
    EXPECT_NE(tevo::device::lastDeviceInfo(&rec), 0);  // nothing recorded yet
    // The first argument is the result the double will return; the type and the mask follow.
    reinterpret_cast<PFN_kh_double_set_last>(sym(kHistory, "kh_double_set_last"))(0, 12, 64);
    ASSERT_EQ(tevo::device::lastDeviceInfo(&rec), 0);
    EXPECT_EQ(rec.type(), 12u);
    EXPECT_EQ(rec.mask(), 64u);

    const uint32_t types[] = {3, 5, 17};
    reinterpret_cast<PFN_kh_double_set_all>(sym(kHistory, "kh_double_set_all"))(0, types, 3);
    std::vector<tevo::device::DeviceRecord> all;
    ASSERT_TRUE(tevo::device::allDeviceInfo(&all));
    ASSERT_EQ(all.size(), 3u);
    // The last entry is checked to show that the records are walked with the right size; a wrong
    // step would already miss the 17.
    EXPECT_EQ(all[2].type(), 17u);
    // A result other than 0 from the companion has to turn into false.
    reinterpret_cast<PFN_kh_double_set_all>(sym(kHistory, "kh_double_set_all"))(-5, types, 0);
    EXPECT_FALSE(tevo::device::allDeviceInfo(&all));
}

TEST(CompanionsLoaded, DeviceHistoryFromTheEnvironment) {
    ::setenv("TEVO_KEYHISTORY_LAST", "11:8", 1);
    ::setenv("TEVO_KEYHISTORY_ALL", "1,2", 1);
    tevo::device::DeviceRecord rec{};
    // The variable holds type and mask as "11:8", while the list for all devices holds types
    // alone.
    ASSERT_EQ(tevo::device::lastDeviceInfo(&rec), 0);
    EXPECT_EQ(rec.type(), 11u);
    EXPECT_EQ(rec.mask(), 8u);
    std::vector<tevo::device::DeviceRecord> all;
    ASSERT_TRUE(tevo::device::allDeviceInfo(&all));
    EXPECT_EQ(all.size(), 2u);
}

TEST(CompanionsLoaded, LegacyLibraryAbsentMeansNoLegacyKey) {
    EXPECT_EQ(tevo::device::legacyApi(), nullptr);
}

}  // namespace
