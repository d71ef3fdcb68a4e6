// Login, PIN change, retry count, logout, login state and the made-up device
// information on the legacy key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "legacy_fixture.h"
#include "skf.h"

namespace legacy_test {
namespace {

// Drives login, PIN change, logout, login state and device information through the SAF calls,
// while the helpers look at the double's own try counter and call record. The library's stored
// retry count and the key's counter are separate, and the tests compare both. markCalls() has to
// come before the action and newCalls() after it, as the latter returns what was recorded in
// between.
class LegacyLoginTest : public LegacyTest {
protected:
    int32_t remaining() { return legacy<PFN_tapi_double_remaining>("tapi_double_remaining")(); }
    void setRemaining(int32_t n) { legacy<PFN_tapi_double_set_remaining>("tapi_double_set_remaining")(n); }
    // The count starts as 12345, a value no test expects, so a call that succeeds without writing
    // it shows up. It is the library's stored count: the call comparisons below include this query
    // and find no key call for it.
    SGD_UINT32 retryCount() {
        SGD_UINT32 n = 12345;
        EXPECT_EQ(SAF_GetPinRetryCount(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 1, &n), SAR_Ok);
        return n;
    }
    // The calls recorded from now on.
    void markCalls() { mark_ = legacyCalls().size(); }
    // Relies on the record only growing after markCalls(); substr() throws if it has become
    // shorter than the mark.
    std::string newCalls() { return legacyCalls().substr(mark_); }
    size_t mark_ = 0;
};

// Before any login the stored count is the initial 6.
TEST_F(LegacyLoginTest, InitialRetryCount) {
    start();
    EXPECT_EQ(retryCount(), 6u);
}

// A successful login measures the count with one surely wrong PIN and logs
// in again, so the key's counter ends full.
TEST_F(LegacyLoginTest, LoginMeasuresTheRetryCount) {
    // The wrong PIN is the right one with its first character changed: a leading 1 becomes 2, and
    // the leading a becomes 1.
    struct Case {
        const char *pin, *wrong;
    } cases[] = {{"12345678", "22345678"}, {"abcdef", "1bcdef"}};
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        // Gives the double this PIN with 8 tries. From 5 left, the right PIN refills the counter
        // to 8, the wrong one takes it to 7, and the second right one restores 8, the count
        // reported.
        legacy<PFN_tapi_double_set_pin>("tapi_double_set_pin")(c.pin, 8);
        setRemaining(5);  // earlier wrong attempts
        markCalls();
        SGD_UINT32 retry = 0;
        ASSERT_EQ(login(c.pin, &retry), SAR_Ok) << env_->logText();
        EXPECT_EQ(retry, 8u);
        EXPECT_EQ(retryCount(), 8u);
        EXPECT_EQ(remaining(), 8);
        // Compared as a whole, so any further key call would fail the test. It comes before the
        // login state query, which adds a TEVO_isLogin line of its own.
        EXPECT_EQ(newCalls(), std::string("TEVO_API:TEVO_Login(2,") + c.pin + ")\nTEVO_API:TEVO_Login(2," + c.wrong +
                                  ")\nTEVO_API:TEVO_Login(2," + c.pin + ")\n");
        EXPECT_EQ(SAF_Ext_isLogin(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 1), SAR_Ok);
    }
}

// For a wrong PIN the key returns the tries left: from 8 it answers 7, which becomes the retry
// count. Using up the last try gives -1 and an already locked key -2, both reported as locked with
// 0 left. Any other error, here -3, gives 111 as the count and leaves the key's counter alone.
TEST_F(LegacyLoginTest, LoginFailures) {
    struct Case {
        const char *what;
        int32_t remainingBefore;
        int32_t forced;  // TEVO_Login's forced result, 0 for none
        uint32_t rv, retry;
        int32_t remainingAfter;
        std::string line;
    } cases[] = {
        {"wrong PIN", 8, 0, SAR_LegacyPinWrongErr, 7, 7, "S_SAF_Login, TEVO_Login rv = 0x00000007\n"},
        {"last try", 1, 0, SAR_LegacyPinLockedErr, 0, 0, "S_SAF_Login, TEVO_Login, pin locked,  rv = 0xFFFFFFFF\n"},
        {"locked", 0, 0, SAR_LegacyPinLockedErr, 0, 0, "S_SAF_Login, TEVO_Login, pin locked,  rv = 0xFFFFFFFE\n"},
        {"other", 8, -3, SAR_UnknownErr, 111, 8,
         "S_SAF_Login, TEVO_Login , not intialzie or some other problem,  rv = 0xFFFFFFFD\n"},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, so that no row depends on the tries used by the one before.
        setRemaining(c.remainingBefore);
        legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Login", c.forced);
        SGD_UINT32 retry = 12345;
        EXPECT_EQ(login("87654321", &retry), c.rv);
        EXPECT_EQ(retry, c.retry);
        EXPECT_EQ(retryCount(), c.retry);
        EXPECT_EQ(remaining(), c.remainingAfter);
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
        legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Login", 0);
    }
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), 1), SAR_NotLoginErr);
}

// The change itself presents the old PIN, so no login comes before it. Afterwards the count is
// measured as for a login: 2-2-3 is tried as the wrong PIN, then 1-2-3 restores the counter to 8.
TEST_F(LegacyLoginTest, ChangePin) {
    start();
    SGD_UINT32 retry = 0;
    markCalls();
    // The legacy path leaves the new PIN's form to the key.
    ASSERT_EQ(SAF_ChangePin(h_, 1, u(name_), static_cast<SGD_UINT32>(name_.size()), u("12345678"), 8, u("1-2-3"), 5,
                            &retry),
              SAR_Ok)
        << env_->logText();
    EXPECT_EQ(retry, 8u);
    EXPECT_EQ(retryCount(), 8u);
    EXPECT_EQ(remaining(), 8);
    EXPECT_EQ(newCalls(), "TEVO_API:TEVO_ChangePin(2,12345678,1-2-3)\nTEVO_API:TEVO_Login(2,2-2-3)\n"
                          "TEVO_API:TEVO_Login(2,1-2-3)\n");
    EXPECT_EQ(login("1-2-3", &retry), SAR_Ok);
    // Comes last because it uses up a try; it shows that the old PIN no longer works.
    EXPECT_EQ(login("12345678", &retry), SAR_LegacyPinWrongErr);
}

// Unlike login, a PIN change returns the same code for a wrong and for a locked PIN, so only the
// retry count and the log line tell them apart.
TEST_F(LegacyLoginTest, ChangePinFailures) {
    struct Case {
        const char *what;
        int32_t remainingBefore;
        uint32_t retry;
        std::string line;
    } cases[] = {
        {"wrong old PIN", 8, 7, "S_SAF_ChangePin, TEVO_ChangePin, rv = 0x00000007\n"},
        {"locked", 0, 0, "S_SAF_ChangePin, TEVO_ChangePin, rv = 0xFFFFFFFE\n"},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setRemaining(c.remainingBefore);
        SGD_UINT32 retry = 12345;
        EXPECT_EQ(SAF_ChangePin(h_, 1, u(name_), static_cast<SGD_UINT32>(name_.size()), u("00000000"), 8,
                                u("abcdef12"), 8, &retry),
                  SAR_NotLoginErr);
        EXPECT_EQ(retry, c.retry);
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
    }
}

TEST_F(LegacyLoginTest, LogoutAndLoginState) {
    start();
    const SGD_UINT32 n = static_cast<SGD_UINT32>(name_.size());
    // The key answers 1 when nobody is logged in, and the library turns that into SAR_NotLoginErr.
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(name_), n, 1), SAR_NotLoginErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_isLogin, TEVO_isLogin rv = 0x00000001\n"));
    loginOk();
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(name_), n, 1), SAR_Ok);
    EXPECT_EQ(SAF_Logout(h_, 1), SAR_Ok);
    EXPECT_EQ(SAF_Ext_isLogin(h_, u(name_), n, 1), SAR_NotLoginErr);
    // Matched as one text, so the state query must follow the logout directly in the record, and
    // must reach the key rather than be answered from a stored state.
    EXPECT_NE(legacyCalls().find("TEVO_API:TEVO_Logout()\nTEVO_API:TEVO_isLogin(2)\n"), std::string::npos);

    legacy<PFN_tapi_double_fail>("tapi_double_fail")("TEVO_Logout", -4);
    EXPECT_EQ(SAF_Logout(h_, 1), SAR_NotLoginErr);
    EXPECT_TRUE(logHas("S_SAF_Logout, TEVO_Logout rv = 0xFFFFFFFC\n"));
}

// The device information is made up; its serial number is user data file
// 0xFFEA.
TEST_F(LegacyLoginTest, DeviceInformation) {
    struct Case {
        const char *what;
        // The empty string stands for a file that exists with no content, which is set up
        // differently from no file, though both must give NO_SN.
        std::string file;  // content of 0xFFEA type 1; "-" for no file
        std::string serial;
    } cases[] = {
        {"serial", "TEVO-LEGACY-0001", "TEVO-LEGACY-0001"},
        {"no file", "-", "NO_SN"},
        {"empty file", "", "NO_SN"},
        {"long serial", std::string(40, 'S'), std::string(31, 'S')},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file == "-")
            legacy<PFN_tapi_double_set_file>("tapi_double_set_file")(0xFFEA, 1, nullptr, 0);
        else
            legacy<PFN_tapi_double_set_file>("tapi_double_set_file")(
                0xFFEA, 1, reinterpret_cast<const uint8_t *>(c.file.data()), static_cast<uint32_t>(c.file.size()));
        DEVINFO d;
        // Filled with 0x5A so that a field the library leaves unset does not pass as zero, and
        // nothing carries over from the case before.
        std::memset(&d, 0x5A, sizeof d);
        ASSERT_EQ(SAF_GetDeviceInfo(h_, u(name_), static_cast<SGD_UINT32>(name_.size()),
                                    reinterpret_cast<SGD_UCHAR *>(&d)),
                  SAR_Ok);
        EXPECT_EQ(d.Version.major, 1);
        EXPECT_EQ(d.Version.minor, 0);
        EXPECT_STREQ(d.Manufacturer, "USB Key Manufacturer");
        EXPECT_STREQ(d.Issuer, "USB Key Issuer");
        EXPECT_STREQ(d.Label, "USB Key Label");
        // The length is bounded by the field, so a missing terminator gives a wrong serial number
        // instead of a read past its end.
        EXPECT_EQ(std::string(d.SerialNumber, strnlen(d.SerialNumber, sizeof d.SerialNumber)), c.serial);
        EXPECT_EQ(d.HWVersion.major, 1);
        EXPECT_EQ(d.FirmwareVersion.major, 1);
        EXPECT_EQ(d.AlgSymCap, 0x2001u);
        EXPECT_EQ(d.AlgAsymCap, 0x10000u);
        EXPECT_EQ(d.AlgHashCap, 2u);
        EXPECT_EQ(d.DevAuthAlgId, 0u);
        EXPECT_EQ(d.TotalSpace, 32000u);
        EXPECT_EQ(d.FreeSpace, 10000u);
    }
    // The search stops after offset 0, leaving the length the library asks for open.
    EXPECT_NE(legacyCalls().find("TEVO_API:TEVO_ReadUsrDataFile(0xFFEA,1,0,"), std::string::npos);
}

}  // namespace
}  // namespace legacy_test
