// The process-wide current objects.  Each kind remembers only its newest
// object; exports accept only that one, compared by identity.  A null object
// is never current.
#pragma once

namespace tevo::frame {

enum class ObjectKind { AppHandle, HashObj, Base64Obj, SymmKeyObj, KeyHandle };

// The parameter name used in log lines: "hAppHandle", "hHashObj", ...
const char *objectParamName(ObjectKind kind);

void setCurrent(ObjectKind kind, void *obj);
void *current(ObjectKind kind);
// Forgets `obj` if it is the current object of its kind.
void forget(ObjectKind kind, const void *obj);
bool isCurrent(ObjectKind kind, const void *obj);

}  // namespace tevo::frame
