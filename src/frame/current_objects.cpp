#include "frame/current_objects.h"

namespace tevo::frame {

namespace {
// Plain process-wide pointers: exports are used from one thread at a time.
void *g_current[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

int slot(ObjectKind kind) { return static_cast<int>(kind); }
}  // namespace

const char *objectParamName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::AppHandle: return "hAppHandle";
        case ObjectKind::HashObj: return "hHashObj";
        case ObjectKind::Base64Obj: return "hBase64Obj";
        case ObjectKind::SymmKeyObj: return "hSymmKeyObj";
        case ObjectKind::KeyHandle: return "hKeyHandle";
    }
    return "handle";
}

void setCurrent(ObjectKind kind, void *obj) { g_current[slot(kind)] = obj; }

void *current(ObjectKind kind) { return g_current[slot(kind)]; }

void forget(ObjectKind kind, const void *obj) {
    if (obj && g_current[slot(kind)] == obj) g_current[slot(kind)] = nullptr;
}

bool isCurrent(ObjectKind kind, const void *obj) { return obj != nullptr && g_current[slot(kind)] == obj; }

}  // namespace tevo::frame
