/*
 * Builds points in time from an offset or a calendar date and converts them to ASN.1. The encoding
 * is only carried along until toAsn1Time applies it.
 */
#include "pki/times.h"

namespace tevo::pki {

TimePoint fromNow(int64_t seconds, TimeEncoding encoding) {
    return TimePoint{std::time(nullptr) + static_cast<std::time_t>(seconds), encoding};
}

TimePoint atUtc(int year, int month, int day, int hour, int minute, int second, TimeEncoding encoding) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever the local zone and normalises overflow: month 13
    // becomes January of the next year.
    return TimePoint{::timegm(&tm), encoding};
}

Asn1TimePtr toAsn1Time(const TimePoint &t) {
    ASN1_TIME *out = nullptr;
    switch (t.encoding) {
    case TimeEncoding::Auto: out = ASN1_TIME_set(nullptr, t.when); break;
    case TimeEncoding::UtcTime: out = ASN1_UTCTIME_set(nullptr, t.when); break;
    case TimeEncoding::Generalized: out = ASN1_GENERALIZEDTIME_set(nullptr, t.when); break;
    }
    if (!out) throwOpenssl("time value not representable in the chosen encoding");
    return Asn1TimePtr(out);
}

}  // namespace tevo::pki
