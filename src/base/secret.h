// Copies of secrets (a PIN, a plaintext) that are wiped when they go.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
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

// Scratch bytes that may hold key material or plaintext: allocated without
// throwing (the exports let no exception out), wiped and freed when they go.
class WipedBuffer {
public:
    WipedBuffer() = default;
    ~WipedBuffer() { reset(); }
    WipedBuffer(const WipedBuffer &) = delete;
    WipedBuffer &operator=(const WipedBuffer &) = delete;

    // `n` zero bytes (at least one is allocated); false when there is no memory.
    bool allocate(size_t n) {
        reset();
        bytes_.reset(new (std::nothrow) uint8_t[n ? n : 1]());
        size_ = bytes_ ? n : 0;
        return bytes_ != nullptr;
    }
    void reset() {
        if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
        bytes_.reset();
        size_ = 0;
    }
    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

}  // namespace tevo::base
