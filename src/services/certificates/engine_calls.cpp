#include "services/certificates/engine_calls.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/base64.h"
#include "engine/cert_ext.h"
#include "engine/cert_info.h"

namespace tevo::services::certs {

namespace {

template <typename Call>
EngineResult intoString(uint32_t certLen, std::string *out, Call call) {
    uint64_t cap = 2ull * certLen + 2048;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (cap > 0xFFFFFFFFu) return engine::kErrArgument;
        std::vector<uint8_t> buf;
        try {
            buf.resize(static_cast<size_t>(cap));
        } catch (const std::bad_alloc &) {
            return engine::kErrMemory;
        }
        uint32_t len = static_cast<uint32_t>(cap);
        EngineResult rv = call(buf.data(), &len);
        if (rv == engine::kOk) {
            out->assign(reinterpret_cast<const char *>(buf.data()), len);
            return rv;
        }
        if (rv != engine::kErrBufferTooSmall || len <= cap) return rv;
        cap = len;
    }
    return engine::kErrBufferTooSmall;
}

}  // namespace

EngineResult certInfo(const uint8_t *cert, uint32_t certLen, uint32_t engineType, std::string *out) {
    return intoString(certLen, out, [&](uint8_t *buf, uint32_t *len) {
        return TEVO_Openssl_GetCertificateInfo(cert, certLen, engineType, buf, len);
    });
}

EngineResult certDn(const uint8_t *cert, uint32_t certLen, uint32_t dnType, std::string *out) {
    return intoString(certLen, out,
                      [&](uint8_t *buf, uint32_t *len) { return TEVO_Openssl_GetDN(cert, certLen, dnType, buf, len); });
}

EngineResult certExt(const uint8_t *cert, uint32_t certLen, uint32_t extType, const uint8_t *oid, uint32_t oidLen,
                     std::string *out) {
    return intoString(certLen, out, [&](uint8_t *buf, uint32_t *len) {
        return TEVO_Openssl_GetCertExtInfo(cert, certLen, extType, oid, oidLen, buf, len);
    });
}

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
    const auto pads = static_cast<uint32_t>(std::count(in + n - tail, in + n, '='));
    len = len >= pads ? len - pads : 0;
    if (len > maxLen) return engine::kErrBufferTooSmall;
    buf.resize(len);
    *out = std::move(buf);
    return engine::kOk;
}

}  // namespace tevo::services::certs
