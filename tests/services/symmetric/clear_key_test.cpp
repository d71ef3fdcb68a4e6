// The clear-key ciphers (SAF_Ext_SymmEncryptData / SAF_Ext_SymmDecryptData)
// against OpenSSL's SM4, AES-128 and triple DES.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saf.h"
#include "support/test_env.h"
#include "symm_peer.h"

namespace {

using symm_test::Bytes;
using symm_test::opensslCipher;

const Bytes kAaIv16(16, 0xAA), kAaIv8(8, 0xAA);

// One row pairs what the export is given with what OpenSSL must be given to produce the same
// bytes.
struct Case {
    const char *what;
    uint32_t algId;
    const char *openssl;
    uint32_t keyLen;   // given to the export
    uint32_t ivLen;    // given to the export (0: none)
    bool ivTaken;      // the given IV has the cipher's length; else the 0xAA IV
    // Taken from the front of the export's key, so it must not exceed keyLen.
    uint32_t opensslKeyLen;
};

// A wrong IV length is not an error here: in "SM4 CBC with an 8-byte IV" the call must succeed and
// match OpenSSL under sixteen 0xAA bytes, the given 8 bytes being ignored.
const Case kCases[] = {
    {"SM4 ECB", 0x401, "SM4-ECB", 16, 0, false, 16},
    {"SM4 ECB, 24-byte key (first 16 used)", 0x401, "SM4-ECB", 24, 0, false, 16},
    {"SM4 CBC", 0x402, "SM4-CBC", 16, 16, true, 16},
    {"SM4 CBC without IV", 0x402, "SM4-CBC", 16, 0, false, 16},
    {"SM4 CBC with an 8-byte IV", 0x402, "SM4-CBC", 16, 8, false, 16},
    {"AES-128 ECB", 0x4001, "AES-128-ECB", 16, 0, false, 16},
    {"AES-128 CBC", 0x4002, "AES-128-CBC", 16, 16, true, 16},
    {"AES-128 CBC without IV", 0x4002, "AES-128-CBC", 16, 0, false, 16},
    {"triple DES ECB", 0x2001, "DES-EDE3-ECB", 24, 0, false, 24},
    {"triple DES CBC", 0x2002, "DES-EDE3-CBC", 24, 8, true, 24},
    {"triple DES CBC with a 16-byte IV", 0x2002, "DES-EDE3-CBC", 24, 16, false, 24},
};

// An empty iv is passed as a null pointer with length 0. On failure the status is returned and out
// is left empty.
SGD_UINT32 encrypt(uint32_t algId, const Bytes &iv, const Bytes &key, const Bytes &in, Bytes *out) {
    // The export wants 32 bytes more than the input, however short the result: 1 byte of input
    // needs 33, though its ciphertext takes 16.
    out->assign(in.size() + 32, 0);
    // Carries the capacity in and the number of bytes written out.
    SGD_UINT32 len = out->size();
    SGD_UINT32 rv = SAF_Ext_SymmEncryptData(algId, iv.empty() ? nullptr : const_cast<uint8_t *>(iv.data()), iv.size(),
                                            const_cast<uint8_t *>(key.data()), key.size(),
                                            const_cast<uint8_t *>(in.data()), in.size(), out->data(), &len);
    out->resize(rv == SAR_Ok ? len : 0);
    return rv;
}

// Trimming to the returned length matters here, since padding makes the plaintext shorter than its
// ciphertext: 48 bytes in get an 80-byte buffer and may give 32 back.
SGD_UINT32 decrypt(uint32_t algId, const Bytes &iv, const Bytes &key, const Bytes &in, Bytes *out) {
    out->assign(in.size() + 32, 0);
    SGD_UINT32 len = out->size();
    SGD_UINT32 rv = SAF_Ext_SymmDecryptData(algId, iv.empty() ? nullptr : const_cast<uint8_t *>(iv.data()), iv.size(),
                                            const_cast<uint8_t *>(key.data()), key.size(),
                                            const_cast<uint8_t *>(in.data()), in.size(), out->data(), &len);
    out->resize(rv == SAR_Ok ? len : 0);
    return rv;
}

// Each cipher both ways, for lengths below a block, at a block boundary and
// beyond the routine's 8192-byte pieces, OpenSSL on the other side.
TEST(ClearKey, MatchesOpenSsl) {
    for (const Case &c : kCases) {
        // 32 bytes fill whole blocks, so padding adds another: 48 bytes for SM4 and AES, 40 for
        // triple DES. 20000 is two full pieces of 8192 and a rest of 3616.
        for (size_t n : {1u, 32u, 100u, 20000u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " bytes");
            // The second argument is a seed, so a failing case repeats with the same bytes; key
            // and IV get different seeds.
            const Bytes key = tevo::test::randomBytes(c.keyLen, c.algId + 1);
            const Bytes iv = tevo::test::randomBytes(c.ivLen, c.algId + 2);
            const Bytes plain = tevo::test::randomBytes(n, static_cast<uint32_t>(n));
            // "DES" occurs in "DES-EDE3-CBC" but not in "AES-128-CBC", so it picks out the 8-byte
            // block. ECB rows also land on a 0xAA IV, which that mode does not use.
            const Bytes &peerIv = c.ivTaken ? iv : (std::string(c.openssl).find("DES") != std::string::npos ? kAaIv8
                                                                                                            : kAaIv16);
            const Bytes peerKey(key.begin(), key.begin() + c.opensslKeyLen);
            const Bytes want = opensslCipher(c.openssl, true, peerKey, peerIv, plain);
            Bytes got;
            ASSERT_EQ(encrypt(c.algId, iv, key, plain, &got), SAR_Ok);
            EXPECT_EQ(got, want);
            Bytes back;
            // Decrypts OpenSSL's ciphertext rather than the export's own, so an error made alike
            // in both directions cannot cancel out.
            ASSERT_EQ(decrypt(c.algId, iv, key, want, &back), SAR_Ok);
            EXPECT_EQ(back, plain);
        }
    }
}

// 100 bytes need room for 132 and give 112; one byte less is refused and
// the buffer is left alone.
TEST(ClearKey, OutputRoomIsInputPlus32) {
    const Bytes key = tevo::test::randomBytes(16, 1), plain = tevo::test::randomBytes(100, 2);
    // With a null output buffer the call is a length query, so a capacity of 0 is accepted and
    // replaced by the room needed.
    SGD_UINT32 len = 0;
    ASSERT_EQ(SAF_Ext_SymmEncryptData(0x402, nullptr, 0, const_cast<uint8_t *>(key.data()), 16,
                                      const_cast<uint8_t *>(plain.data()), 100, nullptr, &len),
              SAR_Ok);
    EXPECT_EQ(len, 132u);
    // Larger than any length declared below, so a write past the declared room would still land in
    // the vector and show up against the 0x5C fill.
    Bytes out(200, 0x5C);
    len = 131;
    EXPECT_EQ(SAF_Ext_SymmEncryptData(0x402, nullptr, 0, const_cast<uint8_t *>(key.data()), 16,
                                      const_cast<uint8_t *>(plain.data()), 100, out.data(), &len),
              SAR_IndataLenErr);
    EXPECT_EQ(out, Bytes(200, 0x5C));
    len = 132;
    ASSERT_EQ(SAF_Ext_SymmEncryptData(0x402, nullptr, 0, const_cast<uint8_t *>(key.data()), 16,
                                      const_cast<uint8_t *>(plain.data()), 100, out.data(), &len),
              SAR_Ok);
    // 100 bytes are padded to seven 16-byte blocks; the count replaces the capacity of 132.
    EXPECT_EQ(len, 112u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 112), opensslCipher("SM4-CBC", true, key, kAaIv16, plain));
    EXPECT_EQ(out[112], 0x5C);
}

struct Refusal {
    const char *what;
    bool encrypt;
    uint32_t algId;
    uint32_t keyLen;
    SGD_UINT32 want;
};

TEST(ClearKey, Refusals) {
    // SM1 has a row for each direction because the codes differ: 0x101 fails as a cipher error
    // when encrypting and as bad input when decrypting.
    const Refusal kRefusals[] = {
        {"20-byte key", true, 0x401, 20, SAR_IndataLenErr},
        {"8-byte key", false, 0x401, 8, SAR_IndataLenErr},
        {"SM1 encryption has no software cipher", true, 0x101, 16, SAR_SymmEncryptErr},
        {"SM1 decryption needs a device", false, 0x101, 16, SAR_IndataErr},
        {"SM1 CBC decryption needs a device", false, 0x102, 16, SAR_IndataErr},
        {"identifier outside the list", true, 0x404, 16, SAR_IndataErr},
        {"identifier outside the list (decrypt)", false, 0x999, 16, SAR_IndataErr},
        // Triple DES reads 24 key bytes: a 16-byte key is refused, not over-read.
        {"triple DES with a 16-byte key", true, 0x2001, 16, SAR_SymmEncryptErr},
    };
    // 24 bytes cover the longest keyLen in the table; each row declares only part of them.
    const Bytes key = tevo::test::randomBytes(24, 3), data = tevo::test::randomBytes(32, 4);
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.what);
        // 96 bytes exceed the 64 that 32 bytes of input require, so lack of room cannot be what
        // causes a refusal.
        Bytes out(64 + 32, 0x5C);
        SGD_UINT32 len = out.size();
        auto fn = r.encrypt ? SAF_Ext_SymmEncryptData : SAF_Ext_SymmDecryptData;
        EXPECT_EQ(fn(r.algId, nullptr, 0, const_cast<uint8_t *>(key.data()), r.keyLen,
                     const_cast<uint8_t *>(data.data()), data.size(), out.data(), &len),
                  r.want);
        EXPECT_EQ(out, Bytes(64 + 32, 0x5C));
    }
}

// Each call spoils one argument of an otherwise complete set, and both directions must answer with
// the same code.
TEST(ClearKey, MissingArguments) {
    Bytes key(16, 1), data(16, 2), out(64);
    SGD_UINT32 len = out.size();
    for (auto fn : {SAF_Ext_SymmEncryptData, SAF_Ext_SymmDecryptData}) {
        EXPECT_EQ(fn(0x401, nullptr, 0, nullptr, 16, data.data(), 16, out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(fn(0x401, nullptr, 0, key.data(), 0, data.data(), 16, out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(fn(0x401, nullptr, 0, key.data(), 16, nullptr, 16, out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(fn(0x401, nullptr, 0, key.data(), 16, data.data(), 0, out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(fn(0x401, nullptr, 0, key.data(), 16, data.data(), 16, out.data(), nullptr), SAR_IndataErr);
    }
}

// A ciphertext that does not unpad (cut short) is a failure,
// and none of its plaintext reaches the caller.
TEST(ClearKey, DecryptionThatDoesNotUnpad) {
    const Bytes key = tevo::test::randomBytes(16, 5), plain = tevo::test::randomBytes(40, 6);
    const Bytes cipher = opensslCipher("SM4-ECB", true, key, {}, plain);
    // 40 bytes pad to 48; cutting 8 leaves two whole blocks and a half. The whole blocks could
    // still be decrypted, which is why the output buffer is checked as well as the status.
    Bytes cut(cipher.begin(), cipher.end() - 8);
    Bytes out(cipher.size() + 32, 0x5C);
    SGD_UINT32 len = out.size();
    EXPECT_EQ(SAF_Ext_SymmDecryptData(0x401, nullptr, 0, const_cast<uint8_t *>(key.data()), 16, cut.data(),
                                      cut.size(), out.data(), &len),
              SAR_SymmEncryptErr);
    EXPECT_EQ(out, Bytes(cipher.size() + 32, 0x5C));
}

}  // namespace
