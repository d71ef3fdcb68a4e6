// The readers of an enveloped file's header, on headers built here: the
// fields of a well-formed header (also when the content runs past the bytes
// at hand, as it does in the decoder's window), and refusals of every cut,
// of lengths that do not fit their parent, of the other recipient form and
// of algorithms the file decoder does not map.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/asn1/der.h"
#include "services/files/enveloped_file.h"

namespace {

namespace der = tevo::engine::der;
using namespace tevo::services::files;
using Bytes = std::vector<uint8_t>;

// The defaults give a well-formed triple DES header, so a test sets just the fields it is about.
// The fill bytes differ from field to field, so a reader that returns the wrong field fails the
// comparison.
struct Shape {
    std::string outerOid = "1.2.840.113549.1.7.3";
    std::string algOid = "1.2.840.113549.3.7";
    Bytes iv = Bytes(8, 0x11);
    bool rc2Params = false;
    // Wins over rc2Params: build then writes no parameters at all, whatever iv holds.
    bool noParams = false;
    Bytes encryptedKey = Bytes(128, 0x22);
    bool keyIdRecipient = false;  // [0] subjectKeyIdentifier instead of issuerAndSerialNumber
    Bytes content = Bytes(32, 0x33);
    int constructedPieces = 0;    // 0: primitive [0]
};

// Nests ContentInfo, [0], EnvelopedData, then the recipient set and the encrypted content info.
// Nothing in the shape is checked, so unfit values are written as given. The content goes last,
// which lets the tests take the header length as total size minus content size.
Bytes build(const Shape &s) {
    der::Writer w;
    w.nest(der::kTagSequence, [&](der::Writer &ci) {
        ci.addOid(s.outerOid);
        ci.nest(der::contextTag(0, true), [&](der::Writer &e0) {
            e0.nest(der::kTagSequence, [&](der::Writer &env) {
                env.addUnsignedInteger(uint64_t{0});
                env.nest(der::kTagSet, [&](der::Writer &set) {
                    set.nest(der::kTagSequence, [&](der::Writer &ri) {
                        ri.addUnsignedInteger(uint64_t{0});
                        if (s.keyIdRecipient) {
                            const Bytes ski(20, 0x44);
                            // The primitive [0] stands where the issuer and serial number sequence
                            // would be; the rest of the recipient is unchanged.
                            ri.add(der::contextTag(0, false), ski.data(), ski.size());
                        } else {
                            ri.nest(der::kTagSequence, [&](der::Writer &isn) {
                                // An empty issuer name (30 00) is enough here, as the tests expect
                                // nothing back from the issuer or the serial number.
                                isn.nest(der::kTagSequence, [](der::Writer &) {});
                                isn.addUnsignedInteger(uint64_t{7});
                            });
                        }
                        ri.nest(der::kTagSequence, [](der::Writer &a) {
                            a.addOid("1.2.840.113549.1.1.1");
                            a.addNull();
                        });
                        ri.addOctetString(s.encryptedKey.data(), s.encryptedKey.size());
                    });
                });
                env.nest(der::kTagSequence, [&](der::Writer &eci) {
                    eci.addOid("1.2.840.113549.1.7.1");
                    eci.nest(der::kTagSequence, [&](der::Writer &alg) {
                        alg.addOid(s.algOid);
                        // Leaves only this lambda: the algorithm sequence closes with the OID
                        // alone, and the content is still written after it.
                        if (s.noParams) return;
                        if (s.rc2Params) {
                            alg.nest(der::kTagSequence, [&](der::Writer &p) {
                                p.addUnsignedInteger(uint64_t{58});
                                p.addOctetString(s.iv.data(), s.iv.size());
                            });
                        } else {
                            alg.addOctetString(s.iv.data(), s.iv.size());
                        }
                    });
                    if (s.constructedPieces == 0) {
                        eci.add(der::contextTag(0, false), s.content.data(), s.content.size());
                    } else {
                        eci.nest(der::contextTag(0, true), [&](der::Writer &c) {
                            // The division drops a remainder, so the content size should be a
                            // multiple of the count: 32 bytes in 2 pieces gives 16 each.
                            const size_t piece = s.content.size() / s.constructedPieces;
                            for (int i = 0; i < s.constructedPieces; ++i)
                                c.addOctetString(s.content.data() + i * piece, piece);
                        });
                    }
                });
            });
        });
    });
    return w.bytes();
}

// What the three readers returned for one header. iv and encryptedKey stay empty unless their
// reader returned kHeaderOk.
struct Read {
    int32_t alg = 1, key = 1, offset = 1;
    uint32_t type = 0, ivLen = 0, keyLen = 0;
    Bytes iv, encryptedKey;
    uint64_t contentAt = 0, contentLen = 0;
};

// Runs the three readers independently over the first count bytes of h; a refusal by one does not
// stop the others, so a test can expect a different code from each. count must not exceed
// h.size().
Read readAll(const Bytes &h, size_t count) {
    Read r;
    // Exactly the largest sizes, so a field one byte longer has no room. The arrays start
    // uninitialised, which is why they are copied out only after kHeaderOk.
    uint8_t iv[kHeaderMaxIvLen], key[kHeaderMaxEncryptedKeyLen];
    r.alg = Do_ReadContentEncryptionAlgorithm(h.data(), count, &r.type, iv, sizeof iv, &r.ivLen);
    if (r.alg == kHeaderOk) r.iv.assign(iv, iv + r.ivLen);
    r.key = Do_ReadEncryptedKey(h.data(), count, key, sizeof key, &r.keyLen);
    if (r.key == kHeaderOk) r.encryptedKey.assign(key, key + r.keyLen);
    r.offset = Do_ReadEncryptedContentStartOffset(h.data(), count, &r.contentAt, &r.contentLen);
    return r;
}

TEST(EnvelopedFileHeader, ReadsTheFieldsOfWellFormedHeaders) {
    struct Case {
        const char *what;
        Shape shape;
        uint32_t type;
    };
    Shape sm4;
    // This case also changes the outer content type OID, so the readers have to take both outer
    // OIDs used in this table.
    sm4.outerOid = "1.2.156.10197.6.1.4.2.3";
    sm4.algOid = "1.2.156.10197.1.104";
    sm4.iv = Bytes(16, 0x55);
    sm4.encryptedKey = Bytes(112, 0x66);
    Shape rc2;
    rc2.algOid = "1.2.840.113549.3.2";
    rc2.rc2Params = true;
    Shape rc4;
    rc4.algOid = "1.2.840.113549.3.4";
    rc4.noParams = true;
    // No IV is written for this shape, and the loop compares the IV read with shape.iv, so the
    // default 8 bytes must go.
    rc4.iv.clear();
    Shape pieces;
    // The content becomes A0 22 04 20 and then the 32 bytes, an octet string inside a constructed
    // [0].
    pieces.constructedPieces = 1;
    const Case cases[] = {
        {"3des", Shape{}, 101}, {"sm4", sm4, 108}, {"rc2", rc2, 104}, {"rc4", rc4, 105}, {"one piece", pieces, 101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes h = build(c.shape);
        const Read r = readAll(h, h.size());
        ASSERT_EQ(r.alg, kHeaderOk);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.iv, c.shape.iv);
        ASSERT_EQ(r.key, kHeaderOk);
        EXPECT_EQ(r.encryptedKey, c.shape.encryptedKey);
        ASSERT_EQ(r.offset, kHeaderOk);
        EXPECT_EQ(r.contentLen, c.shape.content.size());
        EXPECT_EQ(r.contentAt + r.contentLen, h.size());
        // For the one-piece case this shows that contentAt lies past the inner octet string's own
        // header, not just past that of the [0].
        EXPECT_EQ(Bytes(h.begin() + static_cast<long>(r.contentAt), h.end()), c.shape.content);
    }
}

// The decoder's window ends long before the content: the enclosing lengths
// reach beyond it, and only the header has to be at hand.
TEST(EnvelopedFileHeader, ContentMayRunPastTheBytesAtHand) {
    Shape s;
    s.content = Bytes(300000, 0x77);
    const Bytes h = build(s);
    const size_t headerLen = h.size() - s.content.size();
    // The header alone, then with 1 and with 5000 of the 300000 content bytes. The results must
    // not depend on how much content is present.
    for (size_t count : {headerLen, headerLen + 1, headerLen + 5000}) {
        SCOPED_TRACE(count);
        const Read r = readAll(h, count);
        EXPECT_EQ(r.alg, kHeaderOk);
        EXPECT_EQ(r.key, kHeaderOk);
        ASSERT_EQ(r.offset, kHeaderOk);
        EXPECT_EQ(r.contentAt, headerLen);
        EXPECT_EQ(r.contentLen, s.content.size());
    }
}

TEST(EnvelopedFileHeader, EveryCutInsideTheHeaderIsRefused) {
    const Bytes h = build(Shape{});
    // 32 is the default content size; the whole file is 254 bytes, so the header is 222.
    const size_t headerLen = h.size() - 32;
    const Read full = readAll(h, h.size());
    // At count 0 the copy is empty and its data() may be null, so the readers meet that as well.
    for (size_t count = 0; count < headerLen; ++count) {
        SCOPED_TRACE(count);
        // Each reader needs the part of the header it walks; none reads past
        // `count` (ASan watches a copy cut to that size).
        const Bytes cut(h.begin(), h.begin() + static_cast<long>(count));
        const Read r = readAll(cut, cut.size());
        // The content's length byte is the last of the 222 header bytes, so even a cut at 221 is
        // too short for this reader.
        EXPECT_EQ(r.offset, kHeaderMalformed);
        // The other two read less: what they read is right or refused.
        EXPECT_TRUE(r.alg == kHeaderMalformed || (r.alg == kHeaderOk && r.iv == full.iv)) << r.alg;
        // The encrypted key ends at byte 185, so later cuts can still give it whole; it must then
        // equal the one from the full header.
        EXPECT_TRUE(r.key == kHeaderMalformed || (r.key == kHeaderOk && r.encryptedKey == full.encryptedKey)) << r.key;
    }
}

// Each case changes one thing of a good header.
TEST(EnvelopedFileHeader, RefusesMalformedAndUnmappedHeaders) {
    struct Case {
        const char *what;
        // Called inside the loop, under the case's trace, so a failed check within a builder is
        // reported with the case's name.
        std::function<Bytes()> make;
        int32_t alg, key, offset;
    };
    // Wraps a change to the default shape as a builder. f is captured by value because the
    // parameter is gone by the time the builder runs, and each run starts from a fresh Shape.
    auto shaped = [](std::function<void(Shape &)> f) {
        return [f] {
            Shape s;
            f(s);
            return build(s);
        };
    };
    // The primitive [0]'s length made larger than its parent's content.
    auto lyingContent = [] {
        Bytes h = build(Shape{});
        // The content's header is the two bytes 80 20 just before its 32 bytes; the check below
        // confirms the position before the length is changed.
        const size_t at = h.size() - 32 - 2;
        EXPECT_EQ(h[at], 0x80);
        h[at + 1] = 33;
        return h;
    };
    // The EnvelopedData's length made larger than its [0].
    auto lyingEnveloped = [] {
        Shape s;
        s.content = Bytes(300, 0x33);  // every enclosing length in the 82 form
        Bytes h = build(s);
        // 30 82 LL LL 06 09 <9> A0 82 LL LL 30 82 LL LL
        const size_t at = 4 + 11 + 4;
        EXPECT_EQ(h[at], 0x30);
        // Raises the low length byte from FA to FB, without a carry: the sequence claims 507
        // bytes, while its [0] holds 510, of which 4 are the sequence's header and 506 its
        // content.
        h[at + 3] = static_cast<uint8_t>(h[at + 3] + 1);
        return h;
    };
    auto indefinite = [] {
        Bytes h = build(Shape{});
        // The byte was 81, the long form for 251 bytes of content. 80 is BER's indefinite length,
        // which DER does not allow.
        h[1] = 0x80;
        return h;
    };
    // Expected codes are in the order algorithm, key, offset. A fault in one field is expected
    // only from the reader that returns it, while a bad enclosing length fails all three. Content
    // in two pieces has an octet string header in its middle, so a single offset and length cannot
    // describe it.
    const Case cases[] = {
        {"content longer than its parent", lyingContent, kHeaderOk, kHeaderOk, kHeaderMalformed},
        {"EnvelopedData longer than its [0]", lyingEnveloped, kHeaderMalformed, kHeaderMalformed, kHeaderMalformed},
        {"indefinite length", indefinite, kHeaderMalformed, kHeaderMalformed, kHeaderMalformed},
        {"AES-128-CBC", shaped([](Shape &s) { s.algOid = "2.16.840.1.101.3.4.1.2"; }), kHeaderUnknownAlgorithm,
         kHeaderOk, kHeaderOk},
        {"unknown OID", shaped([](Shape &s) { s.algOid = "1.2.3.4"; }), kHeaderMalformed, kHeaderOk, kHeaderOk},
        {"SM4 CBC OID of OpenSSL", shaped([](Shape &s) { s.algOid = "1.2.156.10197.1.104.2"; }), kHeaderMalformed,
         kHeaderOk, kHeaderOk},
        {"IV past its room", shaped([](Shape &s) { s.iv = Bytes(kHeaderMaxIvLen + 1, 1); }), kHeaderMalformed,
         kHeaderOk, kHeaderOk},
        {"IV missing", shaped([](Shape &s) { s.noParams = true; }), kHeaderMalformed, kHeaderOk, kHeaderOk},
        {"key past its room", shaped([](Shape &s) { s.encryptedKey = Bytes(kHeaderMaxEncryptedKeyLen + 1, 2); }),
         kHeaderOk, kHeaderMalformed, kHeaderOk},
        {"recipient by key identifier", shaped([](Shape &s) { s.keyIdRecipient = true; }), kHeaderOk,
         kHeaderMalformed, kHeaderOk},
        {"constructed content in two pieces", shaped([](Shape &s) { s.constructedPieces = 2; }), kHeaderOk,
         kHeaderOk, kHeaderMalformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes h = c.make();
        const Read r = readAll(h, h.size());
        EXPECT_EQ(r.alg, c.alg);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.offset, c.offset);
    }
}

// The counterpart of the two "past its room" cases above: the limit itself is accepted, one byte
// more is refused. The algorithm stays triple DES although this IV is at least 16 bytes (the sm4
// case needs that room), so the reader must not tie the IV length to the cipher's 8-byte block.
TEST(EnvelopedFileHeader, RoomLimitsAreExactlyInclusive) {
    Shape s;
    s.iv = Bytes(kHeaderMaxIvLen, 1);
    s.encryptedKey = Bytes(kHeaderMaxEncryptedKeyLen, 2);
    const Bytes h = build(s);
    const Read r = readAll(h, h.size());
    EXPECT_EQ(r.alg, kHeaderOk);
    EXPECT_EQ(r.ivLen, kHeaderMaxIvLen);
    EXPECT_EQ(r.key, kHeaderOk);
    EXPECT_EQ(r.keyLen, kHeaderMaxEncryptedKeyLen);
}

}  // namespace
