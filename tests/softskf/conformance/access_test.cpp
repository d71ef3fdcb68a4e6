// Login state and argument checks: private-key operations need the user PIN
// verified in this process, and bad arguments are answered with a code,
// never a crash.
#include <cstring>
#include <functional>
#include <set>

#include "token_fixture.h"

namespace skfconf {
namespace {

// A logged-out application with an SM2 and an RSA container.
class SkfAccessTest : public SkfTest {
protected:
    // The order matters: the containers and both key pairs are made while the user is still logged
    // in, and the logout comes last. With ClearSecureState moved up, createContainer and genSm2
    // would meet the very refusals that PrivateKeyOperationsNeedTheUserPin expects.
    // ASSERT_NO_FATAL_FAILURE is needed because a fatal failure inside the base SetUp returns only
    // from that function, not from this one.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SkfTest::SetUp());
        app = userApp();
        ASSERT_NE(nullptr, app);
        sm2 = createContainer(app, "sm2");
        rsa = createContainer(app, "rsa");
        sm2Pub = genSm2(sm2);
        rsaPub = genRsa(rsa, 1024);
        // Ends the login but not the handles: the tests go on using app, sm2 and rsa after this
        // call.
        ASSERT_EQ(SAR_OK, skf.ClearSecureState(app));
    }
    HAPPLICATION app = nullptr;
    HCONTAINER sm2 = nullptr, rsa = nullptr;
    // Kept from key generation so that a test can export the key later and compare it byte for
    // byte.
    ECCPUBLICKEYBLOB sm2Pub{};
    RSAPUBLICKEYBLOB rsaPub{};
};

TEST_F(SkfAccessTest, PrivateKeyOperationsNeedTheUserPin) {
    // All arguments are well formed, so the missing login is the only reason to refuse: a 32-byte
    // digest, a real DigestInfo, and 256 bytes of room where a 1024-bit RSA signature takes 128.
    Bytes e(32, 0x22), info = sha256DigestInfo(toBytes("x")), sig(256);
    ECCSIGNATUREBLOB eccSig{};
    ECCPUBLICKEYBLOB eccOut{};
    RSAPUBLICKEYBLOB rsaOut{};
    ULONG len = static_cast<ULONG>(sig.size());
    HCONTAINER c = nullptr;
    // Strings rather than literals, because the API takes names through non-const pointers and
    // data() gives a writable one.
    std::string name = "new", existing = "sm2";
    // The lambdas capture by reference, so nothing is called until the loop below runs, and the
    // locals above must outlive the table. Two of the entries would replace the keys of sm2 and
    // rsa if they were let through, and one would delete the sm2 container.
    std::vector<std::pair<const char *, std::function<ULONG()>>> calls = {
        {"SKF_ECCSignData", [&] { return skf.ECCSignData(sm2, e.data(), 32, &eccSig); }},
        {"SKF_RSASignData",
         [&] { return skf.RSASignData(rsa, info.data(), static_cast<ULONG>(info.size()), sig.data(), &len); }},
        {"SKF_GenECCKeyPair", [&] { return skf.GenECCKeyPair(sm2, SGD_SM2_1, &eccOut); }},
        {"SKF_GenRSAKeyPair", [&] { return skf.GenRSAKeyPair(rsa, 1024, &rsaOut); }},
        {"SKF_CreateContainer", [&] { return skf.CreateContainer(app, name.data(), &c); }},
        {"SKF_DeleteContainer", [&] { return skf.DeleteContainer(app, existing.data()); }},
    };
    // EXPECT rather than ASSERT, so that one operation wrongly let through does not hide the
    // result of the others; the name tells which one it was.
    for (auto &[what, call] : calls) EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, call()) << what;

    // The keys were left alone: the public keys are unchanged.
    ULONG blobLen = sizeof eccOut;
    // TRUE asks for the signing key. Exporting a public key must work without a login, since
    // nobody is logged in here. The call also overwrites eccOut, which the refused GenECCKeyPair
    // was given as its output.
    ASSERT_EQ(SAR_OK, skf.ExportPublicKey(sm2, TRUE, reinterpret_cast<BYTE *>(&eccOut), &blobLen));
    EXPECT_EQ(0, std::memcmp(&sm2Pub, &eccOut, sizeof eccOut));
    // A wrong PIN does not log in either.
    ULONG retry = 0;
    std::string wrong = "wrong-pin";
    // The handle is the same one that the signing call below depends on, so a login state set
    // before the PIN was checked would show up there.
    EXPECT_EQ(SAR_PIN_INCORRECT, skf.VerifyPIN(app, USER_TYPE, wrong.data(), &retry));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.ECCSignData(sm2, e.data(), 32, &eccSig));
    // The admin PIN is not the user PIN.
    std::string admin = kAdminPin;
    // ASSERT, because the next check means something only if the admin login really succeeded.
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, ADMIN_TYPE, admin.data(), &retry));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf.ECCSignData(sm2, e.data(), 32, &eccSig));
}

// Codes that say "bad argument" in one of the standard's ways.
const std::set<ULONG> kArgumentErrors = {SAR_INVALIDPARAMERR, SAR_INVALIDHANDLEERR, SAR_INDATALENERR,
                                         SAR_INDATAERR,       SAR_NAMELENERR,       SAR_BUFFER_TOO_SMALL,
                                         SAR_APPLICATION_NAME_INVALID, SAR_KEYUSAGEERR, SAR_NOTSUPPORTYETERR,
                                         SAR_USER_TYPE_INVALID};

// The user logs in first, so a refusal must come from the argument. SAR_USER_NOT_LOGGED_IN is not
// in kArgumentErrors, so a call refused for want of a login would fail the test instead of passing
// for the wrong reason.
TEST_F(SkfAccessTest, BadArgumentsAreRefused) {
    std::string pin = kUserPin, appName = "APP", file = "f", container = "sm2", longName(200, 'n');
    ULONG retry = 0, len = 0, state = 0;
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, pin.data(), &retry));
    // The file must exist, or the ReadFile and WriteFile entries could be refused for a missing
    // file. Its 16 bytes also cover the 8 bytes at offset 0 that those entries ask for.
    ASSERT_EQ(SAR_OK, skf.CreateFile(app, file.data(), 16, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    Pkey certKey = newSm2Key();
    Bytes cert = certificateDer(certKey.get(), nullptr, "argument checks", 7);
    // Puts a certificate in the container, so that the ExportCertificate entry has something to
    // export and fails on its null length alone.
    ASSERT_EQ(SAR_OK, skf.ImportCertificate(sm2, TRUE, cert.data(), static_cast<ULONG>(cert.size())));
    DEVHANDLE otherDev = nullptr;
    // buf is larger than any length passed with it, so a wrong length is wrong only to the driver.
    // The digest of 100 bytes, for example, still lies within these 512 bytes of readable memory.
    Bytes e(32, 1), buf(512);
    ECCSIGNATUREBLOB sig{};
    ECCPUBLICKEYBLOB pub{};
    HAPPLICATION hApp = nullptr;
    HCONTAINER hCon = nullptr;
    HANDLE h = nullptr;
    DEVINFO info{};
    // Each entry is called once, in this order, on the same device, application and containers. An
    // entry that wrongly succeeded could therefore change what later ones see, so the first
    // failure reported is the one to look at. In the entries with two null pointers, such as
    // EnumDev, the null list is an ordinary size query and the null size is the bad argument.
    std::vector<std::pair<const char *, std::function<ULONG()>>> calls = {
        {"EnumDev null size", [&] { return skf.EnumDev(TRUE, nullptr, nullptr); }},
        {"ConnectDev null name", [&] { return skf.ConnectDev(nullptr, &otherDev); }},
        {"ConnectDev null handle", [&] { return skf.ConnectDev(devName.data(), nullptr); }},
        {"GetDevState null name", [&] { return skf.GetDevState(nullptr, &state); }},
        {"GetDevInfo null handle", [&] { return skf.GetDevInfo(nullptr, &info); }},
        {"GetDevInfo null info", [&] { return skf.GetDevInfo(dev, nullptr); }},
        {"SetLabel null", [&] { return skf.SetLabel(dev, nullptr); }},
        {"GenRandom null", [&] { return skf.GenRandom(dev, nullptr, 8); }},
        {"DevAuth null", [&] { return skf.DevAuth(dev, nullptr, 16); }},
        {"DevAuth short", [&] { return skf.DevAuth(dev, buf.data(), 3); }},
        {"OpenApplication null name", [&] { return skf.OpenApplication(dev, nullptr, &hApp); }},
        {"OpenApplication null handle", [&] { return skf.OpenApplication(dev, appName.data(), nullptr); }},
        {"OpenApplication long name", [&] { return skf.OpenApplication(dev, longName.data(), &hApp); }},
        {"VerifyPIN null pin", [&] { return skf.VerifyPIN(app, USER_TYPE, nullptr, &retry); }},
        {"VerifyPIN bad type", [&] { return skf.VerifyPIN(app, 9, pin.data(), &retry); }},
        {"ChangePIN null", [&] { return skf.ChangePIN(app, USER_TYPE, nullptr, pin.data(), &retry); }},
        {"UnblockPIN null", [&] { return skf.UnblockPIN(app, nullptr, pin.data(), &retry); }},
        {"CreateFile null name", [&] { return skf.CreateFile(app, nullptr, 8, 0xFF, 0xFF); }},
        {"ReadFile null out", [&] { return skf.ReadFile(app, file.data(), 0, 8, buf.data(), nullptr); }},
        {"WriteFile null data", [&] { return skf.WriteFile(app, file.data(), 0, nullptr, 8); }},
        {"EnumFiles null size", [&] { return skf.EnumFiles(app, nullptr, nullptr); }},
        {"CreateContainer null name", [&] { return skf.CreateContainer(app, nullptr, &hCon); }},
        {"CreateContainer long name", [&] { return skf.CreateContainer(app, longName.data(), &hCon); }},
        {"OpenContainer null handle", [&] { return skf.OpenContainer(app, container.data(), nullptr); }},
        {"EnumContainer null size", [&] { return skf.EnumContainer(app, nullptr, nullptr); }},
        {"GetContainerType null", [&] { return skf.GetContainerType(sm2, nullptr); }},
        {"ECCSignData null data", [&] { return skf.ECCSignData(sm2, nullptr, 32, &sig); }},
        {"ECCSignData null signature", [&] { return skf.ECCSignData(sm2, e.data(), 32, nullptr); }},
        {"ECCSignData digest too long", [&] { return skf.ECCSignData(sm2, buf.data(), 100, &sig); }},
        {"ECCVerify null key", [&] { return skf.ECCVerify(dev, nullptr, e.data(), 32, &sig); }},
        {"GenECCKeyPair null blob", [&] { return skf.GenECCKeyPair(sm2, SGD_SM2_1, nullptr); }},
        {"ExportPublicKey null length", [&] { return skf.ExportPublicKey(sm2, TRUE, buf.data(), nullptr); }},
        {"ImportCertificate null", [&] { return skf.ImportCertificate(sm2, TRUE, nullptr, 100); }},
        {"ImportCertificate empty", [&] { return skf.ImportCertificate(sm2, TRUE, buf.data(), 0); }},
        {"ExportCertificate null length", [&] { return skf.ExportCertificate(sm2, TRUE, buf.data(), nullptr); }},
        {"RSASignData null length",
         [&] { return skf.RSASignData(rsa, e.data(), 32, buf.data(), nullptr); }},
        {"SetSymmKey null key", [&] { return skf.SetSymmKey(dev, nullptr, SGD_SM4_ECB, &h); }},
        {"SetSymmKey unknown algorithm", [&] { return skf.SetSymmKey(dev, buf.data(), 0x12345, &h); }},
        {"DigestInit null handle", [&] { return skf.DigestInit(dev, SGD_SM3, nullptr, nullptr, 0, nullptr); }},
        {"DigestInit unknown algorithm", [&] { return skf.DigestInit(dev, 0x80, nullptr, nullptr, 0, &h); }},
        {"DigestInit key without id", [&] { return skf.DigestInit(dev, SGD_SM3, &pub, nullptr, 16, &h); }},
        {"Digest null handle", [&] { return skf.Digest(nullptr, e.data(), 32, buf.data(), &len); }},
        {"Encrypt null handle", [&] { return skf.Encrypt(nullptr, e.data(), 32, buf.data(), &len); }},
        {"MacInit null param", [&] { return skf.MacInit(nullptr, nullptr, &h); }},
        {"CloseHandle null", [&] { return skf.CloseHandle(nullptr); }},
    };
    // SAR_OK is not in the set either, so an accepted call fails here and is printed as 0x0. The
    // set is used because the exact code for a given mistake is left to the driver. A crash would
    // end the whole test process, which is how the promise of "never a crash" is checked.
    for (auto &[what, call] : calls) {
        ULONG rv = call();
        EXPECT_TRUE(kArgumentErrors.count(rv)) << what << ": 0x" << std::hex << rv;
    }
}

// Handles of the wrong kind, or used after close, are refused.
TEST_F(SkfAccessTest, StaleAndForeignHandlesAreRefused) {
    // A second handle to the container that the fixture already holds open. Closing this one makes
    // it stale, while the fixture's own sm2 handle is still passed on below.
    HCONTAINER closed = nullptr;
    std::string n = "sm2";
    ASSERT_EQ(SAR_OK, skf.OpenContainer(app, n.data(), &closed));
    ASSERT_EQ(SAR_OK, skf.CloseContainer(closed));
    ULONG type = 0;
    // Only success is ruled out here and below; which error a bad handle gives is not fixed by
    // this test.
    EXPECT_NE(SAR_OK, skf.GetContainerType(closed, &type));
    // The application handle is live, so it can be refused only if the driver checks the kind of a
    // handle and not just whether it knows the value. The cast is there to get past the handle
    // types at compile time.
    EXPECT_NE(SAR_OK, skf.GetContainerType(reinterpret_cast<HCONTAINER>(app), &type)) << "an application handle";
    ULONG len = 0;
    // A null list with a valid length is a normal size query, which leaves the handle as the only
    // thing wrong.
    EXPECT_NE(SAR_OK, skf.EnumContainer(reinterpret_cast<HAPPLICATION>(sm2), nullptr, &len)) << "a container handle";
    DEVINFO info{};
    EXPECT_NE(SAR_OK, skf.GetDevInfo(reinterpret_cast<DEVHANDLE>(app), &info));
}

}  // namespace
}  // namespace skfconf
