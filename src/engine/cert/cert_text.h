// Texts of certificate fields: name attribute values in GBK (code page 936)
// by their ASN.1 string type, name lines, the validity text in UTC+8 and
// the dotted form of object identifiers.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace tevo::engine::cert {

// The value as GBK text: UTF8String from UTF-8, BMPString from UTF-16BE,
// UniversalString from UTF-32BE, PrintableString, T61String and IA5String
// as single-byte (Latin-1) characters, anything else as UTF-8.  A value that
// does not convert is given with its ASCII bytes kept and every other byte
// shown as '?'.
std::string valueToGbk(const ASN1_STRING *value);

// "/<short name>=<value>" for each attribute in encoded order ("UNDEF" for
// a type OpenSSL does not know).
std::string nameText(const X509_NAME *name);

// Calendar fields of an ASN.1 time.
struct TimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads UTCTime (at least YYMMDDhhmm; years below 50 are 20YY) or
// GeneralizedTime (at least YYYYMMDDhhmm); seconds from the next two
// characters when both are digits, else 0; whatever follows is ignored.
// False when the text is too short, not digits where digits are needed, or
// a field is out of range.
bool readTimeFields(const ASN1_TIME *t, TimeFields *out);

// The fields moved from UTC to UTC+8 (the hour, and the day, month and
// year when it passes midnight).
TimeFields toUtcPlus8(TimeFields f);

// "%2d-%2d-%02d:%02d:%02d:%02d" (year, month, day, hour, minute, second) of
// the time shifted to UTC+8; an unreadable time prints as all zeros.
std::string validityTimeText(const ASN1_TIME *t);

// "notbefore:<time>\nnotafter:<time>".
std::string validityText(const X509 *x);

// The dotted text of an object identifier.
std::string dottedOid(const ASN1_OBJECT *obj);

// Days in `month` (1 ... 12) of `year` (Gregorian).
int daysInMonth(int year, int month);

}  // namespace tevo::engine::cert
