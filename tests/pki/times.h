// Points in time for certificate and CRL fields, with the ASN.1 encoding to
// use (UTCTime or GeneralizedTime).
#pragma once

#include <cstdint>
#include <ctime>

#include "pki/ossl_ptr.h"

namespace tevo::pki {

enum class TimeEncoding {
    Auto,         // UTCTime for 1950..2049, GeneralizedTime otherwise (RFC 5280)
    UtcTime,      // forced; fails for years outside 1950..2049
    Generalized,  // forced GeneralizedTime
};

struct TimePoint {
    std::time_t when = 0;
    TimeEncoding encoding = TimeEncoding::Auto;
};

// Now plus `seconds` (negative for the past).
TimePoint fromNow(int64_t seconds, TimeEncoding encoding = TimeEncoding::Auto);
// A UTC calendar time.
TimePoint atUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                TimeEncoding encoding = TimeEncoding::Auto);

constexpr int64_t kDay = 86400;

Asn1TimePtr toAsn1Time(const TimePoint &t);

}  // namespace tevo::pki
