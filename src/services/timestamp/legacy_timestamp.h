// Timestamps through the legacy key library's timestamp services: the
// current time, a stamp over data or over a file, and the verification of
// either kind of stamp.  The routines collect the library's answer; what a
// stamp holds is that library's business.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "services/context/app_handle.h"

namespace tevo::services::timestamp {

// The legacy services answer at most this many bytes; the exports also
// announce it as the size of every answer.
inline constexpr uint32_t kLegacyAnswerLen = 8192;

// The application code the legacy library knows this library by; it goes
// first in every call of its timestamp services.
inline constexpr uint32_t kLegacyAppCode = 0x54534100;

// The six arguments of a verification, passed to the legacy library
// unchanged and in order.
using LegacyVerifyArgs = std::array<uintptr_t, 6>;

// Each routine logs its failure in its export's name and returns
// SAR_UnknownErr for any failure of the legacy library (or its absence).

// DO_AppGetTime: the time text.
uint32_t S_SAF_Ext_TspGetTime(std::vector<uint8_t> *answer);

// DO_AppGetStamp over the data, once the container is known to hold a
// readable signing certificate (ReadSignCertAndVerifyCertValidity without
// the validity checks, whose code a failure returns).
uint32_t S_SAF_Ext_TspGetStamp(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const uint8_t *data,
                               uint32_t dataLen, std::vector<uint8_t> *answer);

// As S_SAF_Ext_TspGetStamp with DO_AppGetFileStamp and the file argument.
uint32_t S_SAF_Ext_TspGetFileStamp(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                   const uint8_t *file, uint32_t fileLen, std::vector<uint8_t> *answer);

// DO_AppVerifyStamp / DO_AppVerifyFileStamp: the time information.
uint32_t S_SAF_Ext_TspVerifyStamp(const LegacyVerifyArgs &args, std::vector<uint8_t> *answer);
uint32_t S_SAF_Ext_TspVerifyFileStamp(const LegacyVerifyArgs &args, std::vector<uint8_t> *answer);

}  // namespace tevo::services::timestamp
