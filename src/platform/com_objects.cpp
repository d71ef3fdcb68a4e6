/*
 * Answers COM requests where the system has none: creation and both method calls return
 * kComUnavailable, the status a ComApartment also carries from construction.
 */
#include "platform/com_objects.h"

namespace tevo::platform {

bool comAvailable() { return false; }

ComApartment::ComApartment() : status_(kComUnavailable) {}
ComApartment::~ComApartment() = default;

// No COM method ever hands a string out here: every ComString stays null.
ComString::~ComString() = default;
void ComString::reset() {}
bool ComString::empty() const { return true; }
// Succeeds with an empty text, since the string held is null; `out` itself may be null.
int ComString::toAnsi(std::string *out) const {
    if (out) out->clear();
    return kComOk;
}

// `*object` is nulled on this failure too, so no stale pointer reaches comRelease.
int comCreateObject(const char16_t *, const void *, void **object) {
    if (object) *object = nullptr;
    return kComUnavailable;
}

void comRelease(void *) {}

int comCallIndexToString(void *, unsigned, int32_t, ComString *) { return kComUnavailable; }

int comCallStringsToString(void *, unsigned, const ComString &, const char16_t *, ComString *) {
    return kComUnavailable;
}

}  // namespace tevo::platform
