// SM2 key pairs delivered in the key-pair container da_sm2_ca_data_t.
#pragma once

#include <cstdint>

#include "engine/core/engine_result.h"
#include "skf.h"

// Device-form public and private key blobs (BitLen 256, values at offset 36
// of each structure, everything else zero) from the DER container, whose
// x, y and d PrintableStrings must hold exactly 32 bytes each.  0; -1 when
// the DER does not parse or a field is not 32 bytes; -501 for a missing
// argument.  Outputs are written only on success.  The input holds a
// private key in the clear, so a failure logs its length, never its bytes.
EngineResult TEVO_Openssl_DA_SM2_KeyPair2GMType(const uint8_t *pucDer, uint32_t uiDerLen,
                                                ECCPUBLICKEYBLOB *pPubKey, ECCPRIVATEKEYBLOB *pPriKey);
