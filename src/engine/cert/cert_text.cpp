/*
 * Renders names, validity times and object identifiers of a parsed certificate as text. Names go
 * attribute by attribute through valueToGbk; times go through readTimeFields and toUtcPlus8 before
 * they are printed. The functions share no state, and the text functions have no error result:
 * trouble shows in the text itself, as '?', "UNDEF", zeros or an empty string.
 */
#include "engine/cert/cert_text.h"

#include <openssl/objects.h>

#include <cctype>
#include <cstdio>

#include "platform/codepage.h"

namespace tevo::engine::cert {

namespace {

const char *sourceCodePage(int type) {
    switch (type) {
    case V_ASN1_BMPSTRING:
        return "UTF-16BE";
    case V_ASN1_UNIVERSALSTRING:
        return "UTF-32BE";
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
        return "ISO-8859-1";
    default:
        return platform::kCodePageUtf8;
    }
}

bool digits(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(p[i])) return false;
    return true;
}

// Does not check its input, so digits() must have accepted the range first. Callers pass at most
// four characters, which cannot overflow an int.
int number(const unsigned char *p, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::string valueToGbk(const ASN1_STRING *value) {
    if (!value) return {};
    const auto *data = ASN1_STRING_get0_data(value);
    const int len = ASN1_STRING_length(value);
    if (!data || len <= 0) return {};
    std::string_view raw(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
    std::string out;
    if (platform::xencoding_convert(sourceCodePage(ASN1_STRING_type(value)), platform::kCodePageGbk, raw, &out) ==
        platform::kCodePageOk)
        return out;
    // assign also drops whatever a failed conversion may have left in out. Zero bytes become '?'
    // too, so they cannot cut the text short for a reader that stops at the first zero.
    out.assign(raw);
    for (char &c : out)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0) c = '?';
    return out;
}

std::string nameText(const X509_NAME *name) {
    std::string out;
    if (!name) return out;
    const int n = X509_NAME_entry_count(name);
    for (int i = 0; i < n; ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        const char *sn = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)));
        out += '/';
        out += sn ? sn : "UNDEF";
        out += '=';
        out += valueToGbk(X509_NAME_ENTRY_get_data(e));
    }
    return out;
}

bool readTimeFields(const ASN1_TIME *t, TimeFields *out) {
    if (!t || !out) return false;
    const unsigned char *p = ASN1_STRING_get0_data(t);
    const size_t len = static_cast<size_t>(ASN1_STRING_length(t) > 0 ? ASN1_STRING_length(t) : 0);
    if (!p) return false;
    // Filled locally and copied out only after the range checks, so a failed read leaves *out
    // untouched. validityTimeText relies on this to print zeros.
    TimeFields f;
    size_t pos = 0;
    if (ASN1_STRING_type(t) == V_ASN1_UTCTIME) {
        if (len < 10 || !digits(p, 10)) return false;
        const int yy = number(p, 2);
        // 49 becomes 2049 and 50 becomes 1950.
        f.year = yy < 50 ? 2000 + yy : 1900 + yy;
        pos = 2;
    } else if (ASN1_STRING_type(t) == V_ASN1_GENERALIZEDTIME) {
        if (len < 12 || !digits(p, 12)) return false;
        f.year = number(p, 4);
        pos = 4;
    } else {
        return false;
    }
    // From here pos stands at the month in both forms, and the eight digits up to the minutes have
    // already been checked.
    f.month = number(p + pos, 2);
    f.day = number(p + pos + 2, 2);
    f.hour = number(p + pos + 4, 2);
    f.minute = number(p + pos + 6, 2);
    pos += 8;
    if (len >= pos + 2 && digits(p + pos, 2)) f.second = number(p + pos, 2);
    // The month is tested before the day because daysInMonth needs a valid one. Second 60 is let
    // through as a leap second.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 60)
        return false;
    *out = f;
    return true;
}

// Eight hours cross at most one midnight, so a single carry is enough: 2023-12-31 20:15 gives hour
// 28, then 4, and day 32 rolls over to 2024-01-01. The fields must be valid on entry.
TimeFields toUtcPlus8(TimeFields f) {
    f.hour += 8;
    if (f.hour > 23) {
        f.hour -= 24;
        if (++f.day > daysInMonth(f.year, f.month)) {
            f.day = 1;
            if (++f.month > 12) {
                f.month = 1;
                ++f.year;
            }
        }
    }
    return f;
}

std::string validityTimeText(const ASN1_TIME *t) {
    TimeFields f;
    if (readTimeFields(t, &f)) f = toUtcPlus8(f);
    char buf[64];
    // Year and month are padded with a space and the rest with zeros: 5 March 2024, 08:00:00
    // prints as "2024- 3-05:08:00:00".
    std::snprintf(buf, sizeof buf, "%2d-%2d-%02d:%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return buf;
}

std::string validityText(const X509 *x) {
    return "notbefore:" + validityTimeText(X509_get0_notBefore(x)) +
           "\nnotafter:" + validityTimeText(X509_get0_notAfter(x));
}

std::string dottedOid(const ASN1_OBJECT *obj) {
    if (!obj) return {};
    char buf[128];
    // The final 1 asks for numbers even when OpenSSL knows a name. The result is the full length
    // needed even if buf was too small, which sizes the second attempt below.
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    OBJ_obj2txt(big.data(), static_cast<int>(big.size()), obj, 1);
    big.resize(static_cast<size_t>(n));
    return big;
}

}  // namespace tevo::engine::cert
