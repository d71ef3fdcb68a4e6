// SAF_Hash and the hash-object family against OpenSSL and the published
// SM3 vector; SM3 with Z checked through OpenSSL's SM2 signatures.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "saf.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drops const because the SAF calls take non-const byte pointers, which lets string literals and
// const vectors be passed directly. Use it for inputs only: writing through it to a literal is
// undefined behaviour.
uint8_t *u(const void *p) { return static_cast<uint8_t *>(const_cast<void *>(p)); }
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The buffer starts at OpenSSL's maximum digest size and is cut to the length reported, 20 bytes
// for SHA-1 and 32 for SM3 or SHA-256, so comparing two results compares their lengths as well.
Bytes opensslDigest(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), 1);
    out.resize(n);
    return out;
}

// An empty key or ID goes in as a null pointer with length 0. The result is trimmed to the length
// SAF_Hash reports, so a 20-byte SHA-1 digest compares equal to OpenSSL's. A failing call is
// recorded as a test failure, but the function still returns its buffer.
Bytes safHash(uint32_t alg, const Bytes &data, const Bytes &key = {}, const Bytes &id = {}) {
    Bytes out(32);
    SGD_UINT32 len = 32;
    EXPECT_EQ(SAF_Hash(alg, u(data.data()), data.size(), key.empty() ? nullptr : u(key.data()), key.size(),
                       id.empty() ? nullptr : u(id.data()), id.size(), out.data(), &len),
              SAR_Ok);
    out.resize(len);
    return out;
}

// A hash object fed `pieces` bytes at a time.
Bytes objectHash(uint32_t alg, const Bytes &data, size_t pieces, const Bytes &key = {}, const Bytes &id = {}) {
    SGD_HANDLE h = nullptr;
    EXPECT_EQ(SAF_CreateHashObj(&h, alg, key.empty() ? nullptr : u(key.data()), key.size(),
                                id.empty() ? nullptr : u(id.data()), id.size()),
              SAR_Ok);
    // The last piece may be shorter: 1000 bytes in pieces of 7 make 142 full updates and one of 6.
    // `pieces` must not be 0, or the loop would not advance; empty data makes no update at all.
    for (size_t off = 0; off < data.size(); off += pieces)
        EXPECT_EQ(SAF_HashUpdate(h, u(data.data() + off), std::min(pieces, data.size() - off)), SAR_Ok);
    Bytes out(32);
    SGD_UINT32 len = 32;
    EXPECT_EQ(SAF_HashFinal(h, out.data(), &len), SAR_Ok);
    // SAF_HashFinal leaves the object in place, so it still has to be destroyed, and that must
    // succeed.
    EXPECT_EQ(SAF_DestroyHashObj(h), SAR_Ok);
    out.resize(len);
    return out;
}

// An SM2 key pair made by OpenSSL, with its public key as 04 ‖ x ‖ y.
struct Sm2Key {
    PkeyPtr pkey;
    Bytes point;  // 65 bytes
};

Sm2Key makeSm2Key() {
    Sm2Key k;
    k.pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(k.pkey);
    k.point.resize(65);
    size_t n = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(k.pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, k.point.data(), k.point.size(), &n), 1);
    EXPECT_EQ(n, 65u);
    return k;
}

// OpenSSL signs `digest` as the SM2 message digest e and then verifies the
// signature over `data` with `id`, computing e = SM3(Z ‖ data) itself: the
// check passes only when `digest` is that value.
bool opensslAgreesOnE(const Sm2Key &k, const Bytes &digest, const Bytes &data, const Bytes &id) {
    // EVP_PKEY_sign takes the digest as it stands and adds no Z, which is what lets a caller's
    // value stand in for e. The first call, with a null output, asks only for the largest
    // signature size.
    PkeyCtxPtr sctx(EVP_PKEY_CTX_new(k.pkey.get(), nullptr));
    size_t sigLen = 0;
    if (EVP_PKEY_sign_init(sctx.get()) != 1 ||
        EVP_PKEY_sign(sctx.get(), nullptr, &sigLen, digest.data(), digest.size()) != 1)
        return false;
    Bytes sig(sigLen);
    if (EVP_PKEY_sign(sctx.get(), sig.data(), &sigLen, digest.data(), digest.size()) != 1) return false;
    // The DER signature can be shorter than the size first reported, since its two integers vary
    // in length. Left-over bytes would spoil the verification.
    sig.resize(sigLen);

    MdCtxPtr md(EVP_MD_CTX_new());
    PkeyCtxPtr vctx(EVP_PKEY_CTX_new(k.pkey.get(), nullptr));
    // The ID goes into the key context, and that context into the digest context, before
    // verification is initialised, because the ID is part of Z, which is hashed ahead of the data.
    // EVP_MD_CTX_set_pkey_ctx does not take ownership, so `vctx` still frees the key context.
    if (EVP_PKEY_CTX_set1_id(vctx.get(), id.data(), id.size()) != 1) return false;
    EVP_MD_CTX_set_pkey_ctx(md.get(), vctx.get());
    if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, k.pkey.get()) != 1) return false;
    return EVP_DigestVerify(md.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

TEST(SafHash, Sm3OfAbcIsTheStandardVector) {
    const Bytes expected = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4, 0x6b, 0xdc, 0x10, 0xe4, 0xe2,
                            0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2, 0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
    EXPECT_EQ(safHash(1, text("abc")), expected);
    // SHA-1 stands in for SM3 here, because an SM3 object would hash Z before the data. One byte
    // per update makes three updates.
    EXPECT_EQ(objectHash(2, text("abc"), 1), opensslDigest(EVP_sha1(), text("abc")));
}

TEST(SafHash, EveryDigestMatchesOpenssl) {
    struct Case {
        uint32_t alg;
        const EVP_MD *md;
    };
    const Case cases[] = {{1, EVP_sm3()}, {2, EVP_sha1()}, {4, EVP_sha256()}};
    for (const Case &c : cases) {
        // The lengths sit around the 64-byte block: 55 is the longest message whose padding still
        // fits in one block (55 + 1 + 8 = 64), while 64 fills a block and pushes the padding into
        // a second.
        for (size_t n : {size_t{1}, size_t{55}, size_t{64}, size_t{1000}, size_t{100003}}) {
            SCOPED_TRACE(std::to_string(c.alg) + " / " + std::to_string(n));
            const Bytes data = tevo::test::randomBytes(n, static_cast<uint32_t>(n));
            const Bytes want = opensslDigest(c.md, data);
            EXPECT_EQ(safHash(c.alg, data), want);
            // SM3 objects always hash Z first (see below).
            if (c.alg != 1) {
                // 7 does not divide 64, so updates straddle block boundaries and the object has to
                // carry partial blocks over.
                EXPECT_EQ(objectHash(c.alg, data, 7), want);
            }
        }
    }
}

TEST(SafHash, Sm3WithZAgreesWithOpensslSm2) {
    const Sm2Key k = makeSm2Key();
    // Skips the leading 04, leaving the 64 bytes x ‖ y.
    const Bytes xy(k.point.begin() + 1, k.point.end());
    const Bytes data = tevo::test::randomBytes(3000, 7);
    // The two IDs are the longest length accepted, 16 bytes (ArgumentRules shows 17 refused), and
    // a single byte.
    for (const std::string &id : {std::string("1234567812345678"), std::string("a")}) {
        SCOPED_TRACE(id);
        const Bytes idBytes = text(id);
        const Bytes e = safHash(1, data, xy, idBytes);
        EXPECT_TRUE(opensslAgreesOnE(k, e, data, idBytes));
        EXPECT_EQ(safHash(1, data, k.point, idBytes), e);  // 04 ‖ x ‖ y gives the same
        EXPECT_EQ(objectHash(1, data, 1000, k.point, idBytes), e);
        // Pieces of 64 split the 3000 bytes into 46 full ones and a last one of 56; pieces of 1000
        // above divide them evenly.
        EXPECT_EQ(objectHash(1, data, 64, xy, idBytes), e);
        EXPECT_FALSE(opensslAgreesOnE(k, safHash(1, data), data, idBytes));  // the check can fail
    }
    // Fed "a" then "bc".
    const Bytes id = text("1234567812345678");
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_CreateHashObj(&h, 1, u(xy.data()), 64, u(id.data()), 16), SAR_Ok);
    ASSERT_EQ(SAF_HashUpdate(h, u("a"), 1), SAR_Ok);
    ASSERT_EQ(SAF_HashUpdate(h, u("bc"), 2), SAR_Ok);
    Bytes out(32);
    SGD_UINT32 len = 32;
    ASSERT_EQ(SAF_HashFinal(h, out.data(), &len), SAR_Ok);
    EXPECT_EQ(out, safHash(1, text("abc"), xy, id));
    EXPECT_TRUE(opensslAgreesOnE(k, out, text("abc"), id));
}

TEST(SafHash, ArgumentRules) {
    const Sm2Key k = makeSm2Key();
    const Bytes data = text("abc");
    Bytes out(32);
    SGD_UINT32 len = 32;
    const Bytes id16 = text("1234567812345678"), id17 = text("12345678123456789");
    auto hash = [&](uint32_t alg, const Bytes &key, const Bytes &id) {
        // Reset before each call because SAF_Hash writes to the length even when it refuses. The
        // digest stays in `out`, where the plain SM3 check below reads it.
        len = 32;
        return SAF_Hash(alg, u(data.data()), 3, key.empty() ? nullptr : u(key.data()), key.size(),
                        id.empty() ? nullptr : u(id.data()), id.size(), out.data(), &len);
    };
    auto create = [&](uint32_t alg, const Bytes &key, const Bytes &id) {
        SGD_HANDLE h = nullptr;
        return SAF_CreateHashObj(&h, alg, key.empty() ? nullptr : u(key.data()), key.size(),
                                 id.empty() ? nullptr : u(id.data()), id.size());
    };
    // Skipping two bytes drops the 04 and the first byte of x, leaving a key one byte short of x ‖
    // y.
    const Bytes key63(k.point.begin() + 2, k.point.end());
    struct Case {
        const char *what;
        uint32_t alg;
        Bytes key, id;
        SGD_UINT32 hashRv, createRv;
    };
    // The first row is the one where the two calls differ: given a key but no ID, SAF_Hash ignores
    // the key, while SAF_CreateHashObj refuses.
    const Case cases[] = {
        {"key without ID", 1, k.point, {}, SAR_Ok, SAR_IndataErr},
        {"17-byte ID", 1, k.point, id17, SAR_IndataErr, SAR_IndataErr},
        {"16-byte ID", 1, k.point, id16, SAR_Ok, SAR_Ok},
        {"63-byte key", 1, key63, id16, SAR_IndataErr, SAR_IndataErr},
        {"identifier 3", 3, {}, {}, SAR_NotSupportYetErr, SAR_NotSupportYetErr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hash(c.alg, c.key, c.id), c.hashRv);
        EXPECT_EQ(create(c.alg, c.key, c.id), c.createRv);
    }
    // A key without an ID is plain SM3.
    hash(1, k.point, {});
    // safHash uses a buffer of its own, so `out` still holds the digest made from the key without
    // an ID.
    EXPECT_EQ(out, safHash(1, data));

    len = 32;
    EXPECT_EQ(SAF_Hash(1, u(data.data()), 0, nullptr, 0, nullptr, 0, out.data(), &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Hash(1, u(data.data()), 3, nullptr, 0, nullptr, 0, nullptr, &len), SAR_IndataErr);
    // A digest buffer declared too small is not written.
    len = 19;
    EXPECT_EQ(SAF_Hash(2, u(data.data()), 3, nullptr, 0, nullptr, 0, out.data(), &len), SAR_IndataErr);
    // The refusal also reports the length needed, 20 bytes for SHA-1.
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(SAF_CreateHashObj(nullptr, 2, nullptr, 0, nullptr, 0), SAR_IndataErr);
}

// Creating a second object makes the first handle stale for update, final and destroy alike. A
// stale or destroyed handle gives SAR_ObjErr, a null one SAR_IndataErr.
TEST(SafHash, OnlyTheNewestObjectIsCurrent) {
    SGD_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(SAF_CreateHashObj(&first, 4, nullptr, 0, nullptr, 0), SAR_Ok);
    ASSERT_EQ(SAF_HashUpdate(first, u("x"), 1), SAR_Ok);
    ASSERT_EQ(SAF_CreateHashObj(&second, 4, nullptr, 0, nullptr, 0), SAR_Ok);
    Bytes out(32);
    SGD_UINT32 len = 32;
    EXPECT_EQ(SAF_HashUpdate(first, u("x"), 1), SAR_ObjErr);
    EXPECT_EQ(SAF_HashFinal(first, out.data(), &len), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroyHashObj(first), SAR_ObjErr);
    EXPECT_EQ(SAF_HashUpdate(second, u("abc"), 3), SAR_Ok);
    len = 31;  // too small for SHA-256: refused, the object stays usable
    EXPECT_EQ(SAF_HashFinal(second, out.data(), &len), SAR_IndataErr);
    // The refused call has already set `len` to 32, so the retry needs no reset.
    EXPECT_EQ(len, 32u);
    ASSERT_EQ(SAF_HashFinal(second, out.data(), &len), SAR_Ok);
    // Matching the digest of "abc" alone shows that the "x" fed to the first object did not reach
    // the second, and that the refused final did not disturb the state.
    EXPECT_EQ(out, opensslDigest(EVP_sha256(), text("abc")));
    EXPECT_EQ(SAF_DestroyHashObj(second), SAR_Ok);
    EXPECT_EQ(SAF_HashUpdate(second, u("x"), 1), SAR_ObjErr);  // destroyed
    EXPECT_EQ(SAF_DestroyHashObj(second), SAR_ObjErr);
    EXPECT_EQ(SAF_DestroyHashObj(nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_HashUpdate(nullptr, u("x"), 1), SAR_IndataErr);
}

TEST(SafGenRandom, SoftwareLimit) {
    // Sized for the first refused count, so both sides of the limit are tried with a buffer large
    // enough: 983039 bytes pass, 983040 do not.
    Bytes buf(983040);
    EXPECT_EQ(SAF_GenRandom(983039, buf.data()), SAR_Ok);
    EXPECT_EQ(SAF_GenRandom(983040, buf.data()), SAR_GenRandErr);
    EXPECT_EQ(SAF_GenRandom(0, buf.data()), SAR_IndataErr);
    EXPECT_EQ(SAF_GenRandom(16, nullptr), SAR_IndataErr);
    Bytes a(32), b(32);
    ASSERT_EQ(SAF_GenRandom(32, a.data()), SAR_Ok);
    ASSERT_EQ(SAF_GenRandom(32, b.data()), SAR_Ok);
    // Two independent 32-byte draws coincide with a chance of 2^-256, so this does not fail by
    // accident.
    EXPECT_NE(a, b);
}

}  // namespace
