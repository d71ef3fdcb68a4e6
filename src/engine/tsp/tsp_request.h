// RFC 3161 requests: a TimeStampReq over some data, built with OpenSSL's
// TS_REQ.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"

// Builds the DER TimeStampReq { version 1, messageImprint { the digest's OID
// with NULL parameters, the digest of the data }, certReq TRUE } (no policy,
// nonce or extensions).  `digestName` "sm3" (exactly) takes the engine's
// SM3 (32 bytes, no ZA) under 1.2.156.10197.1.401; any other name is looked
// up in OpenSSL's digests and takes that digest and its OID ("sha256":
// 2.16.840.1.101.3.4.2.1, "sha1": 1.3.14.3.2.26).
//
// With no output buffer only *puiOutLen is set (the length).  With one,
// *puiOutLen on entry is its capacity; a request that does not fit is
// refused and *puiOutLen then receives the needed length.
//
// Result 0, or -10 (kErrRandomOrKey) for every failure, logged to the engine
// log: missing arguments, a digest name the digest library does not know or
// that has no OID ("TEVO_Openssl_CreateTSPRequest->EVP_get_digestbyname\n"),
// a buffer too small ("TEVO_Openssl_CreateTSPRequest->buffer too small\n"),
// or a failing OpenSSL step.
EngineResult TEVO_Openssl_CreateTSPRequest(const uint8_t *pbData, uint32_t uiDataLen, const char *digestName,
                                           uint8_t *pbOut, uint32_t *puiOutLen);
