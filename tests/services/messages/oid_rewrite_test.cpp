// The content-type rewriter through SAF_Ext_ReplaceSM2Pkcs7SignedOID: the
// shapes it takes and rewrites, and every other shape refused without a
// byte written.  Messages are built element by element so that each case
// changes one thing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/asn1/der.h"
#include "saf.h"

namespace {

namespace der = tevo::engine::der;
using Bytes = std::vector<uint8_t>;

// The rewriter swaps these in pairs. A PKCS#7 OID has 9 content bytes and its GM counterpart 10,
// so going to GM adds one byte per OID and may push an enclosing length into a longer form.
constexpr char kPkcs7Signed[] = "1.2.840.113549.1.7.2";
constexpr char kPkcs7Data[] = "1.2.840.113549.1.7.1";
constexpr char kGmSigned[] = "1.2.156.10197.6.1.4.2.2";
constexpr char kGmData[] = "1.2.156.10197.6.1.4.2.1";

// What a synthetic signed data holds; each field one element.
struct Shape {
    // The defaults describe an attached message with certificates that the rewriter accepts, so a
    // test overrides just the members it is about.
    std::string outerOid = kPkcs7Signed;
    std::string innerOid = kPkcs7Data;
    bool withContent = true;
    bool withCerts = true;
    bool withCrls = false;
    bool withSignerInfos = true;
    bool withContentInfo = true;
    bool extraAfterSignerInfos = false;
    size_t signerInfoFill = 40;  // bytes inside the signer's OCTET STRING
};

// Nested writers mirror the ASN.1 nesting. Certificates and signer infos are filler rather than
// real structures, and the rewriter is still expected to accept them, so it must carry them over
// without parsing their insides.
Bytes build(const Shape &s) {
    der::Writer w;
    w.nest(der::kTagSequence, [&](der::Writer &ci) {
        ci.addOid(s.outerOid);
        ci.nest(der::contextTag(0, true), [&](der::Writer &e) {
            e.nest(der::kTagSequence, [&](der::Writer &sd) {
                sd.addUnsignedInteger(1);
                sd.nest(der::kTagSet, [&](der::Writer &set) {
                    set.nest(der::kTagSequence, [&](der::Writer &alg) {
                        alg.addOid("2.16.840.1.101.3.4.2.1");
                        alg.addNull();
                    });
                });
                if (s.withContentInfo)
                    sd.nest(der::kTagSequence, [&](der::Writer &inner) {
                        inner.addOid(s.innerOid);
                        // Leaving out the [0] element keeps the content type alone, which is the
                        // detached form.
                        if (s.withContent) {
                            const Bytes content(5, 'x');
                            inner.nest(der::contextTag(0, true),
                                       [&](der::Writer &c) { c.addOctetString(content.data(), content.size()); });
                        }
                    });
                if (s.withCerts)
                    sd.nest(der::contextTag(0, true), [&](der::Writer &certs) {
                        const Bytes fake(12, 0x5A);
                        certs.add(der::kTagSequence, fake.data(), fake.size());
                    });
                if (s.withCrls) sd.add(der::contextTag(1, true), nullptr, 0);
                if (s.withSignerInfos)
                    sd.nest(der::kTagSet, [&](der::Writer &sis) {
                        sis.nest(der::kTagSequence, [&](der::Writer &si) {
                            const Bytes fill(s.signerInfoFill, 0x33);
                            si.addOctetString(fill.data(), fill.size());
                        });
                    });
                if (s.extraAfterSignerInfos) sd.addNull();
            });
        });
    });
    return w.bytes();
}

// Rewrites into a buffer of exactly `cap` bytes followed by guard bytes.
struct Rewritten {
    // After the call len holds the size written on success, or the size needed when the buffer was
    // too short.
    SGD_UINT32 rv;
    Bytes out;
    SGD_UINT32 len;
    bool guardIntact;
};

Rewritten rewrite(SGD_UINT32 direction, Bytes in, size_t cap) {
    constexpr size_t kGuard = 16;
    Bytes buf(cap + kGuard, 0xEE);
    SGD_UINT32 len = static_cast<SGD_UINT32>(cap);
    const SGD_UINT32 rv = SAF_Ext_ReplaceSM2Pkcs7SignedOID(direction, in.data(), in.size(), buf.data(), &len);
    bool intact = true;
    for (size_t i = cap; i < buf.size(); ++i) intact &= buf[i] == 0xEE;
    if (rv != SAR_Ok) {
        for (size_t i = 0; i < cap; ++i) intact &= buf[i] == 0xEE;  // nothing written on refusal
    }
    // On refusal len can exceed the buffer, since it may report the needed size, so out is left
    // empty instead of being cut to it.
    return {rv, Bytes(buf.begin(), buf.begin() + (rv == SAR_Ok ? len : 0)), len, intact};
}

// The OID content of the element at `at` (which must be an OID) as text.
Bytes oidBytes(const std::string &dotted) {
    der::Writer w;
    w.addOid(dotted);
    // The result includes tag and length, so contains() looks for a whole OID element and not just
    // matching content bytes.
    return w.bytes();
}

bool contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(OidRewrite, BothDirectionsRoundTripWithAndWithoutOptionalElements) {
    struct Row {
        const char *what;
        Shape shape;
    } rows[] = {
        {"attached, with certificates", {}},
        {"detached", {.withContent = false}},
        {"no certificates", {.withCerts = false}},
        {"detached, no certificates", {.withContent = false, .withCerts = false}},
        {"large signer infos (long-form lengths)", {.signerInfoFill = 70000}},
    };
    // The 70000-byte row needs three length bytes: 70000 is 0x011170, so the OCTET STRING starts
    // 04 83 01 11 70, and the elements around it need the same form.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes pkcs7 = build(r.shape);
        // Direction 1 goes to the GM dialect and 0 comes back. Six spare bytes are the upper bound
        // on growth: one for each of the two OIDs, and one for each length field around them
        // (outer SEQUENCE, [0], signed data and inner contentInfo).
        const Rewritten gm = rewrite(1, pkcs7, pkcs7.size() + 6);
        ASSERT_EQ(gm.rv, SAR_Ok);
        EXPECT_TRUE(gm.guardIntact);
        EXPECT_LE(gm.out.size(), pkcs7.size() + 6);
        EXPECT_TRUE(contains(gm.out, oidBytes(kGmSigned)));
        EXPECT_TRUE(contains(gm.out, oidBytes(kGmData)));
        EXPECT_FALSE(contains(gm.out, oidBytes(kPkcs7Signed)));
        Shape gmShape = r.shape;
        gmShape.outerOid = kGmSigned;
        gmShape.innerOid = kGmData;
        EXPECT_EQ(gm.out, build(gmShape));  // every other byte kept, lengths recomputed

        // No spare room is needed on the way back, because both OIDs shrink and no length field
        // can grow.
        const Rewritten back = rewrite(0, gm.out, gm.out.size());
        ASSERT_EQ(back.rv, SAR_Ok);
        EXPECT_EQ(back.out, pkcs7);
        // Rewriting into the dialect a message already has changes nothing.
        EXPECT_EQ(rewrite(1, gm.out, gm.out.size() + 6).out, gm.out);
    }
}

TEST(OidRewrite, SignedDataOf127BytesGetsATwoByteLengthField) {
    // version 3 + digestAlgorithms 17 + contentInfo 13 + signerInfos 94 = 127.
    Shape s{.withContent = false, .withCerts = false, .signerInfoFill = 88};
    const Bytes pkcs7 = build(s);
    // 30 81 L, 06 09 <signedData>, A0 81 L, then 30 7F.
    const size_t sdAt = 3 + 11 + 3;
    ASSERT_EQ(pkcs7.at(sdAt), 0x30);
    ASSERT_EQ(pkcs7.at(sdAt + 1), 0x7F);
    // The GM content type makes contentInfo 14 bytes, so the signed data grows from 127 to 128 and
    // its header from 30 7F to 30 81 80. The outer lengths already use the 81 form, so the total
    // goes from 146 to 149 bytes.
    const Rewritten gm = rewrite(1, pkcs7, pkcs7.size() + 6);
    ASSERT_EQ(gm.rv, SAR_Ok);
    const size_t gmSdAt = 3 + 12 + 3;  // the GM OID is one byte longer
    EXPECT_EQ(gm.out.at(0), 0x30);
    EXPECT_EQ(gm.out.at(1), 0x81);
    EXPECT_EQ(gm.out.at(gmSdAt), 0x30);
    EXPECT_EQ(gm.out.at(gmSdAt + 1), 0x81);
    EXPECT_GE(gm.out.at(gmSdAt + 2), 0x80);
    EXPECT_EQ(gm.out.size(), pkcs7.size() + 3);  // two OIDs and one length field longer
}

TEST(OidRewrite, OtherShapesAreRefusedWithNothingWritten) {
    const Bytes good = build({});
    auto withByte = [](Bytes b, size_t at, uint8_t v) {
        b.at(at) = v;
        return b;
    };
    Bytes trailing = good;
    trailing.push_back(0x00);
    // The outer SEQUENCE's length says one byte more than there is.
    Bytes lying = good;
    lying.pop_back();
    // Indefinite length on the outer SEQUENCE, closed by end-of-contents.
    Bytes indefinite = {0x30, 0x80};
    // The good message has 119 content bytes, so its header is the two bytes 30 77. Skipping two
    // bytes therefore leaves exactly the content to wrap again.
    indefinite.insert(indefinite.end(), good.begin() + 2, good.end());
    indefinite.insert(indefinite.end(), {0x00, 0x00});
    struct Row {
        const char *what;
        Bytes in;
    } rows[] = {
        {"crls element", build({.withCrls = true})},
        {"no signerInfos", build({.withSignerInfos = false})},
        {"no contentInfo", build({.withContentInfo = false})},
        {"element after signerInfos", build({.extraAfterSignerInfos = true})},
        {"enveloped data", build({.outerOid = "1.2.840.113549.1.7.3"})},
        {"inner content not data", build({.innerOid = "1.2.840.113549.1.9.16.1.4"})},
        {"trailing byte", trailing},
        {"length past the end", lying},
        {"indefinite length", indefinite},
        {"outer tag not SEQUENCE", withByte(good, 0, 0x31)},
        {"not DER at all", Bytes{0x01, 0x02, 0x03}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The shape has to be refused whichever dialect is asked for, so each row runs in both
        // directions.
        for (SGD_UINT32 direction : {0u, 1u}) {
            const Rewritten out = rewrite(direction, r.in, r.in.size() + 6);
            EXPECT_EQ(out.rv, SAR_IndataErr);
            EXPECT_TRUE(out.guardIntact);
        }
    }
    // Every truncation of a good message.
    for (size_t n = 1; n < good.size(); ++n) {
        const Rewritten out = rewrite(1, Bytes(good.begin(), good.begin() + n), n + 6);
        EXPECT_EQ(out.rv, SAR_IndataErr) << "first " << n << " bytes";
        EXPECT_TRUE(out.guardIntact);
    }
}

TEST(OidRewrite, DirectionAndRoomAreChecked) {
    const Bytes good = build({});
    // An unknown direction has its own code, distinct from the SAR_IndataErr given for a bad
    // message or too little room.
    EXPECT_EQ(rewrite(2, good, good.size() + 6).rv, SAR_NotSupportYetErr);
    // The 119 content bytes become 121, still below 128, so no length field grows and two extra
    // bytes are exactly enough: 121 bytes in, 123 out.
    const Rewritten exact = rewrite(1, good, good.size() + 2);  // two OIDs one byte longer
    ASSERT_EQ(exact.rv, SAR_Ok);
    EXPECT_EQ(exact.len, good.size() + 2);
    const Rewritten shortBuf = rewrite(1, good, good.size() + 1);
    EXPECT_EQ(shortBuf.rv, SAR_IndataErr);
    EXPECT_EQ(shortBuf.len, good.size() + 2);  // the needed length reported
    EXPECT_TRUE(shortBuf.guardIntact);
    SGD_UINT32 len = 100;
    Bytes in = good;
    // A null output is refused here and not answered as a length query, unlike the encoders, which
    // return SAR_Ok and a size for it.
    EXPECT_EQ(SAF_Ext_ReplaceSM2Pkcs7SignedOID(1, in.data(), in.size(), nullptr, &len), SAR_IndataErr);
}

}  // namespace
