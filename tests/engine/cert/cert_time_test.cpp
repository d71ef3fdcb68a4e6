// The certificate code's time conversions: validity texts in UTC+8 and
// revocation times in seconds, against OpenSSL's own reading of the same
// ASN.1 times.
#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <string>

#include "base/ossl_ptr.h"
#include "engine/cert/cert_crl.h"
#include "engine/cert/cert_text.h"

namespace {

using namespace tevo::engine;

using TimePtr = tevo::base::OsslPtr<ASN1_TIME, ASN1_TIME_free>;

// An ASN.1 time holding exactly `text`, well-formed or not.
TimePtr rawTime(int type, const std::string &text) {
    // ASN1_STRING_set copies the bytes with their explicit length and checks nothing, so malformed
    // texts reach the conversions unchanged. A setter that parses times would refuse them first.
    // The type is free too, which lets one row below put a time text in an OCTET STRING.
    TimePtr t(ASN1_STRING_type_new(type));
    ASN1_STRING_set(t.get(), text.data(), static_cast<int>(text.size()));
    return t;
}

// The eight added hours must carry through day, month and year. 20:00 on 31 December 1999 becomes
// 28:00, shown as 04:00 on 1 January 2000. Two-digit years follow the UTCTime rule: 49 is 2049 and
// 50 is 1950. One-digit months are padded with a space, and unreadable input gives the all-zero
// text.
TEST(CertValidityText, UtcPlus8Shift) {
    struct Case {
        int type;
        const char *text;
        const char *shown;
    } cases[] = {
        {V_ASN1_UTCTIME, "991231200000Z", "2000- 1-01:04:00:00"},
        {V_ASN1_UTCTIME, "240105000000Z", "2024- 1-05:08:00:00"},
        {V_ASN1_UTCTIME, "490101000000Z", "2049- 1-01:08:00:00"},
        {V_ASN1_UTCTIME, "500101000000Z", "1950- 1-01:08:00:00"},
        {V_ASN1_GENERALIZEDTIME, "20500101000000Z", "2050- 1-01:08:00:00"},
        {V_ASN1_GENERALIZEDTIME, "20240228200000Z", "2024- 2-29:04:00:00"},
        {V_ASN1_GENERALIZEDTIME, "21000228200000Z", "2100- 3-01:04:00:00"},  // 2100 is no leap year
        {V_ASN1_GENERALIZEDTIME, "20000228200000Z", "2000- 2-29:04:00:00"},  // 2000 is one
        {V_ASN1_GENERALIZEDTIME, "20231231160000Z", "2024- 1-01:00:00:00"},
        {V_ASN1_GENERALIZEDTIME, "20230430155959Z", "2023- 4-30:23:59:59"},
        {V_ASN1_GENERALIZEDTIME, "20230430160000.123Z", "2023- 5-01:00:00:00"},
        {V_ASN1_UTCTIME, "2401051230Z", "2024- 1-05:20:30:00"},   // no seconds
        {V_ASN1_UTCTIME, "2401051230", "2024- 1-05:20:30:00"},    // no zone letter
        {V_ASN1_UTCTIME, "24010512", " 0- 0-00:00:00:00"},        // too short
        {V_ASN1_UTCTIME, "2413051230Z", " 0- 0-00:00:00:00"},     // month 13
        {V_ASN1_GENERALIZEDTIME, "20230230120000Z", " 0- 0-00:00:00:00"},  // 30 February
        {V_ASN1_GENERALIZEDTIME, "2023x230120000Z", " 0- 0-00:00:00:00"},
    };
    for (const Case &c : cases) {
        TimePtr t = rawTime(c.type, c.text);
        EXPECT_EQ(cert::validityTimeText(t.get()), c.shown) << c.text;
    }
}

// Failure is -1, while 0 is a real answer for the epoch itself, so a caller must not take 0 for an
// error. The largest result is 2147483647, at 03:14:07 on 19 January 2038; one second later is
// refused. Second 60 simply counts on: 45 gives 1623760245 and 60 gives 15 more.
TEST(CertRevocationTime, SecondsSinceTheEpoch) {
    struct Case {
        int type;
        const char *text;
        int32_t seconds;
    } cases[] = {
        {V_ASN1_UTCTIME, "700101000000Z", 0},
        {V_ASN1_UTCTIME, "210615123045Z", 1623760245},
        {V_ASN1_GENERALIZEDTIME, "20210615123045Z", 1623760245},
        {V_ASN1_GENERALIZEDTIME, "20380119031407Z", 2147483647},
        {V_ASN1_GENERALIZEDTIME, "20380119031408Z", -1},  // past 32 bits
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", -1},
        {V_ASN1_UTCTIME, "690101000000Z", -1},              // 1969
        {V_ASN1_UTCTIME, "501231235959Z", -1},              // 1950
        {V_ASN1_UTCTIME, "210615123045+0800", -1},          // no 'Z'
        {V_ASN1_UTCTIME, "2106151230Z", -1},                // no seconds
        {V_ASN1_UTCTIME, "211315123045Z", -1},
        {V_ASN1_UTCTIME, "210632123045Z", -1},
        {V_ASN1_UTCTIME, "210615243045Z", -1},
        {V_ASN1_UTCTIME, "210615126045Z", -1},
        {V_ASN1_UTCTIME, "210615123060Z", 1623760260},      // a leap second is allowed
        {V_ASN1_OCTET_STRING, "210615123045Z", -1},
    };
    for (const Case &c : cases) {
        TimePtr t = rawTime(c.type, c.text);
        EXPECT_EQ(cert::revocationTime(t.get()), c.seconds) << c.text;
        // Only rows with a positive result are compared, since a refused row has no time to agree
        // on. The leap-second row is left out by its ending.
        if (c.seconds > 0 && c.type != V_ASN1_OCTET_STRING && std::string(c.text).find("60Z") == std::string::npos) {
            // OpenSSL agrees on the well-formed ones.
            time_t ossl = 0;
            struct tm tm;
            // A failed reading ends the test here, because tm would hold nothing usable for the
            // next step.
            ASSERT_EQ(ASN1_TIME_to_tm(t.get(), &tm), 1) << c.text;
            // timegm reads the fields as UTC; mktime would shift them by the machine's own zone.
            ossl = timegm(&tm);
            EXPECT_EQ(ossl, c.seconds) << c.text;
        }
    }
    // A missing time counts as an unreadable one.
    EXPECT_EQ(cert::revocationTime(nullptr), -1);
}

}  // namespace
