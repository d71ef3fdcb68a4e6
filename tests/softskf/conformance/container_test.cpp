// Containers: creation, enumeration, opening, type, deletion, and the
// certificates they hold.
#include <algorithm>
#include <cstring>

#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfContainerTest = SkfTest;

ULONG containerType(const SkfApi &skf, HCONTAINER c) {
    // The start value is none of the types the tests expect (0, 1, 2), so a failed call cannot
    // pass for a real answer.
    ULONG type = 0xFFFF;
    EXPECT_EQ(SAR_OK, skf.GetContainerType(c, &type));
    return type;
}

TEST_F(SkfContainerTest, CreationNeedsTheUserPin) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    HCONTAINER c = nullptr;
    std::string n = "C";
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.CreateContainer(app, n.data(), &c));
    // The refused call must leave nothing behind: a container stored before the login check would
    // show up here.
    EXPECT_TRUE(enumContainers(app).empty());
}

TEST_F(SkfContainerTest, CreateEnumerateOpenDelete) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    ASSERT_NE(nullptr, createContainer(app, "first"));
    ASSERT_NE(nullptr, createContainer(app, "second"));
    auto names = enumContainers(app);
    // The names are sorted first, so the test does not depend on the order in which the token
    // lists them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), names);

    HCONTAINER dup = nullptr;
    std::string first = "first", missing = "missing";
    // A second container of the same name must be refused. Any error code will do, as the check is
    // only against SAR_OK.
    EXPECT_NE(SAR_OK, skf.CreateContainer(app, first.data(), &dup));
    HCONTAINER c = nullptr;
    ASSERT_EQ(SAR_OK, skf.OpenContainer(app, first.data(), &c));
    EXPECT_EQ(SAR_OK, skf.CloseContainer(c));
    EXPECT_NE(SAR_OK, skf.OpenContainer(app, missing.data(), &c));

    // The handles from createContainer() are closed before the deletion, and the list is emptied
    // so that no closed handle is left in it to be closed again.
    for (HCONTAINER h : openContainers) skf.CloseContainer(h);
    openContainers.clear();
    ASSERT_EQ(SAR_OK, skf.DeleteContainer(app, first.data()));
    // Deleting one container must leave the other in place, and the deleted name must then fail
    // both to open and to be deleted a second time.
    EXPECT_EQ(std::vector<std::string>{"second"}, enumContainers(app));
    EXPECT_NE(SAR_OK, skf.OpenContainer(app, first.data(), &c));
    EXPECT_NE(SAR_OK, skf.DeleteContainer(app, first.data()));
}

TEST_F(SkfContainerTest, TypeFollowsTheKeys) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER sm2 = createContainer(app, "sm2");
    HCONTAINER rsa = createContainer(app, "rsa");
    // A container without keys has type 0. After key generation the SM2 container must report 2
    // and the RSA one 1.
    EXPECT_EQ(0u, containerType(skf, sm2));
    genSm2(sm2);
    genRsa(rsa, 1024);
    EXPECT_EQ(2u, containerType(skf, sm2));
    EXPECT_EQ(1u, containerType(skf, rsa));
    // The type is a property of the stored container, not of the handle.
    HCONTAINER again = nullptr;
    std::string n = "sm2";
    ASSERT_EQ(SAR_OK, skf.OpenContainer(app, n.data(), &again));
    // The handle goes into the fixture's list like those of the other containers, since this one
    // was opened directly.
    openContainers.push_back(again);
    EXPECT_EQ(2u, containerType(skf, again));
}

TEST_F(SkfContainerTest, ExportedPublicKeysMatchTheGeneratedOnes) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER sm2 = createContainer(app, "sm2");
    HCONTAINER rsa = createContainer(app, "rsa");
    ECCPUBLICKEYBLOB eccPub = genSm2(sm2);
    RSAPUBLICKEYBLOB rsaPub = genRsa(rsa, 1024);

    ULONG len = 0;
    // With a null buffer the call only reports the length, which must be that of the whole blob
    // structure.
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(sm2, TRUE, nullptr, &len));
    ASSERT_EQ(sizeof(ECCPUBLICKEYBLOB), len);
    ECCPUBLICKEYBLOB gotEcc{};
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(sm2, TRUE, reinterpret_cast<BYTE *>(&gotEcc), &len));
    // The whole structures are compared, so unused bytes of the blob must match too, not just the
    // key itself.
    EXPECT_EQ(0, std::memcmp(&eccPub, &gotEcc, sizeof gotEcc));

    // Here the length goes in as the room available and must come back as the size written.
    len = sizeof(RSAPUBLICKEYBLOB);
    RSAPUBLICKEYBLOB gotRsa{};
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(rsa, TRUE, reinterpret_cast<BYTE *>(&gotRsa), &len));
    ASSERT_EQ(sizeof(RSAPUBLICKEYBLOB), len);
    EXPECT_EQ(0, std::memcmp(&rsaPub, &gotRsa, sizeof gotRsa));

    len = sizeof gotEcc;
    // genSm2() filled only the signing side, so asking for the other key with FALSE must fail and
    // not fall back to the signing key.
    EXPECT_NE(SAR_OK, skf.ExportPublicKey(sm2, FALSE, reinterpret_cast<BYTE *>(&gotEcc), &len))
        << "no encryption key pair yet";
    // Ten bytes cannot hold the blob: the call must fail and still replace len with the size
    // needed, so that a caller can retry.
    len = 10;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.ExportPublicKey(sm2, TRUE, reinterpret_cast<BYTE *>(&gotEcc), &len));
    EXPECT_EQ(sizeof(ECCPUBLICKEYBLOB), len);
}

// Certificates come back byte for byte, for both key usages, and are kept
// with the container.
TEST_F(SkfContainerTest, CertificatesRoundTrip) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    HCONTAINER c = createContainer(app, "C");
    // The container hands out a public blob only, so signKey has no private half and cannot sign
    // its own certificate. That is why the separate key other is passed along with it.
    Pkey signKey = sm2KeyFromBlob(genSm2(c));
    Pkey other = newSm2Key();
    Bytes signCert = certificateDer(signKey.get(), other.get(), "conformance signer", 1001);
    Bytes encCert = certificateDer(other.get(), nullptr, "conformance encipherment", 1002);

    ULONG len = 4096;
    Bytes buf(4096);
    // An empty slot must give an error, not success with a length of zero.
    EXPECT_NE(SAR_OK, skf.ExportCertificate(c, TRUE, buf.data(), &len)) << "nothing imported yet";

    ASSERT_EQ(SAR_OK, skf.ImportCertificate(c, TRUE, signCert.data(), static_cast<ULONG>(signCert.size())));
    ASSERT_EQ(SAR_OK, skf.ImportCertificate(c, FALSE, encCert.data(), static_cast<ULONG>(encCert.size())));

    // Closing and reopening makes the exports below read what was stored with the container, not
    // something remembered by the first handle.
    for (HCONTAINER h : openContainers) skf.CloseContainer(h);
    openContainers.clear();
    std::string n = "C";
    ASSERT_EQ(SAR_OK, skf.OpenContainer(app, n.data(), &c));
    openContainers.push_back(c);

    // TRUE selects the signing certificate and FALSE the encryption one. The two differ, so a
    // driver that mixed up the slots would fail here.
    for (auto [flag, want] : {std::pair{TRUE, &signCert}, std::pair{FALSE, &encCert}}) {
        len = 0;
        ASSERT_EQ(SAR_OK, skf.ExportCertificate(c, flag, nullptr, &len));
        ASSERT_EQ(want->size(), len);
        // The refused export must set len to the full size, just as the null-buffer query before
        // it did.
        len = 10;
        EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.ExportCertificate(c, flag, buf.data(), &len));
        EXPECT_EQ(want->size(), len);
        len = static_cast<ULONG>(buf.size());
        ASSERT_EQ(SAR_OK, skf.ExportCertificate(c, flag, buf.data(), &len));
        // The buffer is larger than the certificate, so only the first len bytes are compared.
        EXPECT_EQ(*want, Bytes(buf.begin(), buf.begin() + len)) << "sign flag " << flag;
    }

    // A newer certificate replaces the old one.
    Bytes renewed = certificateDer(signKey.get(), other.get(), "conformance signer renewed", 1003);
    // The import into a filled slot must succeed without deleting first, and the export must then
    // return the new bytes alone.
    ASSERT_EQ(SAR_OK, skf.ImportCertificate(c, TRUE, renewed.data(), static_cast<ULONG>(renewed.size())));
    len = static_cast<ULONG>(buf.size());
    ASSERT_EQ(SAR_OK, skf.ExportCertificate(c, TRUE, buf.data(), &len));
    EXPECT_EQ(renewed, Bytes(buf.begin(), buf.begin() + len));
}

}  // namespace
}  // namespace skfconf
