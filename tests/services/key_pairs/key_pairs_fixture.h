// The SAF library over the software token for the key-pair tests: the
// driver family that offers key-pair import and multi-user files (0x4),
// the first device connected, every container's device logged in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pki/test_pki.h"
#include "services/signing/token_fixture.h"

namespace key_pairs_test {

using saf_test::Bytes;
using saf_test::u;
using tevo::pki::Key;

inline char *c(const std::string &s) { return const_cast<char *>(s.c_str()); }

class KeyPairTest : public saf_test::TokenTest {
protected:
    void startOnFirstDevice() {
        SGD_UINT32 one = 1;
        ASSERT_EQ(SAF_Config(nullptr, SAF_SET_CONNECT_FIRST_DEVICE, &one, sizeof one), SAR_Ok);
        start(tevo::pki::standardLayout(), {0x4});
    }
    // The certificate of `usage` (1 encryption, 2 signing) the container
    // holds now, from a fresh enumeration; empty when it has none.
    Bytes enumeratedCert(const std::string &plain, uint32_t usage) {
        SGD_USR_CERT_ENUMLIST list;
        EXPECT_EQ(SAF_EnumCertificates(h_, &list), SAR_Ok) << env_->logText();
        const std::string &visible = name(plain);
        for (uint32_t i = 0; i < list.certCount; ++i) {
            std::string n(reinterpret_cast<char *>(list.containerName[i]), list.containerNameLen[i]);
            if (n == visible && list.keyUsage[i] == usage)
                return Bytes(list.certificate[i], list.certificate[i] + list.certificateLen[i]);
        }
        return {};
    }
    const tevo::pki::Chain &chainFor(tevo::pki::KeyType type) {
        return type == tevo::pki::KeyType::Sm2 ? env_->store.sm2Chain : env_->store.rsaChain;
    }
    // A certificate for `key` from the store's CA of its kind.
    Bytes certFor(const Key &key, const std::string &subject) {
        tevo::pki::CertOptions o;
        o.subject = tevo::pki::Name::common(subject);
        const tevo::pki::Chain &chain = chainFor(key.type());
        return tevo::pki::issue(key, chain.ca, chain.caKey, o).der();
    }
    SGD_UINT32 adminLogin(const std::string &plain) {
        SGD_UINT32 retry = 0;
        const std::string &n = name(plain);
        return SAF_Login(h_, 0, u(n), n.size(), u("admin1234"), 9, &retry);
    }
    bool logHas(const std::string &line) { return env_->logText().find(line) != std::string::npos; }
};

}  // namespace key_pairs_test
