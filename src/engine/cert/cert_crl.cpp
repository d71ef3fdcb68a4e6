/*
 * Looks for a certificate's serial number in a CRL and describes the entry found. Both inputs are
 * parsed into owned objects, then the revoked entries are scanned in order up to the first equal
 * serial. Its date is converted by plain calendar arithmetic, without the C library's time
 * functions or the local time zone.
 */
#include "engine/cert/cert_crl.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "base/engine_log.h"
#include "engine/asn1/der.h"
#include "engine/cert/cert_parse.h"

using namespace tevo::engine;
using namespace tevo::engine::cert;

namespace tevo::engine::cert {

namespace {

bool digitsAt(const unsigned char *p, size_t n, int *value) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(p[i])) return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

// Days from 1970-01-01 to year-month-day (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of a year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

void serialText(const ASN1_INTEGER *serial, char *out, size_t cap) {
    out[0] = 0;
    unsigned char buf[80];
    const int n = i2d_ASN1_INTEGER(serial, nullptr);
    // An encoding larger than buf leaves the text empty.
    if (n <= 0 || static_cast<size_t>(n) > sizeof buf) return;
    // i2d_ASN1_INTEGER advances the pointer it is given, so buf itself is kept for the reader.
    unsigned char *p = buf;
    i2d_ASN1_INTEGER(serial, &p);
    der::Cursor c(buf, static_cast<size_t>(n));
    der::Tlv t;
    if (!c.expect(der::kTagInteger, &t)) return;
    size_t w = 0;
    // Stops while there is still room for the zero: a cap of 129 takes 64 bytes. Serial 128 has
    // content 00 80 and reads "0080".
    for (size_t i = 0; i < t.length && w + 2 < cap; ++i, w += 2) std::snprintf(out + w, 3, "%02X", t.value[i]);
    out[w] = 0;
}

}  // namespace

int32_t revocationTime(const ASN1_TIME *t) {
    if (!t) return -1;
    const unsigned char *p = ASN1_STRING_get0_data(t);
    const int len = ASN1_STRING_length(t);
    if (!p || len <= 0) return -1;
    int year = 0, pos = 0;
    if (ASN1_STRING_type(t) == V_ASN1_UTCTIME) {
        // The minimum length keeps the 'Z' test in bounds: it reads index 12 here and index 14 for
        // the four-digit year.
        if (len < 13 || !digitsAt(p, 2, &year)) return -1;
        year += year < 50 ? 2000 : 1900;
        pos = 2;
    } else if (ASN1_STRING_type(t) == V_ASN1_GENERALIZEDTIME) {
        if (len < 15 || !digitsAt(p, 4, &year)) return -1;
        pos = 4;
    } else {
        return -1;
    }
    int month, day, hour, minute, second;
    // Fractional seconds or an offset such as +0800 fail at the 'Z' test.
    if (!digitsAt(p + pos, 2, &month) || !digitsAt(p + pos + 2, 2, &day) || !digitsAt(p + pos + 4, 2, &hour) ||
        !digitsAt(p + pos + 6, 2, &minute) || !digitsAt(p + pos + 8, 2, &second) || p[pos + 10] != 'Z')
        return -1;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return -1;
    if (year == 9999 && month == 12 && day == 31 && hour == 23 && minute == 59 && second == 59) return -1;
    const int64_t s = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // The last time that fits is 2038-01-19 03:14:07.
    if (s > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(s);
}

}  // namespace tevo::engine::cert

EngineResult TEVO_Openssl_CheckCertByCrl(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucCrl,
                                         uint32_t uiCrlLen, CrlEntryInfo *info) {
    X509Ptr cert = parseCert(pucCert, uiCertLen);
    if (!cert) {
        TEVO_ELOG_RV("TEVO_Openssl_CheckCertByCrl, d2i_X509", kErrCertParse);
        return kErrCertParse;
    }
    CrlPtr crl = parseCrl(pucCrl, uiCrlLen);
    if (!crl) {
        TEVO_ELOG_RV("TEVO_Openssl_CheckCertByCrl, d2i_X509_CRL", kErrCrlParse);
        return kErrCrlParse;
    }
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert.get());
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl.get());
    // A CRL without entries gives a null stack, whose count is -1, so the loop does not run.
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        const X509_REVOKED *r = sk_X509_REVOKED_value(revoked, i);
        if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(r), serial) != 0) continue;
        if (info) {
            // A date that cannot be converted becomes -1 here; the certificate is still reported
            // as revoked.
            info->revokedTime = revocationTime(X509_REVOKED_get0_revocationDate(r));
            serialText(X509_REVOKED_get0_serialNumber(r), info->serialHex, sizeof info->serialHex);
        }
        TEVO_ELOG_RV("TEVO_Openssl_CheckCertByCrl, certificate revoked", kErrCertRevoked);
        return kErrCertRevoked;
    }
    return kOk;
}
