/*
 * Turns one Base64 list entry into DER bytes, ignoring trailing white space and handing over the
 * buffer only on success, so a failed call leaves the caller's output untouched.
 */
#include "services/certificates/engine_calls.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/base64/base64.h"

namespace tevo::services::certs {

EngineResult decodeEntry(const std::string &text, uint32_t maxLen, std::vector<uint8_t> *out) {
    size_t n = text.size();
    while (n && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
    if (n == 0 || n > 0x7FFFFFFF) return engine::kErrBase64Decode;
    const auto *in = reinterpret_cast<const uint8_t *>(text.data());
    std::vector<uint8_t> buf;
    try {
        buf.resize(TEVO_Openssl_Base64DecodeBound(n));
    } catch (const std::bad_alloc &) {
        return engine::kErrMemory;
    }
    uint32_t len = 0;
    EngineResult rv = TEVO_Openssl_Base64Decode(in, static_cast<uint32_t>(n), buf.data(), buf.size(), &len);
    if (rv != engine::kOk) return rv;
    // The block decoder counts the padding as data.
    const size_t tail = std::min<size_t>(n, 4);
    // For "TWE=" the decoder reports 3 bytes; the one '=' among the last four characters brings
    // that down to the real 2.
    const auto pads = static_cast<uint32_t>(std::count(in + n - tail, in + n, '='));
    len = len >= pads ? len - pads : 0;
    if (len > maxLen) return engine::kErrBufferTooSmall;
    buf.resize(len);
    *out = std::move(buf);
    return engine::kOk;
}

}  // namespace tevo::services::certs
