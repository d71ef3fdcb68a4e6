#include "platform/com_objects.h"

namespace tevo::platform {

bool comAvailable() { return false; }

}  // namespace tevo::platform
