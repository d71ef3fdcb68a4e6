// Detecting the legacy key from the device history, listing its two
// containers, and closing the legacy library at SAF_Finalize.
#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "legacy_fixture.h"
#include "services/context/app_handle.h"
#include "services/context/context.h"
#include "support/test_env.h"

namespace legacy_test {
namespace {

// Reads the variable on each call, so it follows the directory of the current case. It must be
// set, since a std::string cannot be built from null.
std::string logText() {
    return tevo::test::readLog(std::string(std::getenv("TEVO_COMMON_APPDATA")) + "/TEVO/log/tevo_client_saf.log");
}

// The rows sit at the edges of the type ranges. Types 10 and 17 open the legacy library, 18 and 39
// count as a key without being legacy, 9, 40 and 200 are no key, and 201 is one again.
TEST(OldKeyDetection, ByDeviceType) {
    tevo::test::freshCommonAppData(true);
    struct Case {
        const char *last;  // "type:mask", or null: no last device
        uint32_t keyPresent, legacy;
        std::string calls;
    } cases[] = {
        {nullptr, 0, 0, ""},
        {"9:0", 0, 0, ""},
        {"10:0", 1, 1, "TEVO_API:TEVO_SetDeviceType(10)\nTEVO_API:TEVO_Initialize()\n"},
        {"13:0", 1, 1, "TEVO_API:TEVO_SetDeviceType(13)\nTEVO_API:TEVO_Initialize()\n"},
        {"17:0", 1, 1, "TEVO_API:TEVO_SetDeviceType(17)\nTEVO_API:TEVO_Initialize()\n"},
        {"18:0", 1, 0, ""},
        {"39:0", 1, 0, ""},
        {"40:0", 0, 0, ""},
        {"200:0", 0, 0, ""},
        {"201:0", 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.last ? c.last : "none");
        // The environment belongs to the whole process, so the row without a last device has to
        // remove the variable, not merely leave it alone.
        if (c.last)
            ::setenv("TEVO_KEYHISTORY_LAST", c.last, 1);
        else
            ::unsetenv("TEVO_KEYHISTORY_LAST");
        // The calls are compared as one whole string, so each row starts from a reset double. The
        // new handle likewise carries no legacy key over from the row before, which would bring in
        // a TEVO_Finalize.
        legacy<PFN_double_reset>("tapi_double_reset")();
        tevo::services::SafAppHandle h;
        EXPECT_EQ(tevo::services::CheckAndInitializeOldKey(&h), SAR_Ok);
        EXPECT_EQ(h.keyPresent, c.keyPresent);
        EXPECT_EQ(h.legacyKey, c.legacy);
        EXPECT_EQ(legacyCalls(), c.calls);
    }
}

// A legacy key found again closes the legacy library before opening it anew.
TEST(OldKeyDetection, AgainFinalizesFirst) {
    tevo::test::freshCommonAppData(true);
    ::setenv("TEVO_KEYHISTORY_LAST", "12:0", 1);
    // One handle goes through both detections, as it would when the device history changes during
    // a session.
    tevo::services::SafAppHandle h;
    ASSERT_EQ(tevo::services::CheckAndInitializeOldKey(&h), SAR_Ok);
    ::setenv("TEVO_KEYHISTORY_LAST", "15:0", 1);
    ASSERT_EQ(tevo::services::CheckAndInitializeOldKey(&h), SAR_Ok);
    // The order matters as much as the calls: the library opened for type 12 is closed before type
    // 15 is set, and the type is set before each TEVO_Initialize.
    EXPECT_EQ(legacyCalls(),
              "TEVO_API:TEVO_SetDeviceType(12)\nTEVO_API:TEVO_Initialize()\n"
              "TEVO_API:TEVO_Finalize()\nTEVO_API:TEVO_SetDeviceType(15)\nTEVO_API:TEVO_Initialize()\n");
    EXPECT_EQ(h.lastDeviceType, 15u);
}

// A refusal ends the sequence at once: when TEVO_SetDeviceType fails, TEVO_Initialize is not
// called. The double's -5 appears in the log, and the caller gets SAR_UnknownErr.
TEST(OldKeyDetection, LegacyLibraryRefuses) {
    struct Case {
        const char *function;
        std::string line;
        std::string calls;
    } cases[] = {
        {"TEVO_SetDeviceType", "CheckAndInitializeOldKey , TEVO_SetDeviceType rv = -5 gdd.devType = 12\n",
         "TEVO_API:TEVO_SetDeviceType(12)\n"},
        {"TEVO_Initialize", "CheckAndInitializeOldKey , TEVO_Initialize rv = -5 gdd.devType = 12\n",
         "TEVO_API:TEVO_SetDeviceType(12)\nTEVO_API:TEVO_Initialize()\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
        ::setenv("TEVO_KEYHISTORY_LAST", "12:0", 1);
        // The second row needs TEVO_SetDeviceType to succeed again, so the double is reset before
        // the new failure is set up.
        legacy<PFN_double_reset>("tapi_double_reset")();
        legacy<PFN_tapi_double_fail>("tapi_double_fail")(c.function, -5);
        tevo::services::SafAppHandle h;
        EXPECT_EQ(tevo::services::CheckAndInitializeOldKey(&h), SAR_UnknownErr);
        // The flag stays set after the failure. It tells what kind of key was found, not that its
        // library is open.
        EXPECT_EQ(h.legacyKey, 1u);
        EXPECT_EQ(legacyCalls(), c.calls);
        EXPECT_NE(logText().find(c.line), std::string::npos) << logText();
    }
}

// The enumeration fails with SAR_NotExportErr when the legacy key cannot start.
TEST_F(LegacyTest, EnumerationFailsWhenTheLegacyKeyCannotStart) {
    start(2048, 12, false);
    // Set up after start, so the failure meets the detection that each enumeration runs for
    // itself.
    legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Initialize", -5);
    SGD_USR_CERT_ENUMLIST certs;
    SGD_KEYCONTAINERINFO_ENUMLIST keys;
    EXPECT_EQ(SAF_EnumCertificates(h_, &certs), SAR_NotExportErr);
    EXPECT_EQ(SAF_EnumKeyContainerInfo(h_, &keys), SAR_NotExportErr);
    // The logged number is the detection's SAR_UnknownErr in decimal, 33554433 or 0x02000001. The
    // enumerations turn it into SAR_NotExportErr for their caller.
    EXPECT_TRUE(logHas("S_SAF_EnumCertificates, CheckAndInitializeOldKey , rv =  33554433\n")) << env_->logText();
    EXPECT_TRUE(logHas("S_SAF_EnumKeyContainerInfo, CheckAndInitializeOldKey , rv =  33554433\n"));
}

// The legacy key's two certificates come first, named by the key's size;
// the SKF devices' containers follow.
TEST_F(LegacyTest, TwoContainersNamedByKeySize) {
    // The key type follows the size as well: 2 for 1024 bits and 3 for 2048. The SM2 container
    // after them has type 1.
    struct Case {
        int bits;
        const char *name;
        uint32_t keyType;
    } cases[] = {{1024, "RSA_1024_CONTAINER", 2}, {2048, "RSA_2048_CONTAINER", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        // The handle of the round before is finalized first, since start puts a new one into h_.
        if (h_) SAF_Finalize(h_);
        h_ = nullptr;
        start(c.bits);
        SGD_USR_CERT_ENUMLIST certs;
        ASSERT_EQ(SAF_EnumCertificates(h_, &certs), SAR_Ok);
        ASSERT_EQ(certs.certCount, 4u) << env_->logText();  // the legacy key and TEVO_SM2
        // Encryption comes before signing, which is why the expected usage is i + 1: 1 for
        // encryption at index 0 and 2 for signing at index 1.
        const Bytes want[] = {id_->encCert.der(), id_->signCert.der()};
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(certs.containerName[i]), certs.containerNameLen[i]), c.name);
            EXPECT_EQ(certs.keyUsage[i], i + 1);
            EXPECT_EQ(Bytes(certs.certificate[i], certs.certificate[i] + certs.certificateLen[i]), want[i]);
        }
        EXPECT_EQ(std::string(reinterpret_cast<char *>(certs.containerName[2]), certs.containerNameLen[2]),
                  "TEVO_SM2_T0_D0");
        SGD_KEYCONTAINERINFO_ENUMLIST keys;
        ASSERT_EQ(SAF_EnumKeyContainerInfo(h_, &keys), SAR_Ok);
        ASSERT_EQ(keys.keyPairCount, 4u);
        EXPECT_EQ(keys.keyType[0], c.keyType);
        EXPECT_EQ(keys.keyType[1], c.keyType);
        EXPECT_EQ(keys.keyUsage[1], 2u);
        EXPECT_EQ(keys.keyType[2], 1u);
    }
}

// A label the legacy key cannot give, or a certificate whose key cannot be
// read, ends the legacy part of the listing.
TEST_F(LegacyTest, UnreadableLabelEndsTheLegacyPart) {
    // The counts show where the legacy part stops. TEVO_SM2 always gives two entries. A bad
    // encryption label comes first and hides the signing certificate too, leaving 2; a bad signing
    // label leaves the encryption certificate in the list, making 3.
    struct Case {
        const char *label;
        uint32_t type;
        uint32_t count;
        std::string line, keyLine;
    } cases[] = {
        {"LAB_USERCERT_ENC", 8, 2, "S_SAF_EnumCertificates, TEVO_ReadLabel enc cert, rv =  -5\n",
         "S_SAF_EnumCertificates, getCertPublicKey enc cert, rv =  "},
        {"LAB_USERCERT_SIG", 7, 3, "S_SAF_EnumCertificates, TEVO_ReadLabel sign cert, rv =  -5\n",
         "S_SAF_EnumCertificates, getCertPublicKey sign cert, rv =  "},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A null label makes the read itself fail. The junk bytes set later can be read but hold
        // no public key, so they reach the other log line with the same count.
        legacy<PFN_tapi_double_set_label>("tapi_double_set_label")(c.label, c.type, nullptr, 0);
        SGD_USR_CERT_ENUMLIST certs;
        // A broken legacy certificate does not fail the enumeration; the other devices' containers
        // are still listed.
        ASSERT_EQ(SAF_EnumCertificates(h_, &certs), SAR_Ok);
        EXPECT_EQ(certs.certCount, c.count);
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
        const uint8_t junk[] = {'j', 'u', 'n', 'k'};
        legacy<PFN_tapi_double_set_label>("tapi_double_set_label")(c.label, c.type, junk, sizeof junk);
        ASSERT_EQ(SAF_EnumCertificates(h_, &certs), SAR_Ok);
        EXPECT_EQ(certs.certCount, c.count);
        EXPECT_TRUE(logHas(c.keyLine)) << env_->logText();
        // Both labels are put back after each row, because the second row expects 3 entries and so
        // needs a readable encryption certificate.
        const Bytes sign = id_->signCert.der();
        legacy<PFN_tapi_double_set_label>("tapi_double_set_label")("LAB_USERCERT_SIG", 7, sign.data(),
                                                                     static_cast<uint32_t>(sign.size()));
        const Bytes enc = id_->encCert.der();
        legacy<PFN_tapi_double_set_label>("tapi_double_set_label")("LAB_USERCERT_ENC", 8, enc.data(),
                                                                     static_cast<uint32_t>(enc.size()));
    }
}

TEST_F(LegacyTest, FinalizeClosesTheLegacyLibrary) {
    start();
    ASSERT_EQ(SAF_Finalize(h_), SAR_Ok);
    h_ = nullptr;
    const std::string calls = legacyCalls();
    // Cuts the record at its last TEVO_API entry, so that only the final call is compared and
    // those made while starting do not matter. At least one such entry must exist, or substr
    // throws.
    EXPECT_EQ(calls.substr(calls.rfind("TEVO_API:")), "TEVO_API:TEVO_Finalize()\n");
}

}  // namespace
}  // namespace legacy_test
