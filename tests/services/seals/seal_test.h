// The seal exports over an initialised library (software token with one SM2
// container), with helpers for the calls and the log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saf.h"
#include "services/signing/token_fixture.h"

namespace seal_test {

using Bytes = std::vector<uint8_t>;

inline std::vector<tevo::pki::DeviceLayout> oneSm2Container() {
    tevo::pki::DeviceLayout d;
    tevo::pki::ContainerSpec sm2;
    sm2.name = "TEVO_SM2";
    d.containers = {sm2};
    return {d};
}

class SealTest : public saf_test::TokenTest {
protected:
    void SetUp() override { start(oneSm2Container()); }

    // SAF_ReadStampData into a buffer of `capacity` bytes (filled with 0xEE
    // before the call); `seal` receives the seal on success.
    SGD_UINT32 readStamp(SGD_UINT32 provider, SGD_UINT32 index, Bytes *seal, uint32_t capacity = 4096,
                         SGD_UINT32 *reportedLen = nullptr) {
        const std::string &c = name("TEVO_SM2");
        buf_.assign(capacity + kGuard, 0xEE);
        SGD_UINT32 len = capacity;
        const SGD_UINT32 rv =
            SAF_ReadStampData(h_, saf_test::u(c), c.size(), provider, index, buf_.data(), &len);
        if (reportedLen) *reportedLen = len;
        if (rv == SAR_Ok && seal) seal->assign(buf_.begin(), buf_.begin() + len);
        return rv;
    }
    // True when no byte past the first `n` of the buffer was written.
    bool untouchedFrom(size_t n) const {
        for (size_t i = n; i < buf_.size(); ++i)
            if (buf_[i] != 0xEE) return false;
        return true;
    }
    bool logHas(const std::string &text) const { return env_->logText().find(text) != std::string::npos; }

    static constexpr size_t kGuard = 64;
    Bytes buf_;
};

inline Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

}  // namespace seal_test
