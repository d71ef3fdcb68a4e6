// SM2 signature verification over a given digest e (GB/T 32918.2).
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "skf.h"

// pubKey and sig are in engine form (values in the first 32 bytes of their
// fields).  0 when valid; -51 when the signature fails any check; -501 when
// e is missing or not 32 bytes; -10 when the key is not a point of the curve.
EngineResult TEVO_Openssl_SM2_Verify(ECCPUBLICKEYBLOB pubKey, const uint8_t *pucDigest, uint32_t uiDigestLen,
                                     ECCSIGNATUREBLOB sig);

// As above with the key of a DER certificate; e may have any non-zero
// length (read as one big-endian number).  -27 when the certificate does not
// parse or its key is not an uncompressed point.
EngineResult TEVO_Openssl_SM2_VerifyByCert(const uint8_t *pucCert, uint32_t uiCertLen, const uint8_t *pucDigest,
                                           uint32_t uiDigestLen, ECCSIGNATUREBLOB sig);
