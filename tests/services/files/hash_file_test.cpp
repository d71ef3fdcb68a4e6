// SAF_Ext_HashFile against OpenSSL: `openssl dgst` over the same file, and
// OpenSSL's own SM2 digest e = SM3(Z ‖ M); argument rules; a sparse file
// above 4 GiB hashed whole with flat memory.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <future>
#include <string>
#include <vector>

#include "pki/keys.h"
#include "services/files/file_test_util.h"

namespace {

using files_test::Bytes;
using files_test::bytesOf;
using files_test::hexOf;
using files_test::len;
using files_test::u;

constexpr SGD_UINT32 kSm3 = 1, kSha1 = 2, kSha256 = 4;
const std::string kId = "1234567812345678";

SGD_UINT32 hashFile(SGD_UINT32 alg, const std::string &path, Bytes *out, const Bytes &key = {},
                    const std::string &id = {}, SGD_UINT32 room = 32) {
    out->assign(room, 0);
    SGD_UINT32 n = room;
    const SGD_UINT32 rv = SAF_Ext_HashFile(alg, key.empty() ? nullptr : u(key), static_cast<SGD_UINT32>(key.size()),
                                           id.empty() ? nullptr : u(id), len(id), u(path), len(path), out->data(), &n);
    out->resize(rv == SAR_Ok ? n : 0);
    return rv;
}

// OpenSSL signs `e` as the SM2 message digest and verifies the signature
// over the message with `id`, computing SM3(Z ‖ message) itself: true only
// when `e` is that digest.
bool opensslAgreesOnE(const tevo::pki::Key &key, const Bytes &e, const Bytes &message, const std::string &id) {
    EVP_PKEY_CTX *sctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    Bytes sig(80);
    size_t sigLen = sig.size();
    bool ok = EVP_PKEY_sign_init(sctx) == 1 && EVP_PKEY_sign(sctx, sig.data(), &sigLen, e.data(), e.size()) == 1;
    EVP_PKEY_CTX_free(sctx);
    if (!ok) return false;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *vctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    ok = EVP_PKEY_CTX_set1_id(vctx, id.data(), id.size()) == 1;
    EVP_MD_CTX_set_pkey_ctx(md, vctx);
    ok = ok && EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(md, sig.data(), sigLen, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(vctx);
    return ok;
}

class HashFileTest : public files_test::FileTest {};

// Sizes around the 8192-byte pieces: an empty file (the digest of nothing,
// or of Z alone), one short piece, exactly one piece and an empty rest, a
// piece and one byte, several pieces.
TEST_F(HashFileTest, DigestsMatchOpenSslAcrossPieceBoundaries) {
    const tevo::pki::Key sm2 = tevo::pki::Key::generateSm2();
    const Bytes point = sm2.sm2PublicPoint();
    const Bytes xy(point.begin() + 1, point.end());
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 3 * 8192 + 5};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes data = tevo::test::randomBytes(size, static_cast<uint32_t>(size) + 1);
        const std::string file = put("data" + std::to_string(size), data);
        Bytes d;
        ASSERT_EQ(hashFile(kSha1, file, &d), SAR_Ok) << logText();
        EXPECT_EQ(hexOf(d), files_test::opensslDigestHex("sha1", file));
        ASSERT_EQ(hashFile(kSha256, file, &d), SAR_Ok);
        EXPECT_EQ(hexOf(d), files_test::opensslDigestHex("sha256", file));
        // SM3 with Z: the key as x ‖ y and as 04 ‖ x ‖ y; other IDs too.
        for (const std::string &id : {kId, std::string("a")}) {
            ASSERT_EQ(hashFile(kSm3, file, &d, xy, id), SAR_Ok) << logText();
            EXPECT_TRUE(opensslAgreesOnE(sm2, d, data, id)) << id;
            Bytes d65;
            ASSERT_EQ(hashFile(kSm3, file, &d65, point, id), SAR_Ok);
            EXPECT_EQ(d65, d);
        }
    }
}

TEST_F(HashFileTest, ArgumentRules) {
    const std::string file = put("abc", bytesOf("abc"));
    const Bytes point = tevo::pki::Key::generateSm2().sm2PublicPoint();
    const Bytes xy(point.begin() + 1, point.end());
    const std::string missing = path("no-such-file");
    const std::string longPath(8185, 'a'), longestPath = dir_ + "/" + std::string(8184 - dir_.size() - 1, 'b');
    Bytes out(32);
    SGD_UINT32 n = 32;
    struct Case {
        const char *what;
        SGD_UINT32 alg;
        Bytes key;
        std::string id, path;
        SGD_UINT32 rv;
        std::string line;  // logged, when not empty
    } cases[] = {
        {"SM3 without a key", kSm3, {}, kId, file, SAR_IndataErr, "SAF_Ext_HashFile indata err \n"},
        {"SM3 without an ID", kSm3, xy, "", file, SAR_IndataErr, "SAF_Ext_HashFile indata err \n"},
        {"SM3 with a 17-byte ID", kSm3, xy, kId + "9", file, SAR_IndataErr, "SAF_Ext_HashFile indata err \n"},
        {"SM3 with a 63-byte key", kSm3, Bytes(xy.begin() + 1, xy.end()), kId, file, SAR_IndataLenErr,
         "SAF_Ext_HashFile indata err, ulPublicKeyLen error for SM2 pub key, ulPublicKeyLen =  63\n"},
        {"SHA-256 ignores key and ID", kSha256, Bytes(3, 1), "x", file, SAR_Ok, ""},
        {"an identifier the hash does not know", 3, {}, "", file, SAR_HashErr,
         "S_SAF_Ext_HashFile, S_SAF_CreateHashObj , rv = 0x02000002\n"},
        {"a missing file", kSha256, {}, "", missing, SAR_FileErr,
         "S_SAF_Ext_HashFile, fopen [" + missing + "] error!\n"},
        {"a folder", kSha256, {}, "", dir_, SAR_FileErr, "S_SAF_Ext_HashFile, fopen ["},
        {"8185 bytes of path", kSha256, {}, "", longPath, SAR_IndataLenErr,
         "S_SAF_Ext_HashFile, inFileLen too long , inFileLen = 8185\n"},
        {"8184 bytes of path", kSha256, {}, "", longestPath, SAR_FileErr, "S_SAF_Ext_HashFile, fopen ["},
        {"a terminator counted in the length", kSha256, {}, "", file + std::string(1, '\0'), SAR_Ok, ""},
        {"a zero byte inside the path", kSha256, {}, "", file + std::string(1, '\0') + "x", SAR_FileErr,
         "S_SAF_Ext_HashFile, fopen ["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes d;
        EXPECT_EQ(hashFile(c.alg, c.path, &d, c.key, c.id), c.rv);
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << logText();
        }
    }
    Bytes d;
    ASSERT_EQ(hashFile(kSha256, file + std::string(1, '\0'), &d), SAR_Ok);
    EXPECT_EQ(hexOf(d), files_test::opensslDigestHex("sha256", file));

    // Missing arguments.
    EXPECT_EQ(SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, nullptr, 3, out.data(), &n), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, u(file), 0, out.data(), &n), SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_HashFile inFile input err \n"));
    EXPECT_EQ(SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, u(file), len(file), nullptr, &n), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, u(file), len(file), out.data(), nullptr),
              SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_HashFile outData err \n"));

    // A buffer that cannot take the digest: refused with the length needed,
    // nothing written.
    Bytes small(40, 0xEE);
    n = 31;
    EXPECT_EQ(SAF_Ext_HashFile(kSha256, nullptr, 0, nullptr, 0, u(file), len(file), small.data(), &n), SAR_IndataErr);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(small, Bytes(40, 0xEE));
    EXPECT_TRUE(logged("SAF_Ext_HashFile bufLen = 32 *puiOutDataLen = 31\n")) << logText();
    n = 20;
    EXPECT_EQ(SAF_Ext_HashFile(kSha1, nullptr, 0, nullptr, 0, u(file), len(file), small.data(), &n), SAR_Ok);
    EXPECT_EQ(n, 20u);
}

#if !defined(_WIN32)
long peakRssKiB() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}
#endif

// A sparse file of 4 GiB and a few pieces more, its last bytes not zero: a
// 32-bit size would hash only those few pieces.  OpenSSL hashes the same file
// meanwhile; the process's peak memory does not grow with the file.
TEST_F(HashFileTest, LargeSparseFileHashedWholeWithFlatMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "the sparse file and the peak-memory reading are POSIX calls (ftruncate, getrusage)";
#else
    const std::string file = path("sparse");
    const uint64_t size = (uint64_t{1} << 32) + 3 * 8192 + 7;
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const char tail[] = "the end of a large file";
        const bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                             ::pwrite(fd, tail, sizeof tail, static_cast<off_t>(size - sizeof tail)) ==
                                 static_cast<ssize_t>(sizeof tail);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        if (!written || static_cast<uint64_t>(st.st_blocks) * 512 > (uint64_t{64} << 20)) {
            ::unlink(file.c_str());
            GTEST_SKIP() << "the file system here makes no sparse files";
        }
    }
    auto peer = std::async(std::launch::async, [&] { return files_test::opensslDigestHex("sha1", file); });
    const long before = peakRssKiB();
    Bytes d;
    const SGD_UINT32 rv = hashFile(kSha1, file, &d);
    const long after = peakRssKiB();
    const std::string expected = peer.get();
    ::unlink(file.c_str());
    ASSERT_EQ(rv, SAR_Ok) << logText();
    EXPECT_EQ(hexOf(d), expected);
    EXPECT_LT(after - before, 64 * 1024) << "peak memory grew by " << (after - before) << " KiB";
#endif
}

}  // namespace
