// A terminated copy of a secret (a PIN) that is wiped when it goes.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tevo::base {

class SecretText {
public:
    SecretText(const void *data, size_t len, size_t extra = 8) : buf_(len + extra, 0) {
        if (len) std::memcpy(buf_.data(), data, len);
        len_ = len;
    }
    ~SecretText() { OPENSSL_cleanse(buf_.data(), buf_.size()); }
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;

    char *c_str() { return buf_.data(); }
    size_t size() const { return len_; }
    char &operator[](size_t i) { return buf_[i]; }

private:
    std::vector<char> buf_;
    size_t len_ = 0;
};

}  // namespace tevo::base
