// The GM timestamp web-service client: the service's current time, a seal
// timestamp over data, and the check of such a timestamp, each one SOAP
// call to the endpoint(s) of the application handle (gmTspEndpoint, time
// limits gmTspTimeout).
//
// Each routine writes the reply's text member into `out`, whose capacity the
// caller passes in *outLen, and stores its length there.  Every failure of
// the exchange is logged and returned as the routine's failure code: -1 for
// GetTime and SealTimeStamp, SAR_UnknownErr for VerifyTimeStamp.  No
// exception leaves a routine.
#pragma once

#include <cstdint>

#include "services/context/app_handle.h"
#include "services/gm_tsp/exchange.h"

namespace tevo::services {

// The scratch the exports give the routines: the longest reply text taken.
// A longer text is refused as an unusable reply, never cut.
inline constexpr uint32_t kGmTspScratchLen = gmtsp::kScratchLen;
// What a length query of each export answers.
inline constexpr uint32_t kGmTspTimeQueryLen = 256;
inline constexpr uint32_t kGmTspStampQueryLen = 8192;
inline constexpr uint32_t kGmTspTimeInfoQueryLen = 256;

// Algorithm types of SealTimeStamp and the texts sent for them.
inline constexpr uint32_t kGmTspAlgRsa = 0x00010000u;   // SGD_RSA: "rsa"
inline constexpr uint32_t kGmTspAlgSm2 = 0x00020100u;   // SGD_SM2_1: "sm2"
// The failure code of GetTime and SealTimeStamp (-1).
inline constexpr uint32_t kGmTspCallFailed = gmtsp::kCallFailed;

uint32_t S_SAF_GM_TSP_GetTime(const SafAppHandle *h, uint8_t *out, uint32_t *outLen);

// 0x02000002 for an algorithm type other than the two above (no call).
uint32_t S_SAF_Ext_GM_Tsp_SealTimeStamp(const SafAppHandle *h, uint32_t algType, const uint8_t *data,
                                        uint32_t dataLen, uint8_t *out, uint32_t *outLen);

// The timestamp and the TSA certificate are texts; an empty certificate
// (length 0, the pointer then unused) is sent as an empty element.
uint32_t S_SAF_Ext_GM_Tsp_VerifyTimeStamp(const SafAppHandle *h, const uint8_t *orgData, uint32_t orgDataLen,
                                          const uint8_t *sealData, uint32_t sealDataLen, const uint8_t *tsaCert,
                                          uint32_t tsaCertLen, uint8_t *out, uint32_t *outLen);

}  // namespace tevo::services
