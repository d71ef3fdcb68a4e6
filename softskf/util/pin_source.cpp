#include "util/pin_source.h"

#include <openssl/crypto.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace softskf::util {

namespace {
// Far beyond the longest PIN: a longer line is not a PIN.
constexpr size_t kMaxLine = 1024;
}  // namespace

std::string readPinFrom(int fd) {
    const std::string where = "descriptor " + std::to_string(fd);
    std::string pin;
    pin.reserve(kMaxLine);  // never moved: nothing of it is left behind in freed memory
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            OPENSSL_cleanse(pin.data(), pin.size());
            throw std::runtime_error("cannot read a PIN from " + where + ": " + std::strerror(errno));
        }
        if (n == 0 || c == '\n') break;
        if (pin.size() == kMaxLine) {
            OPENSSL_cleanse(pin.data(), pin.size());
            throw std::runtime_error("the line on " + where + " is too long for a PIN");
        }
        pin.push_back(c);
    }
    if (pin.empty()) throw std::runtime_error("no PIN on " + where);
    return pin;
}

}  // namespace softskf::util
