/*
 * Fetches the process's current application handle from the frame's objects, typed for services.
 */
#include "frame/current_objects.h"
#include "services/context/context.h"

namespace tevo::services {

SafAppHandle *currentApp() { return static_cast<SafAppHandle *>(frame::currentObject(frame::ObjectKind::AppHandle)); }

}  // namespace tevo::services
