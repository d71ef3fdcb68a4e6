// Byte strings and secret byte strings used throughout the token.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace softskf {

using Bytes = std::vector<uint8_t>;

// A byte string that is wiped when it goes away (keys, PINs, plaintexts).
class Secret {
public:
    Secret() = default;
    explicit Secret(size_t n) : b_(n) {}
    Secret(const uint8_t *p, size_t n) : b_(p, p + n) {}
    explicit Secret(const std::string &s) : b_(s.begin(), s.end()) {}
    Secret(const Secret &o) : b_(o.b_) {}
    Secret(Secret &&o) noexcept : b_(std::move(o.b_)) {}
    Secret &operator=(const Secret &o) {
        if (this != &o) { wipe(); b_ = o.b_; }
        return *this;
    }
    Secret &operator=(Secret &&o) noexcept {
        if (this != &o) { wipe(); b_ = std::move(o.b_); }
        return *this;
    }
    ~Secret() { wipe(); }

    uint8_t *data() { return b_.data(); }
    const uint8_t *data() const { return b_.data(); }
    size_t size() const { return b_.size(); }
    bool empty() const { return b_.empty(); }
    void resize(size_t n) {
        if (n < b_.size()) OPENSSL_cleanse(b_.data() + n, b_.size() - n);
        b_.resize(n);
    }
    void wipe() {
        if (!b_.empty()) OPENSSL_cleanse(b_.data(), b_.size());
        b_.clear();
    }
    const Bytes &bytes() const { return b_; }

private:
    Bytes b_;
};

inline Bytes toBytes(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

// Copies `n` big-endian bytes right-aligned into a field of `fieldLen`.
inline bool putRightAligned(uint8_t *field, size_t fieldLen, const uint8_t *v, size_t n) {
    while (n > fieldLen && *v == 0) { ++v; --n; }
    if (n > fieldLen) return false;
    std::memset(field, 0, fieldLen - n);
    std::memcpy(field + fieldLen - n, v, n);
    return true;
}

}  // namespace softskf
