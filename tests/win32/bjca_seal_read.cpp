/*
 * Makes one seal read through S_SAF_ReadStampData with a fixed container name, and passes the
 * library's result and failure codes on as plain numbers.
 */
#include "bjca_seal_read.h"

#include <string>

#include "services/context/app_handle.h"
#include "services/seals/seals.h"

namespace bjca_test {

uint32_t readBjcaSeal(std::vector<uint8_t> *seal) {
    static const std::string container = "BJCA_CONTAINER";
    tevo::services::SafAppHandle handle;
    // The name goes as 14 bytes with no terminator counted.
    return tevo::services::S_SAF_ReadStampData(&handle, reinterpret_cast<const uint8_t *>(container.data()),
                                               static_cast<uint32_t>(container.size()),
                                               tevo::services::kSealProviderBjca, 0, seal);
}

uint32_t readFailedCode() { return static_cast<uint32_t>(tevo::services::kSealDataFailed); }

}  // namespace bjca_test
