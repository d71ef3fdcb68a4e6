// The BJCA seal read of S_SAF_ReadStampData (provider 3) over an
// application context of its own, for tests that include the system's
// headers (which cannot meet the library's SKF types in one file).
#pragma once

#include <cstdint>
#include <vector>

namespace bjca_test {

// S_SAF_ReadStampData's result for provider 3, seal index 0; `seal` receives
// the data.
uint32_t readBjcaSeal(std::vector<uint8_t> *seal);

// What the routine returns when a seal cannot be read.
uint32_t readFailedCode();

}  // namespace bjca_test
