// Vendor extensions and calls the conformance suite leaves out: user data
// files with their own PINs, remote unblocking, CA authentication, plaintext
// key-pair import, SM2 key agreement and device events.
#include "unit_token.h"

#include "support/test_env.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace softskf::test {
namespace {

// Gives these tests a suite name of their own over the store, device and container that TokenTest
// sets up.
class VendorTest : public TokenTest {};

using Pkey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)>;

// Writes the number big-endian in exactly 32 bytes, with leading zeros where it is shorter. The
// blob fields are 64 bytes wide and right-aligned, so callers pass the field's address plus 32.
void bnInto(EVP_PKEY *key, const char *param, BYTE *field) {
    BIGNUM *bn = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(key, param, &bn));
    BN_bn2binpad(bn, field, 32);
    BN_clear_free(bn);
}

// Goes through the rights in turn: the administrator creates the file, the file's own PIN opens it
// for writing, and the bounds of its 16 bytes hold for reads and writes.
TEST_F(VendorTest, UserDataFileWithItsOwnPin) {
    HAPPLICATION app = openApp();
    std::string pin = "f1lepin9", admin = kAdminPin;
    EXPECT_EQ(static_cast<ULONG>(SAR_USER_NOT_LOGGED_IN), SKF_Ext_CreateMultiUser(app, 0x12, 16, pin.data()));
    ULONG retry = 0;
    ASSERT_EQ(SAR_OK, SKF_VerifyPIN(app, ADMIN_TYPE, admin.data(), &retry));
    ASSERT_EQ(SAR_OK, SKF_Ext_CreateMultiUser(app, 0x12, 16, pin.data()));
    // Drops the administrator's login, so that the refused write below shows that the file wants
    // its own PIN.
    ASSERT_EQ(SAR_OK, SKF_ClearSecureState(app));

    BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(static_cast<ULONG>(SAR_USER_NOT_LOGGED_IN), SKF_WriteUsrDataFile(app, 0x12, 1, 4, 4, data));
    std::string wrong = "wrong123";
    // The PIN type carries the file's id above the low byte: 0x12 * 256 + 2 = 0x1202.
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT), SKF_MultiVerifyPIN(app, 0x12 * 256 + 2, wrong.data(), &retry));
    EXPECT_EQ(5u, retry);
    ASSERT_EQ(SAR_OK, SKF_MultiVerifyPIN(app, 0x12 * 256 + 2, pin.data(), &retry));
    ASSERT_EQ(SAR_OK, SKF_WriteUsrDataFile(app, 0x12, 1, 4, 4, data));
    // Offset 14 plus 4 bytes ends at 18, past the file's 16.
    EXPECT_EQ(static_cast<ULONG>(SAR_INDATALENERR), SKF_WriteUsrDataFile(app, 0x12, 1, 14, 4, data));

    BYTE back[16] = {};
    // Reads from offset 0, so the bytes written at offset 4 are found at back + 4.
    ASSERT_EQ(SAR_OK, SKF_ReadUsrDataFile(app, 0x12, 1, 0, 8, back));
    EXPECT_EQ(0, std::memcmp(back + 4, data, 4));
    // Offset 8 plus 9 bytes ends at 17, one past the end.
    EXPECT_EQ(static_cast<ULONG>(SAR_READFILEERR), SKF_ReadUsrDataFile(app, 0x12, 1, 8, 9, back));
    // The same bytes are the application file "0x0012".
    std::string name = "0x0012";
    // Holds the room in the buffer on the way in and the number of bytes read on the way out.
    ULONG len = sizeof back;
    ASSERT_EQ(SAR_OK, SKF_ReadFile(app, name.data(), 4, 4, back, &len));
    EXPECT_EQ(4u, len);
    EXPECT_EQ(0, std::memcmp(back, data, 4));
}

TEST_F(VendorTest, RemoteUnblockTakesAdminPinAndNewPin) {
    HAPPLICATION app = openApp();
    // The user PIN has three tries, so three wrong ones lock it and even the right PIN is then
    // refused.
    for (int i = 0; i < 3; ++i) verifyUser(app, "00000000");
    ASSERT_EQ(static_cast<ULONG>(SAR_PIN_LOCKED), verifyUser(app, kUserPin));
    // The two PINs travel in one buffer with a zero byte between them: 8 + 1 + 8 = 17 bytes. The
    // length has to come from size(), because strlen would stop after the first PIN.
    std::string bad = std::string("99999999") + '\0' + "n3wuser1";
    EXPECT_EQ(static_cast<ULONG>(SAR_PIN_INCORRECT),
              SKF_RemoteUnblockPIN(app, reinterpret_cast<BYTE *>(bad.data()), static_cast<ULONG>(bad.size())));
    std::string good = std::string(kAdminPin) + '\0' + "n3wuser1";
    // The second entry point takes the same buffer layout. The earlier refusal must not have
    // changed the PIN or kept this call from working.
    ASSERT_EQ(SAR_OK,
              SKF_Ext_RemoteUnblockPIN(app, reinterpret_cast<BYTE *>(good.data()), static_cast<ULONG>(good.size())));
    ASSERT_EQ(SAR_OK, verifyUser(app, "n3wuser1"));
    EXPECT_EQ(SAR_OK, signOnce(openContainer(app)));
}

// The caller proves that it knows the device key by encrypting the token the device hands out. The
// test computes the answer itself and tries it with a wrong second argument, with a flipped bit,
// after the token is spent, and with a fresh token.
TEST_F(VendorTest, CaAuthAnswersTheAuthTokenUnderTheDeviceKey) {
    BYTE token[8];
    ULONG len = sizeof token;
    ASSERT_EQ(SAR_OK, SKF_Ext_GetAuthToken(dev, token, &len));
    ASSERT_EQ(8u, len);
    // SM4-ECB(default key "1234567812345678", token ‖ 8 zero bytes), by OpenSSL.
    unsigned char block[16] = {}, answer[32];
    std::memcpy(block, token, 8);
    int outLen = 0;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr,
                                    reinterpret_cast<const unsigned char *>("1234567812345678"), nullptr));
    // One full block in gives 16 bytes out, with no final call needed.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), answer, &outLen, block, 16));
    EXPECT_EQ(static_cast<ULONG>(SAR_INVALIDPARAMERR), SKF_Ext_CAAuth(dev, 2, answer, 16));
    answer[0] ^= 1;
    EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), SKF_Ext_CAAuth(dev, 1, answer, 16));
    // Flipping the same bit again restores the right answer. It still fails, because the wrong
    // attempt before it used up the token.
    answer[0] ^= 1;
    EXPECT_EQ(static_cast<ULONG>(SAR_FAIL), SKF_Ext_CAAuth(dev, 1, answer, 16)) << "a token serves once";
    ASSERT_EQ(SAR_OK, SKF_Ext_GetAuthToken(dev, token, &len));
    std::memcpy(block, token, 8);
    // ECB carries nothing over from one block to the next, so the same context can encrypt the
    // second token.
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), answer, &outLen, block, 16));
    ASSERT_EQ(SAR_OK, SKF_Ext_CAAuth(dev, 1, answer, 16));
    BYTE key[16] = {7};
    // Changing the device key serves as the proof that the authentication took effect.
    EXPECT_EQ(SAR_OK, SKF_ChangeDevAuthKey(dev, key, 16)) << "the device is authenticated";
}

// A key pair made by OpenSSL, imported in the clear, decrypts what OpenSSL
// encrypted to it.
TEST_F(VendorTest, ImportedPlainSm2KeyDecryptsOpenSslCiphertext) {
    HAPPLICATION app = openApp();
    ASSERT_EQ(SAR_OK, verifyUser(app, kUserPin));
    HCONTAINER c = openContainer(app);
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
    ECCPRIVATEKEYBLOB priv{};
    ECCPUBLICKEYBLOB pub{};
    // A 256-bit value fills the last 32 bytes of its 64-byte field; the zero-initialised blobs
    // leave the first 32 at zero.
    priv.BitLen = pub.BitLen = 256;
    bnInto(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.PrivateKey + 32);
    unsigned char point[65];
    size_t pointLen = 0;
    // The uncompressed point is 65 bytes: a form byte, X from offset 1 and Y from offset 33.
    ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLen));
    std::memcpy(pub.XCoordinate + 32, point + 1, 32);
    std::memcpy(pub.YCoordinate + 32, point + 33, 32);
    // One flipped bit in X makes a public key that does not belong to the private one. This is
    // tried first, so the good import also shows that a refused one does no lasting harm.
    ECCPUBLICKEYBLOB otherPub = pub;
    otherPub.XCoordinate[63] ^= 1;
    EXPECT_NE(SAR_OK, SKF_Ext_ImportECCKeyPair(c, &otherPub, &priv)) << "mismatched pair refused";
    ASSERT_EQ(SAR_OK, SKF_Ext_ImportECCKeyPair(c, &pub, &priv));

    const unsigned char msg[] = "session key bytes";
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> pctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                EVP_PKEY_CTX_free);
    size_t derLen = 0;
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(pctx.get()));
    // With no output buffer OpenSSL reports an upper bound for the size; the second call replaces
    // it with the length really written.
    ASSERT_EQ(1, EVP_PKEY_encrypt(pctx.get(), nullptr, &derLen, msg, sizeof msg));
    std::vector<unsigned char> der(derLen);
    ASSERT_EQ(1, EVP_PKEY_encrypt(pctx.get(), der.data(), &derLen, msg, sizeof msg));
    // DER SEQUENCE { x, y, C3, C2 } into the device-form blob.
    std::vector<BYTE> blobBytes(ECCCIPHERBLOB_HEADER_LEN + sizeof msg, 0);
    auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(blobBytes.data());
    // Steps over the SEQUENCE tag and its length. If the top bit of der[1] is set, its low seven
    // bits tell how many more length bytes follow.
    const unsigned char *p = der.data() + 2 + (der[1] & 0x80 ? (der[1] & 0x7F) : 0);
    // Reads one element and moves p to the next. It takes the length from a single byte, which is
    // enough here: the integers have at most 33 bytes, the hash 32 and the ciphertext 18.
    auto readTlv = [&p](std::vector<unsigned char> &out) {
        size_t n = p[1];
        out.assign(p + 2, p + 2 + n);
        p += 2 + n;
    };
    std::vector<unsigned char> x, y, h, c2;
    // DER puts a zero byte before an integer whose top bit is set, giving 33 bytes, and drops
    // leading zeros, giving fewer than 32. The first is trimmed below, and the second is made good
    // by right-aligning: 31 bytes start at offset 33.
    readTlv(x), readTlv(y), readTlv(h), readTlv(c2);
    while (x.size() > 32) x.erase(x.begin());
    while (y.size() > 32) y.erase(y.begin());
    std::memcpy(blob->XCoordinate + 64 - x.size(), x.data(), x.size());
    std::memcpy(blob->YCoordinate + 64 - y.size(), y.data(), y.size());
    std::memcpy(blob->HASH, h.data(), 32);
    blob->CipherLen = static_cast<ULONG>(c2.size());
    std::memcpy(blobBytes.data() + ECCCIPHERBLOB_HEADER_LEN, c2.data(), c2.size());

    BYTE plain[64];
    ULONG plainLen = sizeof plain;
    EXPECT_NE(SAR_OK, SKF_ECCDecrypt(c, SKF_KEYUSAGE_SIGN, blob, plain, &plainLen)) << "the signing key is another";
    // The length is both input and output, so it is set back to the full room after the failed
    // call.
    plainLen = sizeof plain;
    ASSERT_EQ(SAR_OK, SKF_ECCDecrypt(c, SKF_KEYUSAGE_ENCRYPT, blob, plain, &plainLen));
    ASSERT_EQ(sizeof msg, plainLen);
    EXPECT_EQ(0, std::memcmp(plain, msg, sizeof msg));
}

// Both sides of an SM2 key exchange between two containers agree on the key.
TEST_F(VendorTest, KeyAgreementGivesBothSidesOneKey) {
    HAPPLICATION app = openApp();
    ASSERT_EQ(SAR_OK, verifyUser(app, kUserPin));
    std::string na = "A", nb = "B";
    HCONTAINER ca = nullptr, cb = nullptr;
    ASSERT_EQ(SAR_OK, SKF_CreateContainer(app, na.data(), &ca));
    ASSERT_EQ(SAR_OK, SKF_CreateContainer(app, nb.data(), &cb));
    // Encryption key pairs (agreement uses them), imported in the clear.
    ECCPUBLICKEYBLOB pubA{}, pubB{};
    // Gives each container its own key pair and keeps the public halves, which the other side
    // needs for the agreement.
    for (auto [c, pubOut] : {std::pair{ca, &pubA}, std::pair{cb, &pubB}}) {
        Pkey k(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
        ECCPRIVATEKEYBLOB priv{};
        priv.BitLen = pubOut->BitLen = 256;
        bnInto(k.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.PrivateKey + 32);
        unsigned char point[65];
        size_t n = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(k.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n));
        std::memcpy(pubOut->XCoordinate + 32, point + 1, 32);
        std::memcpy(pubOut->YCoordinate + 32, point + 33, 32);
        ASSERT_EQ(SAR_OK, SKF_ImportExtECCKeyPair(c, pubOut, &priv));
    }
    BYTE idA[] = "alice@example", idB[] = "bob@example";
    ECCPUBLICKEYBLOB tempA{}, tempB{};
    HANDLE agreement = nullptr, keyB = nullptr, keyA = nullptr;
    // Side A starts: it gets a temporary public key to send and a handle that keeps its half of
    // the exchange.
    ASSERT_EQ(SAR_OK, SKF_GenerateAgreementDataWithECC(ca, SGD_SM4_ECB, &tempA, idA, sizeof idA, &agreement));
    // Side B has A's two public keys by now, so it makes its own temporary key and the session key
    // in one step.
    ASSERT_EQ(SAR_OK, SKF_GenerateAgreementDataAndKeyWithECC(cb, SGD_SM4_ECB, &pubA, &tempA, &tempB, idB, sizeof idB,
                                                             idA, sizeof idA, &keyB));
    // A completes its half with B's two public keys. Each side must name the same IDs, as they
    // enter into the key.
    ASSERT_EQ(SAR_OK, SKF_GenerateKeyWithECC(agreement, &pubB, &tempB, idB, sizeof idB, &keyA));

    BLOCKCIPHERPARAM param{};
    BYTE block[16] = "agreed key test", outA[16], outB[16];
    ULONG la = sizeof outA, lb = sizeof outB;
    // The keys are seen only as handles, so they are compared by encrypting one block under each.
    ASSERT_EQ(SAR_OK, SKF_EncryptInit(keyA, param));
    ASSERT_EQ(SAR_OK, SKF_Encrypt(keyA, block, 16, outA, &la));
    ASSERT_EQ(SAR_OK, SKF_EncryptInit(keyB, param));
    ASSERT_EQ(SAR_OK, SKF_Encrypt(keyB, block, 16, outB, &lb));
    EXPECT_EQ(0, std::memcmp(outA, outB, 16));
    // A different responder ID gives a different key.
    HANDLE keyC = nullptr;
    BYTE idC[] = "carol@example";
    // Overwrites tempB, which is harmless here because keyA has already been derived from the
    // earlier value.
    ASSERT_EQ(SAR_OK, SKF_GenerateAgreementDataAndKeyWithECC(cb, SGD_SM4_ECB, &pubA, &tempA, &tempB, idC, sizeof idC,
                                                             idA, sizeof idA, &keyC));
    ASSERT_EQ(SAR_OK, SKF_EncryptInit(keyC, param));
    ULONG lc = sizeof outB;
    ASSERT_EQ(SAR_OK, SKF_Encrypt(keyC, block, 16, outB, &lc));
    EXPECT_NE(0, std::memcmp(outA, outB, 16));
    for (HANDLE h : {agreement, keyA, keyB, keyC}) EXPECT_EQ(SAR_OK, SKF_CloseHandle(h));
}

TEST_F(VendorTest, DeviceEventsFollowPlugAndUnplug) {
    // Joins name and event number into one string, so that a single comparison checks both; a
    // failed wait gives an empty string.
    auto waitOne = [] {
        char name[64];
        ULONG len = sizeof name, event = 0;
        ULONG rv = SKF_WaitForDevEvent(name, &len, &event);
        return std::make_pair(rv, rv == SAR_OK ? std::string(name) + ":" + std::to_string(event) : std::string());
    };
    // A cancelled wait leaves the process watching from the present state.
    auto cancelled = std::async(std::launch::async, waitOne);
    // Cancels again every 20 ms until the wait returns, since one cancel could come before the
    // other thread has begun to wait.
    while (cancelled.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout)
        SKF_CancelWaitForDevEvent();
    EXPECT_EQ(static_cast<ULONG>(SAR_NOT_EVENTERR), cancelled.get().first);

    // The device is unplugged before the next wait starts, so that wait has to notice a change
    // that has already happened.
    ASSERT_EQ(0, util(store, "unplug --device dev"));
    auto removed = waitOne();
    EXPECT_EQ(SAR_OK, removed.first);
    EXPECT_EQ("dev:" + std::to_string(DEV_EVENT_REMOVED), removed.second);
    ASSERT_EQ(0, util(store, "plug --device dev"));
    EXPECT_EQ("dev:" + std::to_string(DEV_EVENT_INSERTED), waitOne().second);
}

// A process may end while a thread still waits for a device event.
TEST_F(VendorTest, ProcessEndsWhileAThreadWaitsForAnEvent) {
    // The statement runs in a child process. The pause gives the detached thread time to enter its
    // wait, and std::exit then runs the static destructors while it is still there; a hang or
    // crash would keep the child from ending with status 0.
    EXPECT_EXIT(
        {
            std::thread([] {
                char name[64];
                ULONG len = sizeof name, event = 0;
                SKF_WaitForDevEvent(name, &len, &event);
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace softskf::test
