// Shared pieces of the fuzz targets: one input split into parts, each part in
// a heap block of its own size; the careful caller's output protocol (length
// query, then a heap buffer of exactly the reported size); a check that stops
// the run.  Every read or write past a part or a buffer traps under ASan.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "saf.h"

namespace tevo::fuzz {

using Bytes = std::vector<uint8_t>;

// A failed property: libFuzzer reports the abort as a crash and keeps the input.
#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A byte block allocated with exactly its size (no slack for an overrun to
// hide in, unlike a std::vector that may have grown).
class Block {
public:
    Block() = default;
    Block(const uint8_t *data, size_t size) : p_(new uint8_t[size]), n_(size) {
        if (size) std::memcpy(p_.get(), data, size);
    }
    explicit Block(size_t size) : p_(new uint8_t[size]), n_(size) {}
    uint8_t *data() const { return p_.get(); }
    size_t size() const { return n_; }
    uint32_t len() const { return static_cast<uint32_t>(n_); }
    bool empty() const { return n_ == 0; }
    Bytes bytes() const { return Bytes(p_.get(), p_.get() + n_); }

private:
    std::unique_ptr<uint8_t[]> p_;
    size_t n_ = 0;
};

// The parts format shared by the targets and the corpus generator: every part
// but the last is a 2-byte big-endian length and that many bytes (cut short
// at the end of the input); the last part is the rest.
inline std::vector<Block> splitParts(const uint8_t *data, size_t size, size_t count) {
    std::vector<Block> parts;
    for (size_t i = 0; i < count; ++i) {
        size_t n = size;
        if (i + 1 < count) {
            n = 0;
            if (size >= 2) {
                n = static_cast<size_t>(data[0]) << 8 | data[1];
                data += 2;
                size -= 2;
            } else {
                size = 0;
            }
            if (n > size) n = size;
        }
        parts.emplace_back(data, n);
        data += n;
        size -= n;
    }
    return parts;
}

inline Bytes joinParts(const std::vector<Bytes> &parts) {
    Bytes out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Bytes &p = parts[i];
        if (i + 1 < parts.size()) {
            if (p.size() > 0xFFFF) {
                std::fprintf(stderr, "joinParts: a part of %zu bytes does not fit the 2-byte length\n", p.size());
                std::abort();
            }
            out.push_back(static_cast<uint8_t>(p.size() >> 8));
            out.push_back(static_cast<uint8_t>(p.size()));
        }
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A variable-size output fetched as a careful caller does: `call(buf, &len)`
// first with a null buffer (the length query), then with a heap buffer one
// byte short (refused, the needed length reported again, nothing written),
// then with a heap buffer of exactly the reported size, which must succeed.
// `terminatingZero`: the result is followed by a zero byte that the query
// counts and the final length does not.  `tooSmall` false leaves out the
// short buffer (for targets that make many calls per input).  Returns the
// query's result when it fails, else 0 with the bytes in `out`.
template <typename Call>
uint32_t fetch(Call &&call, Bytes *out, bool terminatingZero = false, bool tooSmall = true) {
    SGD_UINT32 needed = 0;
    uint32_t rv = call(nullptr, &needed);
    if (rv != SAR_Ok) return rv;
    FUZZ_CHECK(!terminatingZero || needed >= 1);
    if (tooSmall && needed > 0) {
        Block shortBuf(needed - 1);
        SGD_UINT32 len = needed - 1;
        FUZZ_CHECK(call(shortBuf.data(), &len) != SAR_Ok);
        FUZZ_CHECK(len == needed);
    }
    Block buf(needed);
    SGD_UINT32 len = needed;
    rv = call(buf.data(), &len);
    FUZZ_CHECK(rv == SAR_Ok);
    if (terminatingZero) {
        FUZZ_CHECK(len + 1 == needed);
        FUZZ_CHECK(buf.data()[len] == 0);
    } else {
        FUZZ_CHECK(len == needed);
    }
    out->assign(buf.data(), buf.data() + len);
    return SAR_Ok;
}

inline SGD_UCHAR *uc(const Block &b) { return b.data(); }
inline SGD_UCHAR *uc(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }

}  // namespace tevo::fuzz
