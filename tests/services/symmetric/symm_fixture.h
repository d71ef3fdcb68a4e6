// The SAF library over the software token, with helpers for key objects and
// key handles on its SM2 and RSA containers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saf.h"
#include "services/signing/token_fixture.h"
#include "symm_peer.h"

namespace symm_test {

using saf_test::u;

inline uint8_t *p(const Bytes &b) { return b.empty() ? nullptr : const_cast<uint8_t *>(b.data()); }

// The OpenSSL cipher of a device SM4 identifier.
inline const char *sm4Name(uint32_t algId) { return algId == SGD_SM4_ECB ? "SM4-ECB" : "SM4-CBC"; }

class SymmTest : public saf_test::TokenTest {
protected:
    SGD_UINT32 createObj(const std::string &plain, uint32_t algId, const Bytes &iv, SGD_HANDLE *obj) {
        const std::string &n = name(plain);
        return SAF_CreateSymmKeyObj(h_, obj, u(n), n.size(), p(iv), iv.size(), 1, algId);
    }
    SGD_HANDLE obj(const std::string &plain, uint32_t algId, const Bytes &iv = {}) {
        SGD_HANDLE o = nullptr;
        EXPECT_EQ(createObj(plain, algId, iv, &o), SAR_Ok) << env_->logText();
        return o;
    }
    // The test's copy of the container's encryption key pair.
    const tevo::pki::Key &encKey(const std::string &plain) { return *container(plain).encKeyPair; }

    static SGD_UINT32 generate(SGD_HANDLE o, const Bytes &pub, Bytes *wrapped, SGD_HANDLE *kh) {
        wrapped->assign(8192, 0);
        SGD_UINT32 len = wrapped->size();
        SGD_UINT32 rv = SAF_GenerateKeyWithEPK(o, p(pub), pub.size(), wrapped->data(), &len, kh);
        wrapped->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    static SGD_UINT32 import(SGD_HANDLE o, const Bytes &wrapped, SGD_HANDLE *kh) {
        return SAF_ImportEncedKey(o, p(wrapped), wrapped.size(), kh);
    }
    // One-shot calls with room for the input and a block.
    static SGD_UINT32 encrypt(SGD_HANDLE kh, const Bytes &in, Bytes *out) {
        out->assign(in.size() + 16, 0);
        SGD_UINT32 len = out->size();
        SGD_UINT32 rv = SAF_SymmEncrypt(kh, p(in), in.size(), out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    static SGD_UINT32 decrypt(SGD_HANDLE kh, const Bytes &in, Bytes *out) {
        out->assign(in.size() + 16, 0);
        SGD_UINT32 len = out->size();
        SGD_UINT32 rv = SAF_SymmDecrypt(kh, p(in), in.size(), out->data(), &len);
        out->resize(rv == SAR_Ok ? len : 0);
        return rv;
    }
    // A key handle on `plain` holding `sessionKey`, imported wrapped by OpenSSL.
    SGD_HANDLE importKnown(const std::string &plain, uint32_t algId, const Bytes &iv, const Bytes &sessionKey) {
        SGD_HANDLE kh = nullptr;
        EXPECT_EQ(import(obj(plain, algId, iv), opensslWrap(encKey(plain), sessionKey), &kh), SAR_Ok)
            << env_->logText();
        return kh;
    }
    // How many times `fn` appears in the token's call log.
    size_t callsOf(const std::string &fn) {
        const std::string log = tokenCalls();
        size_t n = 0;
        for (size_t at = log.find(fn + "\n"); at != std::string::npos; at = log.find(fn + "\n", at + 1))
            if (at == 0 || log[at - 1] == '\n') ++n;
        return n;
    }
};

}  // namespace symm_test
