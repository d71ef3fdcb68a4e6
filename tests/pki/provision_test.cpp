// Provisioning round trip against the software token: what the helpers put
// in comes back out through the SKF API of a freshly opened store, and the
// keys work with the certificates minted for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <openssl/rsa.h>

#include "pki/test_pki.h"
#include "support/test_env.h"

using namespace tevo::pki;

namespace {

// Both files are needed: devices are created with the util, and everything inside them goes
// through the driver.
bool tokenBuilt() {
    return tevo::test::fileExists(defaultDriverPath()) && tevo::test::fileExists(defaultUtilPath());
}

// The first call passes a null buffer to learn the length, the second fills a buffer of that size.
// The final resize follows the length reported by the second call, so the byte-for-byte comparison
// in checkContainer sees no trailing padding. A failing call throws through checkSar.
Bytes exportCertificate(const TokenDriver &d, HCONTAINER c, bool sign) {
    ULONG len = 0;
    checkSar(d.SKF_ExportCertificate(c, sign ? TRUE : FALSE, nullptr, &len), "SKF_ExportCertificate");
    Bytes der(len);
    checkSar(d.SKF_ExportCertificate(c, sign ? TRUE : FALSE, der.data(), &len), "SKF_ExportCertificate");
    der.resize(len);
    return der;
}

// Returns the raw blob structure as bytes, fetched with the same two calls as exportCertificate.
// Callers must check the size against the blob type they expect before casting.
Bytes exportPublicKey(const TokenDriver &d, HCONTAINER c, bool sign) {
    ULONG len = 0;
    checkSar(d.SKF_ExportPublicKey(c, sign ? TRUE : FALSE, nullptr, &len), "SKF_ExportPublicKey");
    Bytes blob(len);
    checkSar(d.SKF_ExportPublicKey(c, sign ? TRUE : FALSE, blob.data(), &len), "SKF_ExportPublicKey");
    blob.resize(len);
    return blob;
}

// EXPECT is used because gtest's ASSERT macros work only in functions returning void. The padding
// is random, so two encryptions of one plaintext differ; compare decrypted output, not ciphertext.
Bytes rsaEncrypt(const Key &to, const Bytes &plain) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, to.get(), nullptr));
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain.data(), plain.size()), 1);
    Bytes out(len);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, plain.data(), plain.size()), 1);
    out.resize(len);
    return out;
}

// PKCS#1 v1.5 check of an RSA signature over a DigestInfo (what
// SKF_RSASignData signs).
bool rsaVerifyDigestInfo(const Key &key, const Bytes &digestInfo, const Bytes &sig) {
    // No signature digest is set on the context, so OpenSSL compares the unpadded signature with
    // digestInfo as given. With a digest set it would build a DigestInfo of its own around the
    // input.
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (EVP_PKEY_verify_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digestInfo.data(), digestInfo.size()) == 1;
}

// A failed ASSERT returns from this function only, so the calling test goes on with the next
// container; SCOPED_TRACE names the container in each failure message.
void checkContainer(const TokenDriver &d, HAPPLICATION app, const ProvisionedContainer &pc) {
    SCOPED_TRACE(pc.name);
    // The SKF call takes a non-const char pointer, hence the local copy of the name.
    std::string name = pc.name;
    HCONTAINER raw = nullptr;
    ASSERT_EQ(d.SKF_OpenContainer(app, name.data(), &raw), SAR_OK);
    // Owning the handle from here on closes the container on an early ASSERT return or an
    // exception as well.
    ContainerHandle c(d, raw);
    ULONG type = 0;
    ASSERT_EQ(d.SKF_GetContainerType(c.get(), &type), SAR_OK);
    EXPECT_EQ(type, pc.type == KeyType::Sm2 ? ULONG{CONTAINER_TYPE_ECC} : ULONG{CONTAINER_TYPE_RSA});

    // Certificates come back byte for byte and certify the device's keys.
    EXPECT_EQ(exportCertificate(d, c.get(), true), pc.signCert.der());
    // Guards the dereferences below. It also means that containers checked here must be specified
    // with an encryption key pair.
    ASSERT_TRUE(pc.encCert && pc.encKeyPair);
    EXPECT_EQ(exportCertificate(d, c.get(), false), pc.encCert->der());
    EXPECT_EQ(pc.signCert.publicKey().publicDer(), pc.signPublic.publicDer());

    Bytes message = tevo::test::randomBytes(100, 3);
    Bytes plain = tevo::test::randomBytes(16, 4);
    Bytes signPub = exportPublicKey(d, c.get(), true);
    if (pc.type == KeyType::Sm2) {
        // The size check must stay ahead of the cast, which reads a whole ECCPUBLICKEYBLOB from
        // the buffer. Comparing DER encodings then avoids depending on the blob layout.
        ASSERT_EQ(signPub.size(), sizeof(ECCPUBLICKEYBLOB));
        EXPECT_EQ(keyFromEccPublicBlob(*reinterpret_cast<ECCPUBLICKEYBLOB *>(signPub.data())).publicDer(),
                  pc.signPublic.publicDer());
        Bytes encPub = exportPublicKey(d, c.get(), false);
        ASSERT_EQ(encPub.size(), sizeof(ECCPUBLICKEYBLOB));
        EXPECT_EQ(keyFromEccPublicBlob(*reinterpret_cast<ECCPUBLICKEYBLOB *>(encPub.data())).publicDer(),
                  pc.encKeyPair->publicDer());

        // SKF_ECCSignData signs a ready digest, and an SM2 digest also covers the signer's public
        // key and ID, so it is computed here with signPublic. The check below gets the message
        // itself, not e.
        Bytes e = sm2MessageDigest(pc.signPublic, message);
        ECCSIGNATUREBLOB sig{};
        ASSERT_EQ(d.SKF_ECCSignData(c.get(), e.data(), static_cast<ULONG>(e.size()), &sig), SAR_OK);
        EXPECT_TRUE(sm2VerifyBlob(pc.signCert.publicKey(), message, sig));

        // The imported encryption private key decrypts what is sent to the
        // encryption certificate.
        Bytes blob = sm2EncryptToBlob(pc.encCert->publicKey(), plain);
        // outLen goes in as the buffer's capacity, 64, and comes back as the plaintext length, 16
        // here. Without the resize the comparison would include the unused tail.
        Bytes out(64);
        ULONG outLen = static_cast<ULONG>(out.size());
        ASSERT_EQ(d.SKF_ECCDecrypt(c.get(), SKF_KEYUSAGE_ENCRYPT, reinterpret_cast<ECCCIPHERBLOB *>(blob.data()),
                                   out.data(), &outLen),
                  SAR_OK);
        out.resize(outLen);
        EXPECT_EQ(out, plain);
    } else {
        // From here the steps mirror the SM2 branch with RSA blobs, and the size check again
        // protects the cast.
        ASSERT_EQ(signPub.size(), sizeof(RSAPUBLICKEYBLOB));
        EXPECT_EQ(keyFromRsaPublicBlob(*reinterpret_cast<RSAPUBLICKEYBLOB *>(signPub.data())).publicDer(),
                  pc.signPublic.publicDer());
        Bytes encPub = exportPublicKey(d, c.get(), false);
        ASSERT_EQ(encPub.size(), sizeof(RSAPUBLICKEYBLOB));
        EXPECT_EQ(keyFromRsaPublicBlob(*reinterpret_cast<RSAPUBLICKEYBLOB *>(encPub.data())).publicDer(),
                  pc.encKeyPair->publicDer());

        // DigestInfo for SHA-256 of the message.
        Bytes digestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                            0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        // The 19 prefix bytes and the 32-byte digest make 51 bytes. PKCS#1 v1.5 padding needs at
        // least 11 more, and 62 fits even the 128-byte modulus of the RSA 1024 container.
        Bytes digest(32);
        unsigned int dlen = 0;
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), &dlen, EVP_sha256(), nullptr), 1);
        digestInfo.insert(digestInfo.end(), digest.begin(), digest.end());
        // 512 bytes hold a signature for keys up to 4096 bits; RSA 1024 returns 128 and RSA 2048
        // returns 256. The resize matters because verification expects exactly the modulus length.
        Bytes sig(512);
        ULONG sigLen = static_cast<ULONG>(sig.size());
        ASSERT_EQ(d.SKF_RSASignData(c.get(), digestInfo.data(), static_cast<ULONG>(digestInfo.size()), sig.data(),
                                    &sigLen),
                  SAR_OK);
        sig.resize(sigLen);
        EXPECT_TRUE(rsaVerifyDigestInfo(pc.signCert.publicKey(), digestInfo, sig));

        // Encrypting to the certificate's key and decrypting with SKF_KEYUSAGE_ENCRYPT shows that
        // certificate and imported private key belong together.
        Bytes cipher = rsaEncrypt(pc.encCert->publicKey(), plain);
        Bytes out(512);
        ULONG outLen = static_cast<ULONG>(out.size());
        ASSERT_EQ(d.SKF_RSADecrypt(c.get(), cipher.data(), static_cast<ULONG>(cipher.size()), out.data(), &outLen,
                                   SKF_KEYUSAGE_ENCRYPT),
                  SAR_OK);
        out.resize(outLen);
        EXPECT_EQ(out, plain);
    }
}

}  // namespace

TEST(PkiProvision, StoreWithTwoDevicesRoundTripsThroughTheToken) {
    if (!tokenBuilt()) GTEST_SKIP() << "software token not built: " << defaultDriverPath();
    std::string storeDir = tevo::test::makeTempDir("pkistore");
    TokenDriver driver;

    std::vector<DeviceLayout> layout = standardLayout();
    // The second device starts as a copy of the first, so its name and serial are changed to keep
    // the two distinct. The edits below rely on the order of standardLayout: SM2 at index 0, RSA
    // at index 1.
    layout.push_back(layout.front());
    layout[1].device.name = "SOFTSKF-TEST-2";
    layout[1].device.serial = "TT0000000002";
    // The second device: an RSA 1024 container, and an SM2 one whose
    // signing key comes from software through softskf-util.
    layout[1].containers[0].name = "TEVO_SM2_IMPORTED";
    layout[1].containers[0].signKeyPair = Key::generateSm2();
    layout[1].containers[1].name = "TEVO_RSA1024";
    layout[1].containers[1].rsaBits = 1024;
    ProvisionedStore store = provisionStore(driver, storeDir, layout);
    ASSERT_EQ(store.devices.size(), 2u);

    // Read everything back through a driver that opens the store afresh.
    useStore(driver, storeDir);
    std::vector<std::string> names = enumerateDevices(driver);
    for (const ProvisionedDevice &pd : store.devices) {
        SCOPED_TRACE(pd.device.name);
        ASSERT_NE(std::find(names.begin(), names.end(), pd.device.name), names.end());
        // Device, application and container holders are created in that order, so they are
        // destroyed in reverse and no parent is closed before its child.
        DeviceHandle dev(driver, pd.device.name);
        std::string appName = pd.app.name, pin = pd.app.userPin;
        HAPPLICATION raw = nullptr;
        ASSERT_EQ(driver.SKF_OpenApplication(dev.get(), appName.data(), &raw), SAR_OK);
        ApplicationHandle app(driver, raw);
        ULONG retry = 0;
        // The PIN must be verified before checkContainer, which signs and decrypts with the
        // container's private keys.
        ASSERT_EQ(driver.SKF_VerifyPIN(app.get(), USER_TYPE, pin.data(), &retry), SAR_OK);
        for (const ProvisionedContainer &pc : pd.containers) checkContainer(driver, app.get(), pc);
    }
    // The user certificates chain to the test CAs.
    EXPECT_TRUE(store.devices[0].containers[0].signCert.isSignedBy(store.sm2Chain.caKey));
    EXPECT_TRUE(store.devices[1].containers[1].encCert->isSignedBy(store.rsaChain.caKey));
    EXPECT_TRUE(store.devices[1].containers[0].signKeyPair.has_value());
}

// A copy of the driver under another file name keeps its own store: what is
// provisioned through the copy is not seen through the original.
TEST(PkiProvision, DriverCopyUnderAnotherNameHasItsOwnStore) {
    if (!tokenBuilt()) GTEST_SKIP() << "software token not built: " << defaultDriverPath();
    std::string dir = tevo::test::makeTempDir("pkicopy");
    // This has to be a real copy. The dynamic loader recognises a link to an already loaded file
    // and would share one instance, with one store, between both drivers.
    std::string copyPath = dir + "/libsoftskf_copy.so";
    // With an error_code the copy reports failure through the ASSERT below instead of throwing.
    std::error_code copied;
    std::filesystem::copy_file(defaultDriverPath(), copyPath, copied);
    ASSERT_FALSE(copied) << copied.message();
    // The name is cut at its first dot, giving libsoftskf_copy, then upper-cased; the underscore
    // stays.
    EXPECT_EQ(storeVariableFor(copyPath), "SOFTSKF_STORE_LIBSOFTSKF_COPY");

    TokenDriver original;
    // Giving the original a new directory of its own keeps devices already in some other store out
    // of the comparison.
    useStore(original, tevo::test::makeTempDir("pkiorig"));
    TokenDriver copy(copyPath);
    std::vector<DeviceLayout> layout = standardLayout();
    layout[0].device.name = "SOFTSKF-COPY";
    layout[0].containers.resize(1);  // the SM2 container
    ProvisionedStore store = provisionStore(copy, dir + "/store", layout);

    // The copy is checked first: only once the device is known to exist does its absence from the
    // original show that the stores are separate.
    std::vector<std::string> seen = enumerateDevices(copy);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "SOFTSKF-COPY"), seen.end());
    seen = enumerateDevices(original);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "SOFTSKF-COPY"), seen.end());
}
