// The application handle argument of an export as the record it names.
#pragma once

#include "frame/current_objects.h"
#include "saf.h"
#include "services/context/app_handle.h"

namespace tevo::exports {

// The record of `h` while `h` is the current application handle (the export
// has checked it, or passes it on unchecked where no record is needed);
// null for any other value.
inline services::SafAppHandle *app(SGD_HANDLE h) {
    return static_cast<services::SafAppHandle *>(frame::objectOf(frame::ObjectKind::AppHandle, h));
}

}  // namespace tevo::exports
