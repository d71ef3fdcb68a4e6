// Digests on the token equal OpenSSL's, one-shot and in parts.
#include "support/test_env.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

// One row of the suite: the token's algorithm identifier, the matching OpenSSL name and the length
// of the message in bytes.
struct DigestCase {
    const char *name;
    ULONG alg;
    const char *openssl;
    size_t len;
};
// GoogleTest finds this by its name and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const DigestCase &c, std::ostream *os) { *os << c.name; }

class SkfDigestTest : public SkfTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(SkfDigestTest, EqualsOpenSsl) {
    const DigestCase &c = GetParam();
    Bytes data = tevo::test::randomBytes(c.len, 71);
    Bytes want = digest(c.openssl, data);

    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.DigestInit(dev, c.alg, nullptr, nullptr, 0, &h));
    ULONG len = 0;
    // Asking for the length must not use up the handle: the same data is digested on it again
    // right after.
    ASSERT_EQ(SAR_OK, skf.Digest(h, data.data(), static_cast<ULONG>(data.size()), nullptr, &len));
    EXPECT_EQ(want.size(), len);
    Bytes out(64);
    len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.Digest(h, data.data(), static_cast<ULONG>(data.size()), out.data(), &len));
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(h);

    ASSERT_EQ(SAR_OK, skf.DigestInit(dev, c.alg, nullptr, nullptr, 0, &h));
    // The halves need not be equal: 65 bytes split into 32 and 33, and the empty message becomes
    // two updates of length 0.
    size_t half = data.size() / 2;
    ASSERT_EQ(SAR_OK, skf.DigestUpdate(h, data.data(), static_cast<ULONG>(half)));
    ASSERT_EQ(SAR_OK, skf.DigestUpdate(h, data.data() + half, static_cast<ULONG>(data.size() - half)));
    // Four bytes are too few for any of the digests. The refused call must leave the state intact,
    // as the next DigestFinal has to return the right value.
    len = 4;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf.DigestFinal(h, out.data(), &len));
    EXPECT_EQ(want.size(), len);
    len = static_cast<ULONG>(out.size());
    ASSERT_EQ(SAR_OK, skf.DigestFinal(h, out.data(), &len));
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
    skf.CloseHandle(h);
}

// The last argument names each test after its row, so row names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Algorithms, SkfDigestTest,
                         ::testing::Values(DigestCase{"Sm3Empty", SGD_SM3, "SM3", 0},
                                           DigestCase{"Sm3", SGD_SM3, "SM3", 1000},
                                           DigestCase{"Sha1", SGD_SHA1, "SHA1", 65},
                                           DigestCase{"Sha256", SGD_SHA256, "SHA256", 1000}),
                         [](const auto &i) { return std::string(i.param.name); });

using SkfDigestVectorTest = SkfTest;

// GM/T 0004 example 1: SM3("abc").
TEST_F(SkfDigestVectorTest, Sm3PublishedVector) {
    HANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, skf.DigestInit(dev, SGD_SM3, nullptr, nullptr, 0, &h));
    // An SM3 digest is 32 bytes, so out is filled exactly and can be turned into hex whole.
    Bytes abc = toBytes("abc"), out(32);
    ULONG len = 32;
    ASSERT_EQ(SAR_OK, skf.Digest(h, abc.data(), 3, out.data(), &len));
    EXPECT_EQ("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0", hex(out));
    skf.CloseHandle(h);
}

// SM3 with a public key and ID gives e = SM3(Z || M): OpenSSL's verification
// of a signature over M accepts a signature made over the token's e.
TEST_F(SkfDigestVectorTest, Sm3WithPublicKeyIsTheSignersDigest) {
    Pkey key = newSm2Key();
    ECCPUBLICKEYBLOB pub = sm2PublicBlob(key.get());
    Bytes msg = toBytes("digest with Z");
    Bytes e = sm3WithZ(pub, msg);
    // If the token ignored the public key, e would be the plain digest of the message and this
    // would catch it.
    EXPECT_NE(digest("SM3", msg), e);
    // The signature is made over the message and then checked against e, so it verifies only if
    // the token derived the same digest as the signer.
    ECCSIGNATUREBLOB sig = sm2SignMessage(key.get(), msg);
    EXPECT_TRUE(sm2VerifyDigest(key.get(), e, sig));
}

}  // namespace
}  // namespace skfconf
