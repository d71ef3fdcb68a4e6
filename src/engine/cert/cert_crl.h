// A certificate looked up by serial number among a CRL's revoked entries.
#pragma once

#include <openssl/asn1.h>

#include <cstdint>

#include "engine/core/engine_result.h"

// What a CRL says about a listed certificate.
struct CrlEntryInfo {
    int32_t revokedTime = -1;  // seconds since 1970-01-01 00:00 UTC, -1 when it cannot be converted
    // The serial: the DER INTEGER's content bytes (sign byte included) as
    // upper-case hexadecimal, terminated; cut to what fits.
    char serialHex[2 * 64 + 1] = {};
};

// 0 when the certificate's serial number is not in the CRL's revoked
// entries; -29 when it is (the first equal entry described in *info when
// given); -27 when the certificate does not parse, -30 when the CRL does
// not.  The CRL's signature, issuer and update times are not examined.
EngineResult TEVO_Openssl_CheckCertByCrl(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucCrl,
                                         uint32_t uiCrlLen, CrlEntryInfo *info);

namespace tevo::engine::cert {
// A revocation time in seconds since 1970-01-01 00:00 UTC: UTCTime
// (YYMMDDhhmmss, below 50 is 20YY) or GeneralizedTime (YYYYMMDDhhmmss),
// followed by 'Z'; year at least 1970, month 1-12, day 1-31, hour at most
// 23, minute 59, second 60.  -1 for 9999-12-31 23:59:59 ("no well-defined
// time"), for any failed check, for another time type, and for a time past
// what 32 bits hold.
int32_t revocationTime(const ASN1_TIME *t);
}  // namespace tevo::engine::cert
