// SM2 key agreement between two containers: the sponsor's and the
// responder's session keys are the same key, and depend on the identities.
#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

// Two containers, each with a signing key pair made on the token and an
// encryption key pair (the agreement key) imported from OpenSSL.
class SkfAgreementTest : public SkfTest {
protected:
    // The signing pair must come first: its public half wraps the encryption pair into the
    // envelope, and the token needs the matching private half in the same container to open it on
    // import. encPub is kept because agree() hands it to the other side.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SkfTest::SetUp());
        HAPPLICATION app = userApp();
        ASSERT_NE(nullptr, app);
        for (int i = 0; i < 2; ++i) {
            side[i].c = createContainer(app, i == 0 ? "sponsor" : "responder");
            Pkey sign = sm2KeyFromBlob(genSm2(side[i].c));
            Pkey enc = newSm2Key();
            side[i].encPub = sm2PublicBlob(enc.get());
            Bytes env = sm2EnvelopedKeyBlob(sign.get(), enc.get());
            ASSERT_EQ(SAR_OK, skf.ImportECCKeyPair(side[i].c, reinterpret_cast<ENVELOPEDKEYBLOB *>(env.data())));
        }
    }

    // Runs the three steps; the two key handles out.
    void agree(const std::string &sponsorId, const std::string &responderId, const std::string &responderIdAtSponsor,
               HANDLE *sponsorKey, HANDLE *responderKey, ULONG alg = SGD_SM4_ECB) {
        // The API takes identities through non-const pointers, hence the copies. Side 0 is the
        // sponsor and side 1 the responder. Both steps that take the sponsor's identity get the
        // same one, but the responder's goes in twice, as rid and as ridAtSponsor, so a caller can
        // make the two sides disagree about it.
        std::string sid = sponsorId, rid = responderId, ridAtSponsor = responderIdAtSponsor;
        ECCPUBLICKEYBLOB sponsorTemp{}, responderTemp{};
        HANDLE agreement = nullptr;
        // The agreement handle carries the sponsor's state from this step to the third one, so it
        // must stay open until then.
        ASSERT_EQ(SAR_OK, skf.GenerateAgreementDataWithECC(side[0].c, alg, &sponsorTemp,
                                                           reinterpret_cast<BYTE *>(sid.data()),
                                                           static_cast<ULONG>(sid.size()), &agreement));
        EXPECT_TRUE(sm2BlobIsDeviceForm(sponsorTemp));
        // The responder already has all it needs, so its session key comes out here, before the
        // sponsor's.
        ASSERT_EQ(SAR_OK, skf.GenerateAgreementDataAndKeyWithECC(
                              side[1].c, alg, &side[0].encPub, &sponsorTemp, &responderTemp,
                              reinterpret_cast<BYTE *>(rid.data()), static_cast<ULONG>(rid.size()),
                              reinterpret_cast<BYTE *>(sid.data()), static_cast<ULONG>(sid.size()), responderKey));
        ASSERT_EQ(SAR_OK, skf.GenerateKeyWithECC(agreement, &side[1].encPub, &responderTemp,
                                                 reinterpret_cast<BYTE *>(ridAtSponsor.data()),
                                                 static_cast<ULONG>(ridAtSponsor.size()), sponsorKey));
        skf.CloseHandle(agreement);
    }

    // The session keys are seen only as handles, so two of them are compared by what they encrypt.
    // The zeroed parameter asks for no padding: 16 bytes in give 16 out, and out's 32 bytes are
    // only spare room. len goes in as the capacity and comes back as the size written.
    Bytes encryptBlock(HANDLE key) {
        BLOCKCIPHERPARAM param{};
        EXPECT_EQ(SAR_OK, skf.EncryptInit(key, param));
        Bytes block(16, 0x5C), out(32);
        ULONG len = static_cast<ULONG>(out.size());
        EXPECT_EQ(SAR_OK, skf.Encrypt(key, block.data(), 16, out.data(), &len));
        out.resize(len);
        return out;
    }

    struct Side {
        HCONTAINER c = nullptr;
        ECCPUBLICKEYBLOB encPub{};
    } side[2];
};

// The size check keeps two empty results from passing as equal keys.
TEST_F(SkfAgreementTest, BothSidesDeriveTheSameKey) {
    HANDLE a = nullptr, b = nullptr;
    ASSERT_NO_FATAL_FAILURE(agree("sponsor@example", "responder@example", "responder@example", &a, &b));
    Bytes fromA = encryptBlock(a), fromB = encryptBlock(b);
    EXPECT_EQ(16u, fromA.size());
    EXPECT_EQ(fromA, fromB);
    skf.CloseHandle(a);
    skf.CloseHandle(b);

    // A second run has fresh ephemeral keys, hence another key.
    HANDLE a2 = nullptr, b2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(agree("sponsor@example", "responder@example", "responder@example", &a2, &b2));
    EXPECT_NE(fromA, encryptBlock(a2));
    skf.CloseHandle(a2);
    skf.CloseHandle(b2);
}

// A triple DES identifier gives both sides one key (of 24 bytes).
TEST_F(SkfAgreementTest, TripleDesKeysAgree) {
    // Skips before any agreement is started, so a driver without the algorithm is not counted as
    // failing.
    if (lacksTokenExtension(SKF_EXT_3DES_ECB)) GTEST_SKIP() << "the driver has no triple DES";
    HANDLE a = nullptr, b = nullptr;
    ASSERT_NO_FATAL_FAILURE(agree("sponsor@example", "responder@example", "responder@example", &a, &b,
                                  SKF_EXT_3DES_ECB));
    Bytes fromA = encryptBlock(a);
    EXPECT_EQ(16u, fromA.size());
    EXPECT_EQ(fromA, encryptBlock(b));
    skf.CloseHandle(a);
    skf.CloseHandle(b);
}

// The sponsor finishes with another name for the responder. All three steps still succeed, and the
// mismatch shows only in the keys.
TEST_F(SkfAgreementTest, DifferentIdentitiesGiveDifferentKeys) {
    HANDLE a = nullptr, b = nullptr;
    ASSERT_NO_FATAL_FAILURE(agree("sponsor@example", "responder@example", "somebody-else", &a, &b));
    EXPECT_NE(encryptBlock(a), encryptBlock(b));
    skf.CloseHandle(a);
    skf.CloseHandle(b);
}

}  // namespace
}  // namespace skfconf
