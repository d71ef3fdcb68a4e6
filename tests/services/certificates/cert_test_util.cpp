#include "cert_test_util.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "saf.h"
#include "support/test_env.h"

namespace tevo::test::certs {

std::string base64(const Bytes &der) {
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

services::SafAppHandle handleWith(const std::vector<pki::Certificate> &roots, const std::vector<pki::Certificate> &cas) {
    services::SafAppHandle h;
    for (const auto &c : roots) h.rootCAs.push_back(base64(c.der()));
    for (const auto &c : cas) h.CAs.push_back(base64(c.der()));
    return h;
}

namespace {

template <typename Call>
Answer ask(Call call) {
    Answer a;
    SGD_UINT32 len = 0;
    a.rv = call(nullptr, &len);
    if (a.rv != SAR_Ok) return a;
    std::string buf(len, '\x7F');
    a.rv = call(reinterpret_cast<SGD_UCHAR *>(buf.data()), &len);
    if (a.rv != SAR_Ok) return a;
    EXPECT_LT(len, buf.size());
    if (len < buf.size()) {
        EXPECT_EQ(buf[len], '\0') << "terminating zero";
    }
    a.text = buf.substr(0, len);
    return a;
}

}  // namespace

Answer certInfo(const Bytes &der, uint32_t type) {
    return ask([&](SGD_UCHAR *out, SGD_UINT32 *len) {
        return SAF_GetCertificateInfo(nullptr, const_cast<uint8_t *>(der.data()), static_cast<SGD_UINT32>(der.size()),
                                      type, out, len);
    });
}

Answer extInfo(const Bytes &der, uint32_t type, const std::string &oid) {
    return ask([&](SGD_UCHAR *out, SGD_UINT32 *len) {
        return SAF_GetExtTypeInfo(nullptr, const_cast<uint8_t *>(der.data()), static_cast<SGD_UINT32>(der.size()),
                                  type, reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(oid.data())),
                                  static_cast<SGD_UINT32>(oid.size()), out, len);
    });
}

std::string opensslX509(const Bytes &der, const std::string &args) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/cert.der";
    pki::writeDer(path, der);
    std::string out;
    EXPECT_EQ(runCommand("openssl x509 -inform DER -in '" + path + "' -noout " + args + " 2>&1", &out), 0) << out;
    return out;
}

pki::CertOptions paddedOptions(pki::CertOptions o, size_t padding) {
    Bytes der(padding + 4, 0x5A);
    der[0] = 0x04;  // OCTET STRING with a two-octet length
    der[1] = 0x82;
    der[2] = static_cast<uint8_t>(padding >> 8);
    der[3] = static_cast<uint8_t>(padding);
    o.extensions.push_back({"1.2.3.4.99", der});
    return o;
}

std::string hexColons(const Bytes &b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) out += ':';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

}  // namespace tevo::test::certs
