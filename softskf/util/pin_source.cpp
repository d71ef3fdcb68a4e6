// PINs from a descriptor (0 is standard input).  On Windows these are the C
// run-time's descriptors: one in text mode gives "\n" for "\r\n", one in
// binary mode may give the "\r", which is not part of the PIN either.
#include "util/pin_source.h"

#include <openssl/crypto.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace softskf::util {

namespace {
// Far beyond the longest PIN: a longer line is not a PIN.
constexpr size_t kMaxLine = 1024;

// One byte: 1, 0 at the end, -1 on an error (interrupted reads retried).
int readByte(int fd, char *c) {
    for (;;) {
#if defined(_WIN32)
        const int n = ::_read(fd, c, 1);
#else
        const ssize_t n = ::read(fd, c, 1);
#endif
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}
}  // namespace

std::string readPinFrom(int fd) {
    const std::string where = "descriptor " + std::to_string(fd);
    std::string pin;
    pin.reserve(kMaxLine);  // never moved: nothing of it is left behind in freed memory
    for (;;) {
        char c = 0;
        const int n = readByte(fd, &c);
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
#if defined(_WIN32)
    if (!pin.empty() && pin.back() == '\r') {
        OPENSSL_cleanse(&pin.back(), 1);
        pin.pop_back();
    }
#endif
    if (pin.empty()) throw std::runtime_error("no PIN on " + where);
    return pin;
}

}  // namespace softskf::util
