// SAF_Ext_SymmEncryptFile and SAF_Ext_SymmDecryptFile against `openssl enc`
// in both directions, the refusals, and the output of a failed operation:
// the output path is left exactly as it was.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "services/files/file_test_util.h"

namespace {

using files_test::Bytes;
using files_test::bytesOf;
using files_test::hexOf;
using files_test::len;
using files_test::quote;
using files_test::readBytes;
using files_test::u;

struct Cipher {
    SGD_UINT32 alg;
    const char *opensslName;
    size_t keyLen;  // also the IV length the library takes
    size_t ivUsed;  // IV bytes the cipher uses (0: ECB)
    size_t block;
};

const Cipher kCiphers[] = {
    {0x401, "sm4-ecb", 16, 0, 16},       {0x402, "sm4-cbc", 16, 16, 16},  {0x4001, "aes-128-ecb", 16, 0, 16},
    {0x4002, "aes-128-cbc", 16, 16, 16}, {0x2001, "des-ede3", 24, 0, 8},  {0, "des-ede3", 24, 0, 8},
    {0x2002, "des-ede3-cbc", 24, 8, 8},
};

class SymmFileTest : public files_test::FileTest {
protected:
    SGD_UINT32 run(bool encrypt, SGD_UINT32 alg, const Bytes &key, const Bytes &iv, const std::string &in,
                   const std::string &out) {
        auto fn = encrypt ? SAF_Ext_SymmEncryptFile : SAF_Ext_SymmDecryptFile;
        return fn(alg, iv.empty() ? nullptr : u(iv), static_cast<SGD_UINT32>(iv.size()), u(key),
                  static_cast<SGD_UINT32>(key.size()), u(in), len(in), u(out), len(out));
    }
    // `openssl enc` over `in` into `out`; the IV is the bytes the cipher uses.
    // The Windows tests cannot run that command: there OpenSSL's library
    // runs the same cipher (with its PKCS#7 padding) over the file.
    void opensslEnc(bool encrypt, const Cipher &c, const Bytes &key, const Bytes &iv, const std::string &in,
                    const std::string &out) {
#if defined(_WIN32)
        const Bytes used = !c.ivUsed ? Bytes() : iv.empty() ? Bytes(c.ivUsed, 0) : Bytes(iv.begin(), iv.begin() + c.ivUsed);
        const EVP_CIPHER *cipher = EVP_get_cipherbyname(c.opensslName);
        ASSERT_NE(cipher, nullptr) << c.opensslName;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const Bytes data = readBytes(in);
        Bytes result(data.size() + 2 * c.block);
        int n = 0, last = 0;
        const bool ok = ctx &&
                        EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), used.empty() ? nullptr : used.data(),
                                          encrypt ? 1 : 0) == 1 &&
                        EVP_CipherUpdate(ctx, result.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
                        EVP_CipherFinal_ex(ctx, result.data() + n, &last) == 1;
        EVP_CIPHER_CTX_free(ctx);
        ASSERT_TRUE(ok) << c.opensslName;
        result.resize(static_cast<size_t>(n + last));
        files_test::writeBytes(out, result);
#else
        std::string args = std::string("enc ") + (encrypt ? "-e" : "-d") + " -" + c.opensslName + " -K " + hexOf(key);
        if (c.ivUsed) {
            const Bytes used = iv.empty() ? Bytes(c.ivUsed, 0) : Bytes(iv.begin(), iv.begin() + c.ivUsed);
            args += " -iv " + hexOf(used);
        }
        std::string text;
        ASSERT_EQ(files_test::openssl(args + " -in " + quote(in) + " -out " + quote(out), &text), 0) << text;
#endif
    }
    // Nothing in the scratch folder but `names` (no output, no temporary file).
    void expectOnly(std::vector<std::string> names) {
        std::vector<std::string> found = files_test::folderEntries(dir_);
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }
};

// Files of a block, of one piece, of a piece and a byte, of several pieces:
// what the library encrypts, OpenSSL decrypts, and the other way round; the
// two ciphertexts are the same bytes.
TEST_F(SymmFileTest, InteroperatesWithOpensslEnc) {
    const size_t sizes[] = {1, 16, 8192, 8193, 20000};
    for (const Cipher &c : kCiphers) {
        SCOPED_TRACE(c.opensslName + std::string(" ") + std::to_string(c.alg));
        const Bytes key = tevo::test::randomBytes(c.keyLen, c.alg + 1);
        for (size_t size : sizes) {
            for (bool withIv : {true, false}) {
                if (!withIv && size != 8193) continue;  // a missing IV is zero bytes
                SCOPED_TRACE(std::to_string(size) + (withIv ? " with IV" : " without IV"));
                const Bytes iv = withIv ? tevo::test::randomBytes(c.keyLen, 99) : Bytes();
                const Bytes plain = tevo::test::randomBytes(size, static_cast<uint32_t>(size));
                const std::string in = put("plain", plain), ours = path("ours.enc"), theirs = path("openssl.enc"),
                                  back = path("back");
                ASSERT_EQ(run(true, c.alg, key, iv, in, ours), SAR_Ok) << logText();
                EXPECT_EQ(readBytes(ours).size(), (size / c.block + 1) * c.block);
                opensslEnc(false, c, key, iv, ours, back);
                EXPECT_EQ(readBytes(back), plain);

                opensslEnc(true, c, key, iv, in, theirs);
                EXPECT_EQ(readBytes(theirs), readBytes(ours));
                ASSERT_EQ(run(false, c.alg, key, iv, theirs, back), SAR_Ok) << logText();
                EXPECT_EQ(readBytes(back), plain);
            }
        }
    }
    expectOnly({"plain", "ours.enc", "openssl.enc", "back"});
}

TEST_F(SymmFileTest, Refusals) {
    const std::string in = put("plain", bytesOf("x")), empty = put("empty", {}), out = path("out");
    const Bytes key16(16, 1), key24(24, 2), key20(20, 3), iv8(8, 4), iv16(16, 5);
    const std::string missing = path("missing"), noFolder = path("no-folder/out");
    const std::string longPath(8185, 'p');
    struct Case {
        const char *what;
        bool encrypt;
        SGD_UINT32 alg;
        Bytes key, iv;
        std::string in, out;
        SGD_UINT32 rv;
        std::string line;
    } cases[] = {
        {"triple DES with an 8-byte IV", true, 0x2002, key24, iv8, in, out, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDec, wrong iv length :8\n"},
        {"triple DES ECB with a 16-byte IV", true, 0x2001, key24, iv16, in, out, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDec, wrong iv length :16\n"},
        {"a 20-byte key", true, 0x401, key20, {}, in, out, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDec, wrong symmkey length: 20\n"},
        {"a 16-byte triple DES key", false, 0x2002, key16, {}, in, out, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDec, wrong symmkey length: 16\n"},
        {"identifier 0x101", true, 0x101, key16, {}, in, out, SAR_NotSupportYetErr,
         "S_SAF_Ext_SymmEncDec, Unsupport symmalg: 257\n"},
        {"an empty input", true, 0x401, key16, {}, empty, out, SAR_FileErr,
         "S_SAF_Ext_SymmEncDecFile, inDataFileLen must > 0, inDataFileLen = 0\n"},
        {"a missing input", false, 0x401, key16, {}, missing, out, SAR_FileErr,
         "S_SAF_Ext_SymmEncDecFile, fopen [" + missing + "] error!\n"},
        {"an output in a missing folder", true, 0x401, key16, {}, in, noFolder, SAR_FileErr,
         "S_SAF_Ext_SymmEncDecFile, fopen [" + noFolder + "] error!\n"},
        {"an output that is a folder", true, 0x401, key16, {}, in, dir_, SAR_FileErr,
         "S_SAF_Ext_SymmEncDecFile, fopen [" + dir_ + "] error!\n"},
        {"an input path of 8185 bytes", true, 0x401, key16, {}, longPath, out, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDecFile, inDataFilePathLen too long , inDataFilePathLen = 8185\n"},
        {"an output path of 8185 bytes", true, 0x401, key16, {}, in, longPath, SAR_IndataLenErr,
         "S_SAF_Ext_SymmEncDecFile, outDataFilePathLen too long , outDataFilePathLen = 8185\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.encrypt, c.alg, c.key, c.iv, c.in, c.out), c.rv);
        EXPECT_TRUE(logged(c.line)) << logText();
        expectOnly({"plain", "empty"});
    }
    EXPECT_TRUE(logged("SAF_Ext_SymmEncryptFile, S_SAF_Ext_SymmEncDecFile rv = 0x02000200\n"));
    EXPECT_TRUE(logged("SAF_Ext_SymmDecryptFile, S_SAF_Ext_SymmEncDecFile rv = 0x02000003\n"));

    // Required arguments.
    const Bytes k = key16;
    EXPECT_EQ(SAF_Ext_SymmEncryptFile(0x401, nullptr, 0, nullptr, 16, u(in), len(in), u(out), len(out)),
              SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SymmEncryptFile(0x401, nullptr, 0, u(k), 0, u(in), len(in), u(out), len(out)), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SymmEncryptFile(0x401, nullptr, 0, u(k), 16, nullptr, len(in), u(out), len(out)),
              SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SymmEncryptFile(0x401, nullptr, 0, u(k), 16, u(in), len(in), u(out), 0), SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_SymmEncryptFile indata err \n"));
    EXPECT_EQ(SAF_Ext_SymmDecryptFile(0x401, nullptr, 0, u(k), 16, u(in), 0, u(out), len(out)), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_SymmDecryptFile(0x401, nullptr, 0, u(k), 16, u(in), len(in), nullptr, len(out)),
              SAR_IndataErr);
    EXPECT_TRUE(logged("SAF_Ext_SymmDecryptFile indata err \n"));
    expectOnly({"plain", "empty"});
}

// A failed operation leaves the output path as it was: a previous file keeps
// its bytes and mode, a new name stays absent, and no temporary file is left.
TEST_F(SymmFileTest, FailedOperationLeavesTheOutputAsItWas) {
    const Bytes key(16, 7), wrongKey(16, 8);
    const Bytes plain = tevo::test::randomBytes(20000, 5);
    const std::string in = put("plain", plain), enc = path("enc"), out = put("out", bytesOf("previous contents"));
    ::chmod(out.c_str(), 0640);
    ASSERT_EQ(run(true, 0x402, key, {}, in, enc), SAR_Ok) << logText();
    const Bytes cipher = readBytes(enc);
    const std::string cut = put("cut", Bytes(cipher.begin(), cipher.end() - 1));
    struct Case {
        const char *what;
        Bytes key;
        std::string in;
    } cases[] = {{"the wrong key (padding refused at the end)", wrongKey, enc},
                 {"a ciphertext cut short", key, cut}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(false, 0x402, c.key, {}, c.in, out), SAR_SymmEncryptErr);
        EXPECT_EQ(readBytes(out), bytesOf("previous contents"));
        EXPECT_EQ(run(false, 0x402, c.key, {}, c.in, path("new")), SAR_SymmEncryptErr);
        expectOnly({"plain", "enc", "cut", "out"});
    }
    EXPECT_TRUE(logged("S_SAF_Ext_SymmEncDecFile, TEVO_Openssl_DecryptFinal rv = ")) << logText();
    EXPECT_TRUE(logged("SAF_Ext_SymmDecryptFile, S_SAF_Ext_SymmEncDecFile rv = 0x02000505\n"));

    // The successful operation replaces the file and keeps its mode.
    ASSERT_EQ(run(false, 0x402, key, {}, enc, out), SAR_Ok) << logText();
    EXPECT_EQ(readBytes(out), plain);
#if !defined(_WIN32)  // Windows keeps no permission bits but the read-only one
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    expectOnly({"plain", "enc", "cut", "out"});

#if !defined(_WIN32)
    // A file the caller may not write is not replaced (as an open for
    // writing would refuse it); root may write anything.
    if (::geteuid() != 0) {
        ::chmod(out.c_str(), 0440);
        EXPECT_EQ(run(true, 0x402, key, {}, in, out), SAR_FileErr);
        EXPECT_EQ(readBytes(out), plain);
    }
#endif
}

// The output may be the input itself: it is read whole before it is
// replaced.  An output that is a symbolic link writes the file it leads to.
TEST_F(SymmFileTest, OutputOverTheInputThroughALinkAndUnderALongName) {
    const Bytes key(24, 9), iv(24, 3);
    const Bytes plain = tevo::test::randomBytes(30000, 6);
    const std::string file = put("file", plain);
    const Cipher &tdes = kCiphers[6];
    opensslEnc(true, tdes, key, iv, file, path("expected"));
    ASSERT_EQ(run(true, 0x2002, key, iv, file, file), SAR_Ok) << logText();
    EXPECT_EQ(readBytes(file), readBytes(path("expected")));
    ASSERT_EQ(run(false, 0x2002, key, iv, file, file), SAR_Ok) << logText();
    EXPECT_EQ(readBytes(file), plain);

#if defined(_WIN32)
    // No symbolic links for the tests here (they need a privilege on Windows).
    const std::vector<std::string> linkFiles;
#else
    const std::vector<std::string> linkFiles = {"target", "link"};
    const std::string target = put("target", bytesOf("old")), link = path("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(run(true, 0x2002, key, iv, file, link), SAR_Ok) << logText();
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(target), readBytes(path("expected")));
#endif

    // A name as long as the folder takes (255 bytes) still has room for the
    // file written beside it.
    const std::string longName(255, 'n');
    ASSERT_EQ(run(true, 0x2002, key, iv, file, path(longName)), SAR_Ok) << logText();
    EXPECT_EQ(readBytes(path(longName)), readBytes(path("expected")));
    std::vector<std::string> files = {"file", "expected", longName};
    files.insert(files.end(), linkFiles.begin(), linkFiles.end());
    expectOnly(files);
}

// Inputs above 0xFFFFFFF0 bytes are refused by their 64-bit size (a file of
// 4 GiB and 1 byte is not taken for a 1-byte file), before anything is read
// or any output made.
TEST_F(SymmFileTest, InputSizeLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "the sparse files are made with POSIX calls (ftruncate, st_blocks)";
#else
    const uint64_t sizes[] = {0xFFFFFFF1u, (uint64_t{1} << 32) + 1};
    for (uint64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string in = path("large");
        const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        if (!made || static_cast<uint64_t>(st.st_blocks) * 512 > (uint64_t{64} << 20)) {
            ::unlink(in.c_str());
            GTEST_SKIP() << "the file system here makes no sparse files";
        }
        EXPECT_EQ(run(true, 0x401, Bytes(16, 1), {}, in, path("out")), SAR_FileErr);
        EXPECT_TRUE(logged("S_SAF_Ext_SymmEncDecFile, inDataFileLen too long, inDataFileLen = " +
                           std::to_string(size) + " max length  = 0xFFFFFFF0\n"))
            << logText();
        ::unlink(in.c_str());
        expectOnly({});
    }
#endif
}

}  // namespace
