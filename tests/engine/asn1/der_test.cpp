// The DER reader and writer: every length form written minimally and read
// back, integers, object identifiers and nested constructions byte for
// byte as OpenSSL encodes them, and reads that would run past their bytes
// (truncated input, lengths that lie) refused without moving the cursor.
#include "engine/asn1/der.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/ossl_ptr.h"

namespace {

using namespace tevo::engine;
using Bytes = std::vector<uint8_t>;

template <typename T, typename I2d>
Bytes opensslDer(T *obj, I2d i2d) {
    const int n = i2d(obj, nullptr);
    if (n <= 0) return {};
    Bytes out(static_cast<size_t>(n));
    unsigned char *p = out.data();
    i2d(obj, &p);
    return out;
}

void freeSequence(ASN1_SEQUENCE_ANY *s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using SequencePtr = tevo::base::OsslPtr<ASN1_SEQUENCE_ANY, freeSequence>;

Bytes cat(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Every strict prefix of an encoding is refused, and the cursor stays put.
void expectEveryPrefixRefused(const Bytes &whole) {
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        der::Cursor c(whole.data(), cut);
        der::Tlv t;
        ASSERT_FALSE(c.next(&t)) << "prefix of " << cut << " bytes";
        ASSERT_EQ(c.remaining(), cut);
    }
}

TEST(CertDerReader, StaysWithinItsBytes) {
    // SEQUENCE { INTEGER 0x00FF, INTEGER 5 } and a long-form length.
    const uint8_t good[] = {0x30, 0x07, 0x02, 0x02, 0x00, 0xFF, 0x02, 0x01, 0x05};
    der::Cursor top(good, sizeof good);
    der::Tlv seq, a, b;
    ASSERT_TRUE(top.expect(der::kTagSequence, &seq));
    EXPECT_TRUE(top.atEnd());
    EXPECT_EQ(seq.wholeLength, sizeof good);
    der::Cursor in(seq);
    ASSERT_TRUE(in.expect(der::kTagInteger, &a));
    ASSERT_TRUE(in.expect(der::kTagInteger, &b));
    EXPECT_TRUE(in.atEnd());
    uint8_t v[4];
    ASSERT_TRUE(der::unsignedIntegerInto(a, v, sizeof v));
    EXPECT_EQ(std::string(v, v + 4), std::string("\0\0\0\xFF", 4));
    EXPECT_FALSE(der::unsignedIntegerInto(a, v, 0));

    const uint8_t longForm[] = {0x04, 0x81, 0x02, 0xAA, 0xBB};
    der::Cursor lf(longForm, sizeof longForm);
    der::Tlv os;
    ASSERT_TRUE(lf.next(&os));
    EXPECT_EQ(os.length, 2u);

    const struct {
        std::basic_string<uint8_t> bytes;
    } bad[] = {
        {{0x30}},                          // no length
        {{0x30, 0x05, 0x02, 0x01}},        // content cut short
        {{0x30, 0x84, 0xFF, 0xFF}},        // length octets cut short
        {{0x30, 0x80, 0x00, 0x00}},        // indefinite length
        {{0x30, 0x85, 1, 1, 1, 1, 1}},     // five length octets
        {{0x1F, 0x81, 0x01, 0x00}},        // multi-octet tag
        {{0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const auto &c : bad) {
        der::Cursor cur(c.bytes.data(), c.bytes.size());
        der::Tlv t;
        EXPECT_FALSE(cur.next(&t));
        EXPECT_EQ(cur.remaining(), c.bytes.size());
    }
    const uint8_t negative[] = {0x02, 0x01, 0x80};
    der::Cursor neg(negative, sizeof negative);
    der::Tlv n;
    ASSERT_TRUE(neg.next(&n));
    EXPECT_FALSE(der::unsignedIntegerInto(n, v, sizeof v));
    der::Cursor wrong(negative, sizeof negative);
    EXPECT_FALSE(wrong.expect(der::kTagSequence, &n));
    EXPECT_EQ(wrong.remaining(), sizeof negative);
}

// Each length form, written as a primitive element and as a constructed one
// (whose length is only known when its content is done), read back, agreed
// by OpenSSL, and refused when cut anywhere.
TEST(DerWriter, LengthFormsRoundTrip) {
    const struct {
        size_t len;
        Bytes lengthOctets;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65535, {0x82, 0xFF, 0xFF}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        Bytes content(c.len);
        for (size_t i = 0; i < c.len; ++i) content[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(der::lengthOctets(c.len), c.lengthOctets.size());
        EXPECT_EQ(der::elementLength(c.len), 1 + c.lengthOctets.size() + c.len);

        der::Writer flat;
        flat.addOctetString(content.data(), content.size());
        const Bytes want = cat(cat({der::kTagOctetString}, c.lengthOctets), content);
        ASSERT_EQ(flat.bytes(), want);

        der::Writer nested;
        nested.nest(der::kTagSequence, [&](der::Writer &w) { w.addRaw(content.data(), content.size()); });
        ASSERT_EQ(nested.bytes(), cat(cat({der::kTagSequence}, c.lengthOctets), content));

        der::Cursor cur(want.data(), want.size());
        der::Tlv t;
        ASSERT_TRUE(cur.next(&t));
        EXPECT_TRUE(cur.atEnd());
        EXPECT_EQ(t.tag, der::kTagOctetString);
        EXPECT_EQ(t.length, c.len);
        EXPECT_EQ(t.value, want.data() + 1 + c.lengthOctets.size());
        EXPECT_EQ(t.whole, want.data());
        EXPECT_EQ(t.wholeLength, want.size());

        const unsigned char *p = want.data();
        tevo::base::OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> os(
            d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(want.size())));
        ASSERT_NE(os, nullptr);
        EXPECT_EQ(p, want.data() + want.size());
        EXPECT_EQ(opensslDer(os.get(), i2d_ASN1_OCTET_STRING), want);

        expectEveryPrefixRefused(want);
    }
}

// Non-negative INTEGERs from magnitudes of any width, as OpenSSL encodes the
// same numbers: minimal, a zero octet before a high bit, zero as 02 01 00.
TEST(DerWriter, IntegersMatchOpenSsl) {
    const Bytes magnitudes[] = {
        {},
        {0x00},
        {0x00, 0x00, 0x00},
        {0x01},
        {0x7F},
        {0x80},
        {0x00, 0x80},
        {0x01, 0x00},
        {0x00, 0x00, 0x7F, 0xFF},
        Bytes(32, 0xFF),
        cat(Bytes(31, 0x00), {0x01}),
        cat({0x80}, Bytes(31, 0x00)),
        Bytes(200, 0x5A),   // a long-form length
    };
    for (const Bytes &m : magnitudes) {
        tevo::base::BnPtr bn(BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr));
        tevo::base::OsslPtr<ASN1_INTEGER, ASN1_INTEGER_free> ai(BN_to_ASN1_INTEGER(bn.get(), nullptr));
        ASSERT_NE(ai, nullptr);
        der::Writer w;
        w.addUnsignedInteger(m.data(), m.size());
        EXPECT_EQ(w.bytes(), opensslDer(ai.get(), i2d_ASN1_INTEGER)) << m.size() << " octets";

        // Read back into a field one octet wider than the magnitude: the
        // same number.
        der::Cursor c(w.bytes().data(), w.size());
        der::Tlv t;
        ASSERT_TRUE(c.expect(der::kTagInteger, &t));
        Bytes back(m.size() + 1);
        ASSERT_TRUE(der::unsignedIntegerInto(t, back.data(), back.size()));
        EXPECT_EQ(back, cat({0x00}, m));
    }
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{255}, uint64_t{256},
                       uint64_t{0x7FFFFFFF}, uint64_t{0x80000000}, UINT64_MAX}) {
        tevo::base::OsslPtr<ASN1_INTEGER, ASN1_INTEGER_free> ai(ASN1_INTEGER_new());
        ASSERT_EQ(ASN1_INTEGER_set_uint64(ai.get(), v), 1);
        der::Writer w;
        w.addUnsignedInteger(v);
        EXPECT_EQ(w.bytes(), opensslDer(ai.get(), i2d_ASN1_INTEGER)) << v;
    }
}

TEST(DerWriter, ObjectIdentifiersMatchOpenSsl) {
    for (const char *dotted : {"1.2.156.10197.1.301", "1.2.156.10197.1.104", "1.2.840.113549.1.1.11", "0.0",
                               "0.39", "1.39.1", "2.5.29.35", "2.999.3", "2.16.840.1.113730.1.1",
                               "1.2.18446744073709551615"}) {
        tevo::base::OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free> obj(OBJ_txt2obj(dotted, 1));
        ASSERT_NE(obj, nullptr) << dotted;
        der::Writer w;
        ASSERT_TRUE(w.addOid(dotted)) << dotted;
        EXPECT_EQ(w.bytes(), opensslDer(obj.get(), i2d_ASN1_OBJECT)) << dotted;
    }
    for (const char *bad : {"", "1", "1.", ".1.2", "1..2", "1.2.", "3.1", "0.40", "1.40", "1.2a.3", "1.-2",
                            "1.2.18446744073709551616", "1.2 .3"}) {
        der::Writer w;
        w.addNull();
        EXPECT_FALSE(w.addOid(bad)) << bad;
        EXPECT_EQ(w.bytes(), (Bytes{0x05, 0x00})) << bad;   // nothing more written
    }
}

// A construction whose inner lengths cross into the long form while the
// outer one is still open: OpenSSL reads it and writes the same bytes, and
// the reader walks it element by element.
TEST(DerWriter, NestedConstructionsRoundTrip) {
    const Bytes big(200, 0xAA), small = {1, 2, 3};
    der::Writer w;
    w.nest(der::kTagSequence, [&](der::Writer &outer) {
        outer.addUnsignedInteger(5);
        outer.nest(der::kTagSequence, [&](der::Writer &inner) {
            inner.addOctetString(big.data(), big.size());
            inner.addNull();
            inner.nest(der::contextTag(0, true), [&](der::Writer &tagged) {
                tagged.addBitString(small.data(), small.size());
            });
        });
        ASSERT_TRUE(outer.addOid("1.2.156.10197.1.401"));
    });
    const Bytes &der = w.bytes();
    // 30 81 E5: the outer length went to the long form while it was open,
    // once the inner SEQUENCE had been written.
    ASSERT_GE(der.size(), 4u);
    EXPECT_EQ(Bytes(der.begin(), der.begin() + 4), (Bytes{0x30, 0x81, static_cast<uint8_t>(der.size() - 3), 0x02}));

    const unsigned char *p = der.data();
    SequencePtr any(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(opensslDer(any.get(), i2d_ASN1_SEQUENCE_ANY), der);

    der::Cursor top(der.data(), der.size());
    der::Cursor outer, inner, tagged;
    der::Tlv t;
    ASSERT_TRUE(top.enter(der::kTagSequence, &outer));
    EXPECT_TRUE(top.atEnd());
    ASSERT_TRUE(outer.expect(der::kTagInteger, &t));
    EXPECT_EQ(Bytes(t.value, t.value + t.length), Bytes{5});
    ASSERT_TRUE(outer.enter(der::kTagSequence, &inner));
    ASSERT_TRUE(inner.expect(der::kTagOctetString, &t));
    EXPECT_EQ(Bytes(t.value, t.value + t.length), big);
    ASSERT_TRUE(inner.expect(der::kTagNull, &t));
    EXPECT_EQ(t.length, 0u);
    ASSERT_TRUE(inner.enter(der::contextTag(0, true), &tagged));
    EXPECT_TRUE(inner.atEnd());
    ASSERT_TRUE(tagged.expect(der::kTagBitString, &t));
    EXPECT_EQ(Bytes(t.value, t.value + t.length), (Bytes{0x00, 1, 2, 3}));
    ASSERT_TRUE(outer.expect(der::kTagOid, &t));
    EXPECT_TRUE(outer.atEnd());
}

TEST(DerReader, PeekSkipAndEnter) {
    // SEQUENCE { INTEGER 1, OCTET STRING AB }, NULL
    const Bytes in = {0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 0xAB, 0x05, 0x00};
    der::Cursor c(in.data(), in.size());
    der::Tlv t;
    ASSERT_TRUE(c.peek(&t));
    EXPECT_EQ(t.tag, der::kTagSequence);
    EXPECT_EQ(c.remaining(), in.size());
    EXPECT_TRUE(c.peekTag(der::kTagSequence));
    EXPECT_FALSE(c.peekTag(der::kTagNull));

    der::Cursor inner;
    EXPECT_FALSE(c.enter(der::kTagSet, &inner));          // another tag
    EXPECT_FALSE(c.enter(der::kTagOctetString, &inner));  // not a constructed tag
    EXPECT_EQ(c.remaining(), in.size());
    ASSERT_TRUE(c.enter(der::kTagSequence, &inner));
    EXPECT_EQ(inner.remaining(), 6u);
    ASSERT_TRUE(inner.skip());
    ASSERT_TRUE(inner.expect(der::kTagOctetString, &t));
    EXPECT_TRUE(inner.atEnd());
    EXPECT_FALSE(inner.skip());
    EXPECT_FALSE(inner.peek(&t));
    EXPECT_TRUE(c.peekTag(der::kTagNull));
    ASSERT_TRUE(c.skip());
    EXPECT_TRUE(c.atEnd());
    EXPECT_FALSE(c.peekTag(der::kTagNull));

    der::Cursor empty;
    EXPECT_TRUE(empty.atEnd());
    EXPECT_FALSE(empty.next(&t));
}

// A length that claims more than its range holds is refused, also when the
// bytes it claims exist beyond the range: an element inside a construction
// cannot reach past the construction's end.
TEST(DerReader, LyingLengthsAreRefused) {
    const struct {
        const char *what;
        Bytes bytes;
    } lies[] = {
        {"short form", cat({0x04, 0x05}, Bytes(4, 0))},
        {"one length octet", cat({0x04, 0x81, 0x80}, Bytes(127, 0))},
        {"two length octets", cat({0x04, 0x82, 0x01, 0x00}, Bytes(255, 0))},
        {"three length octets", cat({0x04, 0x83, 0x01, 0x00, 0x00}, Bytes(65535, 0))},
        {"four length octets", cat({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(16, 0))},
    };
    for (const auto &l : lies) {
        der::Cursor c(l.bytes.data(), l.bytes.size());
        der::Tlv t;
        EXPECT_FALSE(c.next(&t)) << l.what;
        EXPECT_EQ(c.remaining(), l.bytes.size()) << l.what;
    }

    // SEQUENCE of 3 content bytes whose OCTET STRING claims 5; the buffer
    // goes on past the SEQUENCE.
    const Bytes nested = {0x30, 0x03, 0x04, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    der::Cursor top(nested.data(), nested.size());
    der::Cursor inner;
    ASSERT_TRUE(top.enter(der::kTagSequence, &inner));
    der::Tlv t;
    EXPECT_FALSE(inner.next(&t));
    EXPECT_FALSE(inner.expect(der::kTagOctetString, &t));
    EXPECT_EQ(inner.remaining(), 3u);
    // The same OCTET STRING read from the whole buffer fits.
    der::Cursor flat(nested.data() + 2, nested.size() - 2);
    EXPECT_TRUE(flat.next(&t));
}

}  // namespace
