// Driver results as library result codes.
#pragma once

#include <cstdint>

#include "skf.h"

namespace tevo::device {

// The library code of a driver result (PIN retry counts and device
// management): SAR_OK gives SAR_Ok, the file, room and login results their
// own codes, anything unknown SAR_UnknownErr.
uint32_t translateSkfResult(ULONG skfResult);

}  // namespace tevo::device
