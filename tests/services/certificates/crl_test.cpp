// The CRL check: SAF_VerifyCertificateByCrl and the engine's entry record.
#include <gtest/gtest.h>

#include "engine/cert/cert_crl.h"
#include "pki/chain.h"
#include "pki/crl.h"
#include "saf.h"

namespace {

using namespace tevo::pki;

uint32_t byCrl(const Bytes &cert, const Bytes &crl) {
    return SAF_VerifyCertificateByCrl(nullptr, const_cast<uint8_t *>(cert.data()), static_cast<SGD_UINT32>(cert.size()),
                                      const_cast<uint8_t *>(crl.data()), static_cast<SGD_UINT32>(crl.size()));
}

TEST(CrlCheck, ListedUnlistedAndMalformed) {
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Sm2);
    o.user.serial = {0x01, 0x02, 0x03};
    o.userEnc.serial = {0x01, 0x02, 0x04};
    const Chain c = makeChain(o);
    CrlOptions co;
    RevokedEntry a, b;
    a.serial = {0x55};
    b.serial = {0x01, 0x02, 0x03};
    co.revoked = {a, b};
    const Bytes crl = makeCrl(c.ca, c.caKey, co).der();
    EXPECT_EQ(byCrl(c.user.der(), crl), SAR_CertRevokedErr);
    EXPECT_EQ(byCrl(c.userEnc.der(), crl), SAR_Ok);
    EXPECT_EQ(byCrl(c.userEnc.der(), makeCrl(c.ca, c.caKey, {}).der()), SAR_Ok);  // no entries at all

    Bytes cut(crl.begin(), crl.begin() + static_cast<long>(crl.size() / 2));
    EXPECT_EQ(byCrl(c.userEnc.der(), cut), SAR_CertRevokedErr);
    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(byCrl(junk, crl), SAR_CertRevokedErr);

    uint8_t one = 1;
    EXPECT_EQ(SAF_VerifyCertificateByCrl(nullptr, nullptr, 1, &one, 1), SAR_IndataErr);
    EXPECT_EQ(SAF_VerifyCertificateByCrl(nullptr, &one, 1, &one, 0), SAR_IndataErr);
}

TEST(CrlCheck, EntryRecord) {
    ChainOptions o = ChainOptions::defaultsFor(KeyType::Rsa);
    o.rsaBits = 1024;
    o.user.serial = {0x80, 0x01};  // high bit set: the DER INTEGER carries a sign octet
    const Chain c = makeChain(o);
    const TimePoint revokedAt = atUtc(2021, 6, 15, 12, 30, 45);
    CrlOptions co;
    co.revoked = {{{0x80, 0x01}, revokedAt, 1}};
    const Bytes crl = makeCrl(c.ca, c.caKey, co).der(), cert = c.user.der();
    CrlEntryInfo info;
    EXPECT_EQ(TEVO_Openssl_CheckCertByCrl(cert.data(), static_cast<uint32_t>(cert.size()), crl.data(),
                                          static_cast<uint32_t>(crl.size()), &info),
              -29);
    EXPECT_EQ(info.revokedTime, revokedAt.when);
    EXPECT_STREQ(info.serialHex, "008001");
    const Bytes other = c.userEnc.der();
    EXPECT_EQ(TEVO_Openssl_CheckCertByCrl(other.data(), static_cast<uint32_t>(other.size()), crl.data(),
                                          static_cast<uint32_t>(crl.size()), nullptr),
              0);
    EXPECT_EQ(TEVO_Openssl_CheckCertByCrl(cert.data(), static_cast<uint32_t>(cert.size()), cert.data(),
                                          static_cast<uint32_t>(cert.size()), nullptr),
              -30);
}

}  // namespace
