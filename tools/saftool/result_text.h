// Meanings of the library's result codes, for error messages.
#pragma once

#include <cstdint>
#include <string>

namespace saftool {

// "0x02000403: PIN wrong or device not logged in" (unknown codes: "unknown
// result code").
std::string describeResult(uint32_t rv);

}  // namespace saftool
