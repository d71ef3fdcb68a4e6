// A login to a container's device with the user PIN for the length of one
// operation.  A refusal says what happened: a wrong PIN with the tries
// left, a locked PIN as locked.  An empty PIN is refused before the library
// sees it (no try is used).
#pragma once

#include <cstdint>

#include "options.h"
#include "session.h"

namespace saftool {

class Login {
public:
    // The PIN: --pin, else $SAFTOOL_PIN, else a prompt.
    Login(Session &s, const Container &c, const Options &o);
    ~Login();
    Login(const Login &) = delete;
    Login &operator=(const Login &) = delete;
    uint32_t remaining() const { return remaining_; }

private:
    Session &s_;
    uint32_t remaining_ = 0;
};

// "1 try left", "9 tries left".
std::string triesLeft(uint32_t n);

}  // namespace saftool
