// Labels and user data files of the legacy key.
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"

namespace legacy_test {
namespace {

// Reads labels, and reads and writes user data files, through the SAF entry points, then compares
// bytes, return codes, log lines and the calls the key double recorded. Both tests begin with
// start(), which gives the double its identity and runs the enumeration that fills the certificate
// cache. readLabel() wraps the two-way length argument and keeps the reported length in lastLen_
// for the short buffer check.
class LegacyDataTest : public LegacyTest {
protected:
    // The room goes in as capacity and the label's length comes back. A failed call empties out,
    // so the length it reported is found only in lastLen_.
    SGD_UINT32 readLabel(const std::string &container, const std::string &label, uint32_t type, Bytes *out,
                         SGD_UINT32 room = 8192) {
        out->assign(room, 0);
        SGD_UINT32 len = room;
        SGD_UINT32 rv = SAF_Ext_ReadLabel(h_, u(container), static_cast<SGD_UINT32>(container.size()), u(label),
                                          static_cast<SGD_UINT32>(label.size()), type, out->data(), &len);
        lastLen_ = len;
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    SGD_UINT32 lastLen_ = 0;
};

// The certificates come from the enumeration's cache under the legacy
// container names, and from the legacy key under any other name.
TEST_F(LegacyDataTest, Labels) {
    start();
    const Bytes custom = {'l', 'a', 'b', 'e', 'l', ' ', 'd', 'a', 't', 'a'};
    legacy<PFN_tapi_double_set_label>("tapi_double_set_label")("LAB_CUSTOM", 3, custom.data(),
                                                                 static_cast<uint32_t>(custom.size()));
    struct Case {
        std::string container, label;
        uint32_t type;
        Bytes want;
        bool fromKey;  // read from the legacy key (not the cache)
    } cases[] = {
        {name_, "LAB_USERCERT_SIG", 7, id_->signCert.der(), false},
        {name_, "LAB_USERCERT_ENC", 8, id_->encCert.der(), false},
        {"OTHER", "LAB_USERCERT_SIG", 7, id_->signCert.der(), true},
        {"OTHER", "LAB_USERCERT_ENC", 8, id_->encCert.der(), true},
        {name_, "LAB_CUSTOM", 3, custom, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.container + " " + c.label);
        // The double's record keeps growing, so the search starts at its present size; an earlier
        // read of the same label would otherwise count.
        const size_t before = legacyCalls().size();
        Bytes out;
        ASSERT_EQ(readLabel(c.container, c.label, c.type, &out), SAR_Ok) << env_->logText();
        EXPECT_EQ(out, c.want);
        const bool asked = legacyCalls().find("TEVO_ReadLabel(" + c.label + ",", before) != std::string::npos;
        EXPECT_EQ(asked, c.fromKey);
    }
    Bytes out;
    EXPECT_EQ(readLabel(name_, "LAB_MISSING", 3, &out), SAR_CertNotFoundErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ReadLabel, TEVO_ReadLabel rv = 0xFFFFFFFB\n"));
    // The label holds 10 bytes: room for 4 is refused, yet the length still comes back as 10. The
    // null buffer below asks for the length alone and succeeds.
    EXPECT_EQ(readLabel(name_, "LAB_CUSTOM", 3, &out, 4), SAR_IndataErr);
    EXPECT_EQ(lastLen_, custom.size());
    SGD_UINT32 len = 0;
    EXPECT_EQ(SAF_Ext_ReadLabel(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), u("LAB_CUSTOM"), 10, 3, nullptr,
                                &len),
              SAR_Ok);
    EXPECT_EQ(len, custom.size());
}

TEST_F(LegacyDataTest, UserDataFiles) {
    start();
    const SGD_UINT32 n = static_cast<SGD_UINT32>(name_.size());
    Bytes out(16, 0);
    ASSERT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(name_), n, 0xFFEA, 1, 0, 16, out.data()), SAR_Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), "TEVO-LEGACY-0001");

    // Writing logs in for the file (file id * 256 + 2) first.
    const std::string data = "written";
    // File id 0x0010 is 16, so the login type is 16 * 256 + 2 = 4098. The 7 bytes go in at offset
    // 4.
    ASSERT_EQ(SAF_Ext_WriteUsrDataFile(h_, u(name_), n, u("12345678"), 8, 0x0010, 1, 4, 7, u(data)), SAR_Ok)
        << env_->logText();
    EXPECT_NE(legacyCalls().find("TEVO_API:TEVO_Login(4098,12345678)\n"
                                 "TEVO_API:TEVO_WriteUsrDataFile(0x0010,1,4,7,7772697474656e)\n"),
              std::string::npos)
        << legacyCalls();
    // Filled with 0xFF so that the four zeros expected before offset 4 must come from the read
    // itself.
    Bytes back(11, 0xFF);
    ASSERT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(name_), n, 0x0010, 1, 0, 11, back.data()), SAR_Ok);
    EXPECT_EQ(back, (Bytes{0, 0, 0, 0, 'w', 'r', 'i', 't', 't', 'e', 'n'}));

    // A wrong PIN stops at the login, whose result 7 is logged.
    EXPECT_EQ(SAF_Ext_WriteUsrDataFile(h_, u(name_), n, u("00000000"), 8, 0x0010, 1, 0, 7, u(data)), SAR_NotLoginErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_WriteUsrDataFile, TEVO_Login rv = 7 loginType = 4098 fileType = 1\n"))
        << env_->logText();
    EXPECT_EQ(SAF_Ext_ReadUsrDataFile(h_, u(name_), n, 0x0011, 1, 0, 4, back.data()), SAR_CertNotFoundErr);
    EXPECT_TRUE(logHas("S_SAF_Ext_ReadUsrDataFile, TEVO_ReadUsrDataFile rv = 0xFFFFFFFB\n"));
}

}  // namespace
}  // namespace legacy_test
