// Copies of secrets (a PIN, a plaintext) that are wiped when they go.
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

// Bytes of a secret (a plaintext) that are wiped when they go.
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    // Replaces the content with a copy of `n` bytes.
    void assign(const uint8_t *data, size_t n) {
        clear();
        buf_.assign(data, data + n);
    }
    void clear() {
        OPENSSL_cleanse(buf_.data(), buf_.size());
        buf_.clear();
    }
    const uint8_t *data() const { return buf_.data(); }
    size_t size() const { return buf_.size(); }

private:
    std::vector<uint8_t> buf_;
};

}  // namespace tevo::base
