// The CMS envelope writer and parser: what the writer makes parses back
// field for field; the parser's limits (recipient room, field sizes, the
// element shapes) and its refusal of every truncation and lying length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/asn1/der.h"
#include "engine/cms/cms_envelope.h"

namespace {

namespace cms = tevo::engine::cms;
namespace der = tevo::engine::der;
using Bytes = std::vector<uint8_t>;

// Gives a record with one recipient for the writer. Each field has its own byte pattern, so
// swapped fields or wrong offsets show up: the IV runs up from A0 to AF, the key identifier from 0
// to 19, and the encrypted key down from FF to 8F. The 300 content bytes need a two-octet DER
// length, 82 01 2C, which the lying-length test relies on.
cms::EnvelopeRecord sampleRecord(uint32_t safAlg) {
    cms::EnvelopeRecord rec(1);
    rec.symmAlg = safAlg;
    rec.ivLen = 16;
    for (uint32_t i = 0; i < rec.ivLen; ++i) rec.iv[i] = static_cast<uint8_t>(0xA0 + i);
    rec.content.assign(300, 0x5C);
    auto &r = rec.recipients[0];
    r.keyIdLen = 20;
    for (uint32_t i = 0; i < r.keyIdLen; ++i) r.keyId[i] = static_cast<uint8_t>(i);
    r.encryptedKeyLen = 113;
    for (uint32_t i = 0; i < r.encryptedKeyLen; ++i) r.encryptedKey[i] = static_cast<uint8_t>(0xFF - i);
    // The constructor argument only gives the room; the number of recipients in use is set apart
    // from it.
    rec.recipientCount = 1;
    return rec;
}

// Follows the writer's two-call protocol: a null buffer asks for the length, and the second call
// fills a buffer of that size. The checks are EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value.
Bytes create(const cms::EnvelopeRecord &rec) {
    uint32_t len = 0;
    EXPECT_EQ(TEVO_Openssl_CMS_Envelop_Create(rec, nullptr, &len), 0);
    Bytes out(len);
    EXPECT_EQ(TEVO_Openssl_CMS_Envelop_Create(rec, out.data(), &len), 0);
    // The second call sets the length again, so the result is cut to what was really written.
    out.resize(len);
    return out;
}

// The defaults form a recipient that parses. A test changes one member, so a refusal can be put
// down to that member alone.
struct RecipientShape {
    int version = 2;
    Bytes keyId = Bytes(20, 0x11);
    std::string oid = "1.2.840.113549.1.1.1";
    bool withNull = true;
    Bytes key = Bytes(128, 0x22);
};

// An envelope written by hand, for the shapes the writer never makes.
Bytes handMade(const std::vector<RecipientShape> &recipients, const std::string &outer = "1.2.840.113549.1.7.3",
               const std::string &symmOid = "2.16.840.1.101.3.4.1.2", size_t ivLen = 16) {
    // The nesting is SEQUENCE { outer OID, [0] { SEQUENCE { version, SET of recipients, SEQUENCE {
    // data OID, SEQUENCE { cipher OID, IV }, [0] content } } } }. Each lambda fills the body of
    // one element, so no length is written by hand here.
    der::Writer w;
    w.nest(0x30, [&](der::Writer &top) {
        top.addOid(outer);
        top.nest(0xA0, [&](der::Writer &x) {
            x.nest(0x30, [&](der::Writer &body) {
                body.addUnsignedInteger(2);
                body.nest(0x31, [&](der::Writer &set) {
                    for (const RecipientShape &r : recipients) {
                        set.nest(0x30, [&](der::Writer &ri) {
                            ri.addUnsignedInteger(static_cast<uint64_t>(r.version));
                            // Tag 0x80 is a primitive context [0]: the key identifier's bytes
                            // follow directly, with no OCTET STRING tag inside. The content below
                            // is tagged the same way.
                            ri.add(0x80, r.keyId.data(), r.keyId.size());
                            ri.nest(0x30, [&](der::Writer &alg) {
                                alg.addOid(r.oid);
                                if (r.withNull) alg.addNull();
                            });
                            ri.addOctetString(r.key.data(), r.key.size());
                        });
                    }
                });
                body.nest(0x30, [&](der::Writer &data) {
                    data.addOid("1.2.840.113549.1.7.1");
                    data.nest(0x30, [&](der::Writer &iv) {
                        iv.addOid(symmOid);
                        // The IV length is the caller's choice, so it can be made longer than the
                        // parser takes.
                        const Bytes v(ivLen, 0x33);
                        iv.addOctetString(v.data(), v.size());
                    });
                    const Bytes c(32, 0x44);
                    data.add(0x80, c.data(), c.size());
                });
            });
        });
    });
    return w.bytes();
}

int parse(const Bytes &env, cms::EnvelopeRecord *rec) {
    return TEVO_Openssl_CMS_Envelop_ParseV2(env.data(), env.size(), rec);
}

// The algorithm is compared with the table and not with the input, because the writer takes one
// set of codes and the parser reports another. 0x401 and 0x402 both come back as 108, so the two
// cannot be told apart after a round trip.
TEST(CmsEnvelopeTest, WrittenEnvelopesParseBackFieldForField) {
    struct Case {
        uint32_t safAlg, engineType;
    } cases[] = {{0x401, 108}, {0x402, 108}, {0x102, 103}, {0x2002, 101}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.safAlg);
        const cms::EnvelopeRecord in = sampleRecord(c.safAlg);
        const Bytes env = create(in);
        cms::EnvelopeRecord out(cms::kParseRecipientRoom);
        ASSERT_EQ(parse(env, &out), 0);
        // The kind follows the envelope's outer OID: written envelopes are reported as this kind,
        // while the handmade ones with 1.2.840.113549.1.7.3 are reported as PKCS#7.
        EXPECT_EQ(out.kind, cms::kEnvelopeKindGm);
        EXPECT_EQ(out.version, 2u);
        EXPECT_EQ(out.symmAlg, c.engineType);
        EXPECT_EQ(Bytes(out.iv.begin(), out.iv.begin() + out.ivLen), Bytes(in.iv.begin(), in.iv.begin() + 16));
        EXPECT_EQ(out.content, in.content);
        // The test must stop here on a wrong count, since recipient 0 is read next.
        ASSERT_EQ(out.recipientCount, 1u);
        const auto &r = out.recipients[0];
        EXPECT_EQ(r.version, 2u);
        EXPECT_EQ(r.keyEncAlg, 0x00020100u);
        // Only the first keyIdLen bytes carry data, so the comparison stops there and leaves out
        // the rest of the array. The IV and the encrypted key are treated alike.
        EXPECT_EQ(Bytes(r.keyId.begin(), r.keyId.begin() + r.keyIdLen),
                  Bytes(in.recipients[0].keyId.begin(), in.recipients[0].keyId.begin() + 20));
        EXPECT_EQ(Bytes(r.encryptedKey.begin(), r.encryptedKey.begin() + r.encryptedKeyLen),
                  Bytes(in.recipients[0].encryptedKey.begin(), in.recipients[0].encryptedKey.begin() + 113));
    }
}

TEST(CmsEnvelopeTest, WriterProtocolAndRefusals) {
    const cms::EnvelopeRecord rec = sampleRecord(0x402);
    uint32_t len = 0;
    ASSERT_EQ(TEVO_Openssl_CMS_Envelop_Create(rec, nullptr, &len), 0);
    Bytes small(len - 1);
    // The length goes in as the buffer's capacity and comes out as the size needed. With one byte
    // too few the call gives -500 and puts the full length back, so a caller can allocate and try
    // again.
    uint32_t given = len - 1;
    EXPECT_EQ(TEVO_Openssl_CMS_Envelop_Create(rec, small.data(), &given), -500);
    EXPECT_EQ(given, len);
    // An algorithm the writer does not know is refused even when only the length is asked for.
    EXPECT_EQ(TEVO_Openssl_CMS_Envelop_Create(sampleRecord(0x4002), nullptr, &len), -501);
}

TEST(CmsEnvelopeTest, RecipientRoomAndRecipientShapes) {
    cms::EnvelopeRecord three(cms::kParseRecipientRoom);
    // Each {} is a default RecipientShape. Three recipients fit in the parser's room; a fourth
    // makes the whole envelope fail and is not silently dropped.
    ASSERT_EQ(parse(handMade({{}, {}, {}}), &three), 0);
    EXPECT_EQ(three.recipientCount, 3u);
    EXPECT_EQ(three.kind, cms::kEnvelopeKindPkcs7);
    EXPECT_EQ(three.symmAlg, 107u);  // AES-128 CBC parses
    EXPECT_EQ(three.recipients[2].keyEncAlg, 0x00010000u);
    cms::EnvelopeRecord four(cms::kParseRecipientRoom);
    EXPECT_EQ(parse(handMade({{}, {}, {}, {}}), &four), -59);

    RecipientShape noNull;
    noNull.withNull = false;
    // One record serves two parses in a row, so a parse has to cope with a record that was filled
    // before.
    cms::EnvelopeRecord ok(3);
    EXPECT_EQ(parse(handMade({noNull}), &ok), 0);
    RecipientShape longVersion;
    longVersion.version = 0x1234;  // kept only when one byte long
    ASSERT_EQ(parse(handMade({longVersion}), &ok), 0);

    // Each row starts from a default recipient that would parse and then spoils one property of
    // it.
    struct Bad {
        const char *what;
        RecipientShape r;
    };
    std::vector<Bad> bad;
    bad.push_back({"key identifier of 33 bytes", {}});
    bad.back().r.keyId.assign(33, 1);
    bad.push_back({"encrypted key of 1025 bytes", {}});
    bad.back().r.key.assign(1025, 1);
    bad.push_back({"unknown key algorithm", {}});
    bad.back().r.oid = "1.2.840.10045.2.1";
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        cms::EnvelopeRecord rec(3);
        EXPECT_EQ(parse(handMade({b.r}), &rec), -59);
    }
    cms::EnvelopeRecord rec(3);
    // One change per call: a different outer OID, then a cipher OID the parser does not take, then
    // an IV of 33 bytes. The last call differs from the third only in its 32-byte IV and succeeds,
    // which puts the IV limit at 32. It also shows that a record can be used again after failed
    // parses.
    EXPECT_EQ(parse(handMade({{}}, "1.2.840.113549.1.7.2"), &rec), -59);
    EXPECT_EQ(parse(handMade({{}}, "1.2.840.113549.1.7.3", "1.2.840.113549.3.2"), &rec), -59);
    EXPECT_EQ(parse(handMade({{}}, "1.2.840.113549.1.7.3", "1.2.156.10197.1.104", 33), &rec), -59);
    EXPECT_EQ(parse(handMade({{}}, "1.2.840.113549.1.7.3", "1.2.156.10197.1.104", 32), &rec), 0);
}

TEST(CmsEnvelopeTest, IssuerAndSerialRecipientsDoNotParse) {
    // RecipientInfo { 0, issuerAndSerialNumber, alg, key } in a CMS body.
    der::Writer w;
    w.nest(0x30, [&](der::Writer &top) {
        top.addOid("1.2.840.113549.1.7.3");
        top.nest(0xA0, [&](der::Writer &x) {
            x.nest(0x30, [&](der::Writer &body) {
                body.addUnsignedInteger(0);
                body.nest(0x31, [&](der::Writer &set) {
                    set.nest(0x30, [&](der::Writer &ri) {
                        ri.addUnsignedInteger(0);
                        // This SEQUENCE stands where a key identifier recipient has its [0]
                        // element. The parser takes only the latter form.
                        ri.nest(0x30, [&](der::Writer &ias) {
                            ias.nest(0x30, [](der::Writer &) {});
                            ias.addUnsignedInteger(7);
                        });
                        ri.nest(0x30, [&](der::Writer &alg) {
                            alg.addOid("1.2.840.113549.1.1.1");
                            alg.addNull();
                        });
                        ri.addOctetString(nullptr, 0);
                    });
                });
                body.nest(0x30, [&](der::Writer &data) { data.addOid("1.2.840.113549.1.7.1"); });
            });
        });
    });
    cms::EnvelopeRecord rec(3);
    EXPECT_EQ(parse(w.bytes(), &rec), -59);
}

TEST(CmsEnvelopeTest, EveryTruncationAndLyingLengthIsRefused) {
    const Bytes env = create(sampleRecord(0x402));
    // The buffer stays whole and only the stated length shrinks, from nothing at all to one byte
    // short. The parser must go by that length, even though the missing bytes are really there in
    // memory.
    for (size_t n = 0; n < env.size(); ++n) {
        cms::EnvelopeRecord rec(3);
        ASSERT_EQ(TEVO_Openssl_CMS_Envelop_ParseV2(env.data(), n, &rec), -59) << n;
    }
    // The outer and body lengths grown by one: the parent no longer ends where its last child does.
    Bytes grown = env;
    ASSERT_EQ(grown[1], 0x82);  // long form, two octets
    // Octets 2 and 3 hold the outer length, high octet first. Raising the low one makes the outer
    // SEQUENCE claim one byte more than the buffer holds.
    grown[3] = static_cast<uint8_t>(grown[3] + 1);
    cms::EnvelopeRecord rec(3);
    EXPECT_EQ(parse(grown, &rec), -59);
    Bytes shrunk = env;  // the last element runs past its parent
    shrunk[3] = static_cast<uint8_t>(shrunk[3] - 1);
    EXPECT_EQ(parse(shrunk, &rec), -59);
    // The content's [0] claims one byte more than its parent holds.
    Bytes content = env;
    // The content is the envelope's last element, so its header is found by counting back from the
    // end. Its low length octet goes from 2C to 2D, claiming 301 bytes where 300 are left.
    const size_t at = content.size() - 300 - 4;  // 80 82 01 2C, then the 300 content bytes
    ASSERT_EQ(content[at], 0x80);
    content[at + 3] = static_cast<uint8_t>(content[at + 3] + 1);
    EXPECT_EQ(parse(content, &rec), -59);
    // Bytes after the envelope are ignored.
    Bytes trailing = env;
    // The outer length says where the envelope ends, so the extra byte is never part of an
    // element.
    trailing.push_back(0);
    EXPECT_EQ(parse(trailing, &rec), 0);
}

TEST(CmsEnvelopeTest, ReaderPieces) {
    // Each octet gives seven bits, and a set top bit means that more follow: 2A is 1.2, 81 1C is
    // 128 + 28 = 156, CF 55 is 79 * 128 + 85 = 10197, and 82 2D is 301.
    const Bytes oid = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};  // 1.2.156.10197.1.301
    der::Cursor c(oid.data(), oid.size());
    char text[cms::kMaxOidTextLen + 1];
    ASSERT_EQ(cms::TEVO_Asn1_Der_GetOidAndSkip(&c, text), 0);
    EXPECT_STREQ(text, "1.2.156.10197.1.301");
    EXPECT_TRUE(c.atEnd());
    // The last octet, 81, has its continuation bit set, so the final arc never ends.
    const Bytes unfinished = {0x06, 0x02, 0x2A, 0x81};
    der::Cursor u(unfinished.data(), unfinished.size());
    EXPECT_EQ(cms::TEVO_Asn1_Der_GetOidAndSkip(&u, text), -1);
    // Well-formed DER: 127 content octets, the first for "1.2" and 126 for ".5" each. The text
    // would take 3 + 126 * 2 = 255 characters, so it is refused for its length alone.
    Bytes longOid = {0x06, 0x7F, 0x2A};
    while (longOid.size() < 0x81) longOid.push_back(0x05);  // 126 arcs of ".5": too long as text
    der::Cursor l(longOid.data(), longOid.size());
    EXPECT_EQ(cms::TEVO_Asn1_Der_GetOidAndSkip(&l, text), -1);

    // Two elements: the INTEGER 128, whose leading 00 only keeps it positive, and an empty OCTET
    // STRING. The reader drops the 00 and gives the single byte 80.
    const Bytes integer = {0x02, 0x02, 0x00, 0x80, 0x04, 0x00};
    der::Cursor i(integer.data(), integer.size());
    const uint8_t *v = nullptr;
    size_t n = 0;
    ASSERT_EQ(cms::TEVO_Asn1_ReadInteger(&i, &v, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(v[0], 0x80);
    size_t content = 0, total = 0;
    // Looking at the length does not move the cursor. The total counts the tag and length octets,
    // hence 2 for an empty element.
    ASSERT_EQ(cms::TEVO_Asn1_GetLength(i, &content, &total), 0);
    EXPECT_EQ(content, 0u);
    EXPECT_EQ(total, 2u);
    // The next element is an OCTET STRING, so reading an INTEGER or entering a SEQUENCE fails.
    // Both failures leave the cursor where it was, as the skip below still finds the element.
    EXPECT_EQ(cms::TEVO_Asn1_ReadInteger(&i, &v, &n), -1);
    der::Cursor inner;
    EXPECT_EQ(cms::TEVO_Asn1_SkipTL(&i, 0x30, &inner), -1);
    // Tag 0 accepts whatever tag comes next, and a null pointer means the contents are not wanted.
    EXPECT_EQ(cms::TEVO_Asn1_SkipTLV(&i, 0, nullptr), 0);
    EXPECT_TRUE(i.atEnd());
}

}  // namespace
