/*
 * Ties a login to the life of an object: the constructor gets the PIN, logs in and turns a refusal
 * into an exception, and the destructor logs out. The Session is held by reference, so it must
 * outlive the Login.
 */
#include "login.h"

#include <stdexcept>

#include "pin_input.h"

namespace saftool {
namespace {

constexpr SGD_UINT32 kUserPin = 1;

SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }

}  // namespace

std::string triesLeft(uint32_t n) { return std::to_string(n) + (n == 1 ? " try left" : " tries left"); }

Login::Login(Session &s, const Container &c, const Options &o) : s_(s) {
    Pin pin = readPin(o.get("pin"), "SAFTOOL_PIN", "user PIN");
    if (pin.text().empty()) throw std::runtime_error("the user PIN is empty (nothing was tried)");
    SGD_UINT32 remaining = 0;
    const auto nameLen = static_cast<SGD_UINT32>(c.name.size());
    SGD_UINT32 rv = SAF_Login(s.handle(), kUserPin, bytesOf(c.name), nameLen, bytesOf(pin.text()),
                              static_cast<SGD_UINT32>(pin.text().size()), &remaining);
    if (rv == SAR_NotLoginErr) {
        // The library reports a locked PIN as a wrong one; the device's count
        // tells them apart.
        SGD_UINT32 left = remaining;
        // If the count cannot be read, the refusal is reported with the tries that SAF_Login gave.
        if (SAF_GetPinRetryCount(s.handle(), bytesOf(c.name), nameLen, kUserPin, &left) == SAR_Ok && left == 0)
            throw SafError::explained("SAF_Login", rv,
                                      "the user PIN of " + c.name + "'s device is locked (no tries left)");
        throw SafError("SAF_Login", rv, " (" + triesLeft(remaining) + ")");
    }
    check(rv, "SAF_Login");
    remaining_ = remaining;
}

// Runs only after a login that succeeded, since a constructor that throws leaves no object to
// destroy.
Login::~Login() { SAF_Logout(s_.handle(), kUserPin); }

}  // namespace saftool
