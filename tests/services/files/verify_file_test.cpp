// SAF_Ext_VerifySignFile and SAF_Ext_VerifySignFileByCert over signatures
// that OpenSSL's command line made over files (openssl dgst -sign): each one
// verifies, and each change of the file, the signature, the key or the ID is
// refused with its code.
#include <openssl/ecdsa.h>

#include <string>
#include <vector>

#include "pki/certificate.h"
#include "pki/key_envelope.h"
#include "pki/keys.h"
#include "pki/signing.h"
#include "services/files/file_test_util.h"

namespace {

using files_test::Bytes;
using files_test::bytesOf;
using files_test::len;
using files_test::quote;
using files_test::u;

// Identifiers handed to the library as the algorithm argument. 3 is not among them, and
// Sm2KeyAndSignatureForms uses it as the identifier the hash does not know.
constexpr SGD_UINT32 kSm3 = 1, kSha1 = 2, kSha256 = 4;
// Sixteen bytes. ArgumentRules passes that length as the literal 16, so a change of the ID's
// length has to be made there too.
const std::string kId = "1234567812345678";

// Takes its argument by value, so the caller's bytes stay intact. XOR with 0x01 always gives a
// different byte and keeps the length; at() throws when the index lies past the end, which
// includes any index into an empty buffer.
Bytes flipped(Bytes b, size_t at) {
    b.at(at) ^= 0x01;
    return b;
}

// The tests sign a file with opensslSign, then pass the same file and signature to verify (raw
// public key) or verifyByCert (certificate), so that each tampering case differs from a passing
// call in a known way.
class VerifyFileTest : public files_test::FileTest {
protected:
    // OpenSSL's signature over the file with the key (PEM written beside).
    // The Windows tests cannot run `openssl dgst`: there OpenSSL's library
    // signs the file with the digest and SM2 ID the options name.
    Bytes opensslSign(const tevo::pki::Key &key, const std::string &digestOption, const std::string &file) {
#if defined(_WIN32)
        using tevo::pki::Digest;
        // Splits the option text into digest and ID. For "-sm3 -sigopt distid:1234567812345678"
        // the marker is found at 4, so md is "-sm3" and the ID starts at 4 + 16 = 20. Without the
        // marker, find gives npos, substr(0, npos) keeps the whole text as md, and the default SM2
        // ID is used. The marker must match what the tests write, spaces included.
        const std::string distid = " -sigopt distid:";
        const size_t at = digestOption.find(distid);
        const std::string md = digestOption.substr(0, at);
        // Any text other than the two named ones ends up as SHA-1, so a new digest option needs
        // its own branch here.
        const Digest digest = md == "-sm3" ? Digest::Sm3 : md == "-sha256" ? Digest::Sha256 : Digest::Sha1;
        const std::string id = at == std::string::npos ? tevo::pki::kDefaultSm2Id : digestOption.substr(at + distid.size());
        tevo::pki::MdCtxPtr ctx = tevo::pki::signContext(key, digest, id);
        const Bytes data = files_test::readBytes(file);
        // The first call, with no buffer, only reports the largest size a signature may take. The
        // second sets n to the length really written, and the resize drops the rest: a DER-encoded
        // SM2 signature varies in length.
        size_t n = 0;
        EXPECT_EQ(EVP_DigestSign(ctx.get(), nullptr, &n, data.data(), data.size()), 1);
        Bytes sig(n);
        EXPECT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &n, data.data(), data.size()), 1) << digestOption;
        sig.resize(n);
        return sig;
#else
        // Both names are fixed, so the next call overwrites them; the signature is returned as
        // bytes and does not depend on the file staying there.
        const std::string keyFile = path("signer.pem"), sigFile = path("openssl.sig");
        tevo::test::writeFile(keyFile, key.privatePem(), 0600);
        std::string out;
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function
        // returning void. After a failure the function carries on and returns whatever can be
        // read, so callers check the signature themselves.
        EXPECT_EQ(files_test::openssl("dgst " + digestOption + " -sign " + quote(keyFile) + " -out " +
                                          quote(sigFile) + " " + quote(file),
                                      &out),
                  0)
            << out;
        return files_test::readBytes(sigFile);
#endif
    }
    // An empty ID goes in as a null pointer with length 0, which is how the tests express "no ID".
    SGD_UINT32 verify(SGD_UINT32 alg, const Bytes &key, const std::string &id, const std::string &file,
                      const Bytes &sig) {
        return SAF_Ext_VerifySignFile(alg, u(key), static_cast<SGD_UINT32>(key.size()), id.empty() ? nullptr : u(id),
                                      len(id), u(file), len(file), u(sig), static_cast<SGD_UINT32>(sig.size()));
    }
    SGD_UINT32 verifyByCert(SGD_UINT32 alg, const Bytes &cert, const std::string &id, const std::string &file,
                            const Bytes &sig) {
        return SAF_Ext_VerifySignFileByCert(alg, u(cert), static_cast<SGD_UINT32>(cert.size()),
                                            id.empty() ? nullptr : u(id), len(id), u(file), len(file), u(sig),
                                            static_cast<SGD_UINT32>(sig.size()));
    }
};

TEST_F(VerifyFileTest, OpenSslSm2FileSignaturesVerify) {
    const tevo::pki::Key key = tevo::pki::Key::generateSm2(), other = tevo::pki::Key::generateSm2();
    // The point is 65 bytes, 04 ‖ x ‖ y. Dropping the first byte leaves the 64 bytes x ‖ y that
    // the verification takes as its key.
    const Bytes point = key.sm2PublicPoint();
    const Bytes xy(point.begin() + 1, point.end());
    const Bytes otherPoint = other.sm2PublicPoint();
    const Bytes otherXy(otherPoint.begin() + 1, otherPoint.end());
    const Bytes cert = tevo::pki::selfSigned(key).der();
    // An empty file can be signed and verified too, so 0 belongs to the accepted sizes.
    const size_t sizes[] = {0, 8192, 20000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes data = tevo::test::randomBytes(size, static_cast<uint32_t>(size) + 3);
        const std::string file = put("signed", data);
        const Bytes sig = opensslSign(key, "-sm3 -sigopt distid:" + kId, file);
        // Stops here on an empty signature: sig.size() - 1 in the table below would wrap around
        // and make flipped throw.
        ASSERT_FALSE(sig.empty());
        EXPECT_EQ(verify(kSm3, xy, kId, file, sig), SAR_Ok) << logText();
        // The same signature is accepted in both encodings, DER and the 64-byte r ‖ s.
        EXPECT_EQ(verify(kSm3, xy, kId, file, tevo::pki::sm2SignatureDerToRaw(sig)), SAR_Ok);
        EXPECT_EQ(verifyByCert(kSm3, cert, kId, file, sig), SAR_Ok) << logText();

        // Each row changes one thing against the passing call. The signature changes hit the last
        // byte, which belongs to s (index 63 of the 64 raw bytes), so the encoding stays well
        // formed and the refusal comes from the check itself, not from decoding.
        struct Row {
            const char *what;
            Bytes key, sig;
            std::string id;
            Bytes content;
        } rows[] = {
            {"another key", otherXy, sig, kId, data},
            {"another ID", xy, sig, "1234567812345679", data},
            {"last signature byte changed", xy, flipped(sig, sig.size() - 1), kId, data},
            {"r ‖ s with s changed", xy, flipped(tevo::pki::sm2SignatureDerToRaw(sig), 63), kId, data},
            {"a byte added to the file", xy, sig, kId, [&] {
                 Bytes d = data;
                 d.push_back(0);
                 return d;
             }()},
        };
        // The file is written anew for each row, so no row sees the content left by the one
        // before.
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            files_test::writeBytes(file, r.content);
            EXPECT_EQ(verify(kSm3, r.key, r.id, file, r.sig), SAR_CertVerifyErr);
        }
        // An empty file has no byte to change; flipped would throw on it.
        if (size > 0) {
            files_test::writeBytes(file, flipped(data, size / 2));
            EXPECT_EQ(verify(kSm3, xy, kId, file, sig), SAR_CertVerifyErr);
            EXPECT_EQ(verifyByCert(kSm3, cert, kId, file, sig), SAR_CertVerifyErr);
        }
        // With the original bytes back the signature verifies again, which ties the refusals above
        // to the changes alone.
        files_test::writeBytes(file, data);
        EXPECT_EQ(verify(kSm3, xy, kId, file, sig), SAR_Ok);
    }
    EXPECT_TRUE(logged("S_SAF_VerifySignFile, TEVO_Openssl_SM2_Verify rv = -51\n")) << logText();
}

TEST_F(VerifyFileTest, Sm2KeyAndSignatureForms) {
    const tevo::pki::Key key = tevo::pki::Key::generateSm2();
    const Bytes point = key.sm2PublicPoint();
    const Bytes xy(point.begin() + 1, point.end());
    const std::string file = put("signed", bytesOf("a file to sign"));
    const Bytes sig = opensslSign(key, "-sm3 -sigopt distid:" + kId, file);
    // Here the codes differ by the step that refuses, unlike the tampering rows above, which share
    // SAR_CertVerifyErr. An empty line means that no log text is expected for the case.
    struct Case {
        const char *what;
        SGD_UINT32 alg;
        Bytes key;
        std::string id;
        Bytes sig;
        SGD_UINT32 rv;
        std::string line;
    } cases[] = {
        // Hashing accepts 04 ‖ x ‖ y; the check takes x ‖ y only.
        {"65-byte key", kSm3, point, kId, sig, SAR_IndataLenErr,
         "S_SAF_VerifySignFile, SM2 public key must be 64Byte, uiPublicKeyLen = 65\n"},
        {"no ID", kSm3, xy, "", sig, SAR_IndataErr, "S_SAF_VerifySignFile, SM3 hash need userID, pucID = 0 ulIDLen = 0\n"},
        {"a signature that is neither DER nor r ‖ s", kSm3, xy, kId, Bytes(63, 7), SAR_Sm2VerifyErr,
         "S_SAF_VerifySignFile, Asn12SM2Sign rv = 0xFFFFFFFF\n"},
        {"SHA-256 over an SM2 key", kSha256, xy, kId, sig, SAR_CertVerifyErr, ""},
        {"a short key that is not x ‖ y", kSha256, Bytes(40, 1), "", sig, SAR_IndataLenErr,
         "S_SAF_VerifySignFile, SM2 public key must be 64Byte, uiPublicKeyLen = 40\n"},
        {"an identifier the hash does not know", 3, xy, kId, sig, SAR_HashErr,
         "S_SAF_VerifySignFile, S_SAF_Ext_HashFile rv = 0x02000302\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verify(c.alg, c.key, c.id, file, c.sig), c.rv);
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << logText();
        }
    }
    EXPECT_TRUE(logged("SAF_Ext_VerifySignFile, S_SAF_VerifySignFile rv = 0x02000200\n"));
}

TEST_F(VerifyFileTest, OpenSslRsaFileSignaturesVerify) {
    const tevo::pki::Key key = tevo::pki::Key::generateRsa(2048), other = tevo::pki::Key::generateRsa(2048);
    const Bytes der = key.rsaPublicDer(), otherDer = other.rsaPublicDer();
    const Bytes cert = tevo::pki::selfSigned(key).der();
    const Bytes data = tevo::test::randomBytes(20000, 11);
    const std::string file = put("signed", data);
    // Each hash is paired with the other one, which serves as the wrong algorithm in the rows
    // below.
    struct Hash {
        SGD_UINT32 alg, otherAlg;
        const char *option;
    } hashes[] = {{kSha256, kSha1, "-sha256"}, {kSha1, kSha256, "-sha1"}};
    for (const Hash &hh : hashes) {
        SCOPED_TRACE(hh.option);
        // Needed for the second round: the first ends with a changed file. Without this the
        // signature would cover the changed bytes, and the altered-file check at the end of the
        // round would then succeed.
        files_test::writeBytes(file, data);
        const Bytes sig = opensslSign(key, hh.option, file);
        // A 2048-bit modulus gives 256 bytes, so index 128 below is the middle and the shortened
        // signature has 255.
        ASSERT_EQ(sig.size(), 256u);
        EXPECT_EQ(verify(hh.alg, der, "", file, sig), SAR_Ok) << logText();
        EXPECT_EQ(verifyByCert(hh.alg, cert, "", file, sig), SAR_Ok) << logText();
        struct Row {
            const char *what;
            SGD_UINT32 alg;
            Bytes key, sig;
            SGD_UINT32 rv;
        } rows[] = {
            // The DigestInfo of the other hash does not match.
            {"checked with the other hash", hh.otherAlg, der, sig, SAR_HashNotEqualErr},
            // Another key's public operation gives no type-1 block.
            {"another key", hh.alg, otherDer, sig, SAR_RsaDecErr},
            {"middle signature byte changed", hh.alg, der, flipped(sig, 128), SAR_RsaDecErr},
            {"a signature shorter than the modulus", hh.alg, der, Bytes(sig.begin() + 1, sig.end()), SAR_RsaDecErr},
            {"an RSA key with SM3", kSm3, der, sig, SAR_IndataLenErr},
        };
        // The ID is passed in every row because SM3 is refused without one (SAR_IndataErr in the
        // "no ID" case), which would hide the length error expected for the RSA key. The passing
        // calls above use SHA hashes and no ID.
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            EXPECT_EQ(verify(r.alg, r.key, kId, file, r.sig), r.rv);
        }
        // Changes the last of the 20000 bytes. Key and signature still fit together, so the
        // refusal is a hash mismatch and not SAR_RsaDecErr.
        files_test::writeBytes(file, flipped(data, 19999));
        EXPECT_EQ(verify(hh.alg, der, "", file, sig), SAR_HashNotEqualErr);
        EXPECT_EQ(verifyByCert(hh.alg, cert, "", file, sig), SAR_HashNotEqualErr);
    }
    EXPECT_TRUE(logged("S_SAF_VerifySignFile, TEVO_Openssl_RSAPublicDecrypt get rid off padding failed, i = "))
        << logText();
    EXPECT_TRUE(logged("S_SAF_VerifySignFile, TEVO_Openssl_RSAPublicDecrypt rv = -501\n")) << logText();
}

TEST_F(VerifyFileTest, ArgumentRules) {
    const std::string file = put("f", bytesOf("data"));
    // Filler with plausible lengths: each call below spoils a single argument, so its refusal can
    // be put down to that one. The 100 bytes of 0x30 also serve as the certificate that does not
    // decode.
    Bytes key(64, 1), sig(64, 2), id = bytesOf(kId), cert(100, 0x30);
    const uint32_t k = 64, s = 64, l = len(file);
    const SGD_UINT32 byKey[] = {
        SAF_Ext_VerifySignFile(kSm3, nullptr, k, u(id), 16, u(file), l, u(sig), s),
        SAF_Ext_VerifySignFile(kSm3, u(key), 0, u(id), 16, u(file), l, u(sig), s),
        SAF_Ext_VerifySignFile(kSm3, u(key), k, u(id), 16, nullptr, l, u(sig), s),
        SAF_Ext_VerifySignFile(kSm3, u(key), k, u(id), 16, u(file), 0, u(sig), s),
        SAF_Ext_VerifySignFile(kSm3, u(key), k, u(id), 16, u(file), l, nullptr, s),
        SAF_Ext_VerifySignFile(kSm3, u(key), k, u(id), 16, u(file), l, u(sig), 0),
        SAF_Ext_VerifySignFileByCert(kSm3, nullptr, 100, u(id), 16, u(file), l, u(sig), s),
        SAF_Ext_VerifySignFileByCert(kSm3, u(cert), 0, u(id), 16, u(file), l, u(sig), s),
        SAF_Ext_VerifySignFileByCert(kSm3, u(cert), 100, u(id), 16, nullptr, l, u(sig), s),
        SAF_Ext_VerifySignFileByCert(kSm3, u(cert), 100, u(id), 16, u(file), l, u(sig), 0),
    };
    for (SGD_UINT32 rv : byKey) EXPECT_EQ(rv, SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_VerifySignFile indata err \n"));
    // Refused arguments of the certificate variant return the same code, but leave no such line
    // under that function's own name.
    EXPECT_EQ(logText().find("SAF_Ext_VerifySignFileByCert indata err"), std::string::npos);
    // A certificate that does not decode.
    EXPECT_EQ(SAF_Ext_VerifySignFileByCert(kSm3, u(cert), 100, u(id), 16, u(file), l, u(sig), s), SAR_IndataErr);
    // This step is logged under SAF_Ext_VerifySignFile although the call was to the certificate
    // variant; the line that follows carries the variant's name.
    EXPECT_TRUE(logged("SAF_Ext_VerifySignFile, S_SAF_GetCertificateInfo for public key rv = 0x02000320\n"))
        << logText();
    EXPECT_TRUE(logged("SAF_Ext_VerifySignFileByCert, S_SAF_VerifySignFile rv = 0x02000201\n")) << logText();
    // The file is read only after the key and ID checks; a missing one then.
    const std::string missing = path("missing");
    EXPECT_EQ(SAF_Ext_VerifySignFile(kSm3, u(key), k, u(id), 16, u(missing), len(missing), u(sig), s), SAR_FileErr);
}

}  // namespace
