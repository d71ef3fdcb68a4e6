// The HTTP client of the Windows build is WinHTTP, not written yet: every
// request fails as a connection that cannot be made does.
#include "platform/http.h"

namespace tevo::platform {

int xhttp_request(const char16_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t *,
                  uint32_t, uint32_t, uint32_t, uint8_t *, uint32_t, uint32_t *responseLength) {
    if (responseLength) *responseLength = 0;
    return kHttpFailed;
}

}  // namespace tevo::platform
