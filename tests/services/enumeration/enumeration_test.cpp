// SAF_EnumCertificates / SAF_EnumKeyContainerInfo over the software token.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "device/container_names.h"
#include "saf.h"
#include "services/context/app_handle.h"
#include "services/context/context.h"
#include "softskf_test.h"
#include "support/saf_token_env.h"
#include "support/test_env.h"

namespace {

using tevo::pki::ContainerSpec;
using tevo::pki::DeviceLayout;
using tevo::pki::KeyType;
using tevo::test::SafTokenEnv;

// Checks how enumeration turns the containers provisioned in a token store into listed names, key
// usages and certificates, and what it keeps between calls. A test describes devices as layouts,
// start() builds the store and initialises the library, and certs() copies the enumerated list for
// comparison with the provisioned data. Each listed container takes two neighbouring entries,
// encryption first and signing second, so many checks step by two. Further tests cover stale
// applications, several drivers, the container limit and the release of a list.
ContainerSpec container(const std::string &name, KeyType type, int bits = 2048) {
    ContainerSpec c;
    c.name = name;
    c.type = type;
    c.rsaBits = bits;
    return c;
}

// Two devices whose containers cover the naming cases: a plain name, one that already contains
// SM2, an RSA key, one without an encryption certificate, and the scan container.
std::vector<DeviceLayout> layout() {
    std::vector<DeviceLayout> l = tevo::pki::standardLayout();
    ContainerSpec noEnc = container("NoEnc", KeyType::Sm2);
    // Without this certificate the container is left out of the listing, so five of the six
    // containers are expected.
    noEnc.importEncCert = false;
    l[0].containers = {container("Foo", KeyType::Sm2), container("SM2_Foo", KeyType::Sm2),
                       container("Bar", KeyType::Rsa, 1024), noEnc, container("SCAN_CONTAINER", KeyType::Sm2)};
    // Starts as a copy of the first device, so name, serial and containers must all be replaced to
    // make it a separate one.
    DeviceLayout second = l[0];
    second.device.name = "SOFTSKF-TEST-2";
    second.device.serial = "TT0000000002";
    second.containers = {container("Baz", KeyType::Sm2)};
    l.push_back(second);
    return l;
}

// Owns its strings and bytes, so a result stays usable after the list it came from is gone or
// another enumeration has run.
struct Listed {
    std::string name;
    uint32_t usage;
    std::vector<uint8_t> cert;
};

// Holds one token environment and one library handle per test. start() must come before certs(),
// and provisioned() gives the data to compare against.
class EnumerationTest : public ::testing::Test {
protected:
    void start(const std::vector<uint32_t> &flags, const std::vector<DeviceLayout> &l = layout()) {
        ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of this product family is present
        env_ = std::make_unique<SafTokenEnv>(l);
        env_->writeFamilyConfig("test.xml", flags);
        ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok) << env_->logText();
    }
    // h_ stays null when a test did not initialise, and then there is nothing to finalise.
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }
    std::vector<Listed> certs() {
        SGD_USR_CERT_ENUMLIST list{};
        if (SAF_EnumCertificates(h_, &list) != SAR_Ok) {
            // ASSERT macros need a void function, so the failure is recorded by hand and an empty
            // result returned.
            ADD_FAILURE() << "SAF_EnumCertificates failed";
            return {};
        }
        std::vector<Listed> out;
        // The list points into certificate data held by the library, so name and bytes are copied
        // out here.
        for (uint32_t i = 0; i < list.certCount; ++i)
            out.push_back({std::string(reinterpret_cast<char *>(list.containerName[i]), list.containerNameLen[i]),
                           list.keyUsage[i], std::vector<uint8_t>(list.certificate[i], list.certificate[i] + list.certificateLen[i])});
        return out;
    }
    // The reference points into env_'s store and is valid as long as env_ is not replaced. An
    // unknown name throws, which ends the test as a failure.
    const tevo::pki::ProvisionedContainer &provisioned(size_t device, const std::string &name) {
        for (const auto &c : env_->store.devices[device].containers)
            if (c.name == name) return c;
        throw std::runtime_error("no container " + name);
    }
    std::unique_ptr<SafTokenEnv> env_;
    SGD_HANDLE h_ = nullptr;
};

// The store does hold containers, but with the history variable unset both enumerations refuse.
// start() is not used because it sets that variable.
TEST_F(EnumerationTest, NoKeyOfAnyKind) {
    env_ = std::make_unique<SafTokenEnv>(tevo::pki::standardLayout());
    ::unsetenv("TEVO_KEYHISTORY_LAST");
    env_->writeFamilyConfig("test.xml", {0x1});
    ASSERT_EQ(SAF_Initialize(&h_, const_cast<char *>("test.xml")), SAR_Ok);
    SGD_USR_CERT_ENUMLIST certs;
    SGD_KEYCONTAINERINFO_ENUMLIST keys;
    EXPECT_EQ(SAF_EnumCertificates(h_, &certs), SAR_NotExportErr);
    EXPECT_EQ(SAF_EnumKeyContainerInfo(h_, &keys), SAR_NotExportErr);
    EXPECT_NE(env_->logText().find("S_SAF_EnumCertificates, not exist TEVO key , rv =  33555217\n"), std::string::npos);
}

TEST_F(EnumerationTest, NamesUsagesAndCertificates) {
    start({0x1});
    std::vector<Listed> got = certs();
    // Foo and Bar get their key kind appended, SM2_Foo already names it and gets the indices
    // alone, and the scan container stays bare. Baz sits on the second device, hence D1.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Foo_Append_SM2_CONTAINER_T0_D0", "Foo"}, {"SM2_Foo_T0_D0", "SM2_Foo"},
        {"Bar_Append_RSA_1024_CONTAINER_T0_D0", "Bar"}, {"SCAN_CONTAINER", "SCAN_CONTAINER"},
        {"Baz_Append_SM2_CONTAINER_T0_D1", "Baz"}};
    ASSERT_EQ(got.size(), 2 * expected.size()) << env_->logText();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        // The listed name decides which device's provisioned data to compare with: D1 means index
        // 1, all others index 0.
        const auto &p = provisioned(expected[i].first.find("_D1") != std::string::npos ? 1 : 0, expected[i].second);
        EXPECT_EQ(got[2 * i].name, expected[i].first);
        EXPECT_EQ(got[2 * i].usage, 1u);
        EXPECT_EQ(got[2 * i].cert, p.encCert->der());
        EXPECT_EQ(got[2 * i + 1].name, expected[i].first);
        EXPECT_EQ(got[2 * i + 1].usage, 2u);
        EXPECT_EQ(got[2 * i + 1].cert, p.signCert.der());
    }
    // The trace of NoEnc: exporting its encryption certificate failed, and the walk went on to the
    // next container.
    EXPECT_NE(env_->logText().find("enumContainerCerts, SKF_ExportCertificate(FALSE) rv = 0x0A00001C"), std::string::npos);

    SGD_KEYCONTAINERINFO_ENUMLIST keys;
    ASSERT_EQ(SAF_EnumKeyContainerInfo(h_, &keys), SAR_Ok);
    ASSERT_EQ(keys.keyPairCount, 10u);
    // In the order of expected: 1 for the SM2 containers and 2 for the RSA one. The scan container
    // reports 0 although its key is SM2.
    const uint32_t types[] = {1, 1, 2, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(keys.keyType[2 * i], types[i]) << i;
        EXPECT_EQ(keys.keyUsage[2 * i + 1], 2u);
    }
    // The names lead back to their devices: the scan container, and a
    // login on the second device.
    int32_t drv = -1, dev = -1;
    // This name has no indices, so the lookup depends on what enumeration recorded. Starting both
    // at -1 makes sure the zeros were really written.
    ASSERT_EQ(tevo::device::GetIndexFromContainerName(reinterpret_cast<const uint8_t *>("SCAN_CONTAINER"), 14, &drv,
                                                      &dev, nullptr, nullptr, 2),
              SAR_Ok);
    EXPECT_EQ(drv, 0);
    EXPECT_EQ(dev, 0);
    SGD_UINT32 retry = 0;
    EXPECT_EQ(SAF_Login(h_, 1, reinterpret_cast<SGD_UCHAR *>(const_cast<char *>("Baz_Append_SM2_CONTAINER_T0_D1")), 30,
                        reinterpret_cast<SGD_UCHAR *>(const_cast<char *>("user1234")), 8, &retry),
              SAR_Ok);
}

// A second pass must find the known devices again and not add them, which would shift the D
// numbers in the names.
TEST_F(EnumerationTest, RepeatedEnumerationKeepsNamesAndDevices) {
    start({0x1});
    std::vector<Listed> first = certs();
    // The application's own state is read here, since the device count is not part of the
    // enumerated list.
    auto *h = tevo::services::currentApp();
    EXPECT_EQ(h->devices.count, 2u);
    std::vector<Listed> second = certs();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_EQ(h->devices.count, 2u);
}

// A driver's module name, as the stale-module list names it: its file name
// without the extension (libsoftskf_f1, softskf_f1 on Windows).
std::string moduleName(const std::string &path) { return std::filesystem::path(path).stem().string(); }

// Naming a loaded driver as stale must make the next enumeration close its applications and open
// them afresh, with the same ten entries as a result.
TEST_F(EnumerationTest, StaleApplicationsAreReopened) {
    start({0x1});
    ASSERT_FALSE(certs().empty());
    auto enable = reinterpret_cast<PFN_SOFTSKF_EnableCallLog>(env_->driverSymbol(env_->driverCopy("f1"), "SOFTSKF_EnableCallLog"));
    auto get = reinterpret_cast<PFN_SOFTSKF_GetCallLog>(env_->driverSymbol(env_->driverCopy("f1"), "SOFTSKF_GetCallLog"));
    // Recording begins after the first enumeration, so its opens cannot be mistaken for the
    // reopening.
    enable(TRUE);
    ::setenv("TEVO_COMMON_STALE_MODULES", moduleName(env_->driverCopy("f1")).c_str(), 1);
    EXPECT_EQ(certs().size(), 10u);
    char log[65536];
    ULONG len = sizeof log;
    ASSERT_EQ(get(log, &len), SAR_OK);
    std::string calls = log;
    size_t close = calls.find("SKF_CloseApplication\n");
    ASSERT_NE(close, std::string::npos) << calls;
    // The search starts at the close, so an open logged before it does not count.
    EXPECT_NE(calls.find("SKF_OpenApplication\n", close), std::string::npos);
}

// A stale application goes even when its device does not lock, and a device
// the walk could not lock is not unlocked.
TEST_F(EnumerationTest, StaleApplicationOfADeviceThatDoesNotLock) {
    start({0x1});
    ASSERT_FALSE(certs().empty());
    const std::string copy = env_->driverCopy("f1");
    auto enable = reinterpret_cast<PFN_SOFTSKF_EnableCallLog>(env_->driverSymbol(copy, "SOFTSKF_EnableCallLog"));
    auto get = reinterpret_cast<PFN_SOFTSKF_GetCallLog>(env_->driverSymbol(copy, "SOFTSKF_GetCallLog"));
    auto failNext = reinterpret_cast<PFN_SOFTSKF_FailNext>(env_->driverSymbol(copy, "SOFTSKF_FailNext"));
    enable(TRUE);
    ::setenv("TEVO_COMMON_STALE_MODULES", moduleName(env_->driverCopy("f1")).c_str(), 1);
    // Fails one lock, which hits the first of the two devices; the second locks normally.
    ASSERT_EQ(failNext("SKF_LockDev", SAR_FAIL, 1), SAR_OK);
    // The failed lock touches the clean-up alone: the walk that follows still lists both devices
    // in full.
    EXPECT_EQ(certs().size(), 10u);
    char log[65536];
    ULONG len = sizeof log;
    ASSERT_EQ(get(log, &len), SAR_OK);
    const std::string calls = log;
    // rfind with position 0 tests for a prefix. The first device shows lock and close with no
    // unlock, the second lock, close and unlock, and SKF_EnumDev then begins the new walk.
    EXPECT_EQ(calls.rfind("SKF_LockDev\nSKF_CloseApplication\n"
                          "SKF_LockDev\nSKF_CloseApplication\nSKF_UnlockDev\nSKF_EnumDev\n",
                          0),
              0u)
        << calls;
}

// Two driver copies see the same store, so its two containers are listed once per driver: 2
// drivers, 2 containers, 2 entries each make 8. The device number runs on across drivers, giving
// T1_D1 and not T1_D0.
TEST_F(EnumerationTest, EveryDriverInstanceNamesItsOwnCopies) {
    start({0x1, 0x4}, tevo::pki::standardLayout());
    std::vector<Listed> got = certs();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].name, "TEVO_SM2_T0_D0");
    EXPECT_EQ(got[2].name, "TEVO_RSA_Append_RSA_2048_CONTAINER_T0_D0");
    EXPECT_EQ(got[4].name, "TEVO_SM2_T1_D1");
    EXPECT_EQ(got[6].name, "TEVO_RSA_Append_RSA_2048_CONTAINER_T1_D1");
}

// One container more than the limit: the first 32 are kept with two entries each, 64 in all, and
// C32 is dropped with a log line while the call still succeeds.
TEST_F(EnumerationTest, AtMostThirtyTwoContainers) {
    std::vector<DeviceLayout> l = tevo::pki::standardLayout();
    l[0].containers.clear();
    // The SM2 prefix keeps the listed names short, as they get the indices alone.
    for (int i = 0; i < 33; ++i) l[0].containers.push_back(container("SM2_C" + std::to_string(i), KeyType::Sm2));
    start({0x1}, l);
    std::vector<Listed> got = certs();
    EXPECT_EQ(got.size(), 64u);
    EXPECT_EQ(got.back().name, "SM2_C31_T0_D0");
    EXPECT_NE(env_->logText().find("enumContainerCerts, more than 32 containers"), std::string::npos);
}

TEST_F(EnumerationTest, HandleChecksAndFree) {
    SGD_USR_CERT_ENUMLIST certs;
    SGD_KEYCONTAINERINFO_ENUMLIST keys;
    // Before any initialisation.
    EXPECT_EQ(SAF_EnumCertificates(nullptr, &certs), SAR_ObjErr);
    EXPECT_EQ(SAF_EnumKeyContainerInfo(nullptr, &keys), SAR_ObjErr);
    // With no library initialised, freeing under a null handle succeeds, although enumerating
    // under it is refused. After start() the same free is refused as well.
    EXPECT_EQ(SAF_EnumCertificatesFree(nullptr, &certs), SAR_Ok);
    EXPECT_EQ(SAF_EnumKeyContainerInfoFree(nullptr, &keys), SAR_Ok);
    start({0x1});
    EXPECT_EQ(SAF_EnumCertificatesFree(nullptr, &certs), SAR_ObjErr);
    EXPECT_EQ(SAF_EnumCertificates(h_, nullptr), SAR_IndataErr);
    ASSERT_EQ(SAF_EnumCertificates(h_, &certs), SAR_Ok);
    ASSERT_GT(certs.certCount, 0u);
    // Remembers where the listed certificate lives, to show below that freeing the list leaves
    // that storage in place.
    const uint8_t *cached = certs.certificate[0];
    ASSERT_EQ(SAF_EnumCertificatesFree(h_, &certs), SAR_Ok);
    SGD_USR_CERT_ENUMLIST zero;
    std::memset(&zero, 0, sizeof zero);
    // The whole structure must be zero after the free, counts and pointers alike, so no stale
    // pointer remains with the caller.
    EXPECT_EQ(std::memcmp(&certs, &zero, sizeof zero), 0);
    // The cache itself stays.
    auto *h = tevo::services::currentApp();
    // The cache entry still sits at the remembered address: the list borrowed the data, and the
    // library goes on owning it.
    EXPECT_EQ(h->containerCerts.entries[0].cert.data(), cached);
    EXPECT_NE(env_->logText().find("\"SAF_EnumCertificatesFree\": hAppHandle is invalid!"), std::string::npos);
}

}  // namespace
