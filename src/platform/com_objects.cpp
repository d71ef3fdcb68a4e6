#include "platform/com_objects.h"

namespace tevo::platform {

bool comAvailable() { return false; }

int comCreateObject(const char16_t *, const void *, void **object) {
    if (object) *object = nullptr;
    return kComUnavailable;
}

void comRelease(void *) {}

}  // namespace tevo::platform
