/*
 * Tests the SAF_Base64 exports, one-shot and streaming, against OpenSSL's BIO filter and against
 * short known strings. The fixture's helpers call each function twice, with a null buffer for the
 * length and then for the data. One-shot text is a single line with a terminating zero; streamed
 * text comes in 64-character lines, each ended by a line feed. A stream runs from create through
 * updates and final to destroy, and creating another object makes the earlier handle invalid. Logs
 * go to a fresh folder for each test, where the error tests read them back.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "base/log.h"
#include "saf.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The SAF functions take non-const byte pointers. This overload needs a named string, since a
// temporary cannot bind to it; the one below casts const away and so suits only input that is
// read.
uint8_t *u(std::string &s) { return reinterpret_cast<uint8_t *>(s.data()); }
uint8_t *u(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }

// OpenSSL's BIO Base64 filter: an independent path to the same format.
std::string bioEncode(const Bytes &in, bool oneLine) {
    BIO *b64 = BIO_new(BIO_f_base64());
    BIO *mem = BIO_new(BIO_s_mem());
    // With the flag the filter writes one unbroken line, the one-shot form; without it,
    // 64-character lines with line feeds, the streamed form.
    if (oneLine) BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64, mem);
    if (!in.empty()) BIO_write(b64, in.data(), static_cast<int>(in.size()));
    (void)BIO_flush(b64);
    // The text is complete only after the flush, which encodes the last one or two held bytes with
    // their padding. bm points into the BIO's own buffer, so the copy has to be made before the
    // chain is freed.
    BUF_MEM *bm = nullptr;
    BIO_get_mem_ptr(mem, &bm);
    std::string out(bm->data, bm->length);
    BIO_free_all(b64);
    return out;
}

class Base64Test : public ::testing::Test {
protected:
    // The new folder has to exist before the paths are reset and set again, or log lines would not
    // land where logText() looks.
    void SetUp() override {
        dir_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
    }
    std::string logText() { return tevo::test::readLog(dir_ + "/TEVO/log/tevo_client_saf.log"); }

    // The queried length counts the terminating zero and the final one does not: "abc" asks for 5
    // and returns 4. That keeps out[len] inside the buffer, and the 0xEE filling proves the zero
    // was really written.
    std::string encode(const Bytes &in) {
        uint32_t len = 0;
        EXPECT_EQ(SAF_Base64_Encode(const_cast<uint8_t *>(in.data()), in.size(), nullptr, &len), SAR_Ok);
        std::string out(len, '\xEE');
        EXPECT_EQ(SAF_Base64_Encode(const_cast<uint8_t *>(in.data()), in.size(), u(out), &len), SAR_Ok);
        EXPECT_EQ(out[len], '\0');
        out.resize(len);
        return out;
    }
    // The text is taken by value because u() needs a modifiable string. As in encode(), the
    // returned length must be below the queried one, as out[len] is read for the zero.
    Bytes decode(std::string text) {
        uint32_t len = 0;
        EXPECT_EQ(SAF_Base64_Decode(u(text), text.size(), nullptr, &len), SAR_Ok);
        Bytes out(len, 0xEE);
        EXPECT_EQ(SAF_Base64_Decode(u(text), text.size(), out.data(), &len), SAR_Ok);
        EXPECT_EQ(out[len], 0);
        out.resize(len);
        return out;
    }
    // Runs one streaming call with a length query first.
    template <typename Fn>
    std::string step(Fn fn) {
        // The query must not consume input, because fn passes the same piece again; otherwise the
        // piece would be processed twice. When the length is 0, the empty string still yields a
        // non-null pointer, so the second call counts as a real one and not as another query.
        uint32_t len = 0;
        EXPECT_EQ(fn(nullptr, &len), SAR_Ok);
        std::string out(len, '\0');
        EXPECT_EQ(fn(u(out), &len), SAR_Ok);
        out.resize(len);
        return out;
    }
    std::string streamEncode(SGD_HANDLE h, const Bytes &in, std::mt19937 &rng) {
        std::string out;
        for (size_t at = 0; at < in.size();) {
            // Pieces of 1 to 200 bytes ignore the 3-byte groups and 48-byte lines, so the object
            // must carry the remainder between calls.
            size_t n = std::min<size_t>(in.size() - at, 1 + rng() % 200);
            out += step([&](uint8_t *o, uint32_t *l) {
                return SAF_Base64_EncodeUpdate(h, const_cast<uint8_t *>(in.data() + at), n, o, l);
            });
            at += n;
        }
        return out + step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_EncodeFinal(h, o, l); });
    }
    Bytes streamDecode(SGD_HANDLE h, std::string text, std::mt19937 &rng) {
        // Decoded bytes are gathered in a string because step() returns one; zeros among them
        // survive, since lengths and not terminators are used.
        std::string out;
        for (size_t at = 0; at < text.size();) {
            // Pieces of 1 to 300 characters can split a group of four or part a line from its line
            // feed.
            size_t n = std::min<size_t>(text.size() - at, 1 + rng() % 300);
            out += step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_DecodeUpdate(h, u(text) + at, n, o, l); });
            at += n;
        }
        out += step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_DecodeFinal(h, o, l); });
        return Bytes(out.begin(), out.end());
    }
    std::string dir_;
};

TEST_F(Base64Test, StandardForms) {
    EXPECT_EQ(encode(Bytes{'a', 'b', 'c'}), "YWJj");
    EXPECT_EQ(decode("YWJj"), (Bytes{'a', 'b', 'c'}));
    // 'a' is 01100001: the first six bits are 24, 'Y', the last two filled up with zeros are 16,
    // 'Q', and "==" stands for the two missing bytes.
    EXPECT_EQ(encode(Bytes{'a'}), "YQ==");
    EXPECT_EQ(decode("YQ=="), Bytes{'a'});     // two fewer than the block decoder's three
    EXPECT_EQ(decode("YWI="), (Bytes{'a', 'b'}));
}

TEST_F(Base64Test, OneShotAgreesWithOpenSsl) {
    // The lengths cover every remainder modulo 3 and both sides of 48 and 64, and go on to a large
    // input.
    for (size_t n : {1, 2, 3, 4, 47, 48, 49, 63, 64, 65, 100, 1000, 4096, 100001}) {
        Bytes in = tevo::test::randomBytes(n, static_cast<uint32_t>(n));
        std::string text = encode(in);
        ASSERT_EQ(text, bioEncode(in, true)) << n;
        ASSERT_EQ(decode(text), in) << n;
    }
}

// Padding ends the text: blanks and line ends after it are not data, and
// "=" anywhere else makes the text undecodable.  The one-shot and the
// streaming decoder agree.
TEST_F(Base64Test, PaddingAndTrailingBlanks) {
    const struct {
        std::string text;
        std::string bytes;  // "!" for a refusal
    } cases[] = {
        {"QQ==\n\n\n\n", "A"},  {"QQ==    ", "A"},   {"QQ==\r\n", "A"}, {"QUI=\n", "AB"},
        {"  QUJD  \n", "ABC"}, {"QUJDRA==\n", "ABCD"}, {"QQ==QUJD", "!"},  {"Q===", "!"},
        {"====", "!"},          {"QQ=A", "!"},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        uint32_t len = 0;
        // The length query alone must already refuse bad text, so rv is taken from a call without
        // a buffer.
        uint32_t rv = SAF_Base64_Decode(u(text), text.size(), nullptr, &len);
        std::mt19937 rng(7);
        SGD_HANDLE h = nullptr;
        ASSERT_EQ(SAF_Base64_CreateBase64Obj(&h), SAR_Ok);
        if (c.bytes == "!") {
            EXPECT_EQ(rv, SAR_CertEncodeErr) << text;
            uint8_t out[64];
            uint32_t streamed = sizeof out;
            uint32_t srv = SAF_Base64_DecodeUpdate(h, u(text), text.size(), out, &streamed);
            // Streaming may notice the error in the update or only at the end, for instance when
            // data follows padding, so either call may report it. The assignment inside the
            // argument restores the capacity, which the update replaced with its output count.
            if (srv == SAR_Ok) srv = SAF_Base64_DecodeFinal(h, out, &(streamed = sizeof out));
            EXPECT_EQ(srv, SAR_CertEncodeErr) << text;
        } else {
            ASSERT_EQ(rv, SAR_Ok) << text;
            EXPECT_EQ(decode(text), Bytes(c.bytes.begin(), c.bytes.end())) << text;
            EXPECT_EQ(streamDecode(h, text, rng), Bytes(c.bytes.begin(), c.bytes.end())) << text;
        }
        SAF_Base64_DestroyBase64Obj(h);
    }
}

TEST_F(Base64Test, LengthQueryAndSmallBuffers) {
    uint8_t in[] = {'a', 'b', 'c'};
    uint32_t len = 0;
    ASSERT_EQ(SAF_Base64_Encode(in, 3, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 5u);  // four characters and the terminating zero
    uint8_t out[8];
    len = 4;             // no room for the zero
    // Refusal for lack of room still reports the needed size in len, so the caller can retry with
    // it.
    EXPECT_EQ(SAF_Base64_Encode(in, 3, out, &len), SAR_IndataErr);
    EXPECT_EQ(len, 5u);
    EXPECT_NE(logText().find("SAF_Base64_Encode bufLen = 5 *puiOutDataLen = 4\n"), std::string::npos);
    len = 5;
    EXPECT_EQ(SAF_Base64_Encode(in, 3, out, &len), SAR_Ok);
    // On input the length is the capacity including the zero; on output it is the text alone, so 5
    // turns into 4.
    EXPECT_EQ(len, 4u);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "YWJj");
}

TEST_F(Base64Test, BadArguments) {
    // The rows are a null input, a zero length, a null length pointer and a huge length. The array
    // holds just 4 bytes, so the last must be refused before any of it is read.
    uint8_t b[4] = {'Y', 'W', 'J', 'j'};
    uint32_t len = 0;
    struct Case {
        uint8_t *in;
        uint32_t inLen;
        uint32_t *outLen;
    } cases[] = {{nullptr, 4, &len}, {b, 0, &len}, {b, 4, nullptr}, {b, 0x70000001u, &len}};
    for (const Case &c : cases) {
        EXPECT_EQ(SAF_Base64_Encode(c.in, c.inLen, b, c.outLen), SAR_IndataErr);
        EXPECT_EQ(SAF_Base64_Decode(c.in, c.inLen, b, c.outLen), SAR_IndataErr);
    }
    std::string t = logText();
    EXPECT_NE(t.find("] SAF_Base64_Encode indata err \n"), std::string::npos);
    EXPECT_NE(t.find("] SAF_Base64_Decode indata err \n"), std::string::npos);
}

TEST_F(Base64Test, NotBase64) {
    // An incomplete group, a character outside the alphabet and bytes above 0x7F must all be
    // refused. The 64 bytes of room rule out the buffer size as the cause.
    for (std::string bad : {std::string("YWJ"), std::string("YW!j"), std::string("\x80\x81\x82\x83")}) {
        uint32_t len = 64;
        uint8_t out[64];
        EXPECT_EQ(SAF_Base64_Decode(u(bad), bad.size(), out, &len), SAR_CertEncodeErr) << bad;
    }
    // Two levels are logged: the engine's own -26, then the SAF code it is turned into.
    EXPECT_NE(logText().find("S_SAF_Base64_Decode, TEVO_Openssl_Base64Decode rv = -26\n"), std::string::npos);
    EXPECT_NE(logText().find("SAF_Base64_Decode, S_SAF_Base64_Decode rv = 0x02000320\n"), std::string::npos);
}

// The encoder emits whole 64-character lines (48 input bytes each) as soon as
// they are complete; the final call flushes the rest as a last line.
TEST_F(Base64Test, StreamOfHundredBytesInLines) {
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&h), SAR_Ok);
    // 100 bytes are two lines of 48 and 4 over. The lines give 2 * 65 = 130 characters; the 4
    // bytes give one full group and one ending in "==".
    Bytes in = tevo::test::randomBytes(100, 1);
    std::string first = step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_EncodeUpdate(h, in.data(), 100, o, l); });
    ASSERT_EQ(first.size(), 130u);  // two full lines
    EXPECT_EQ(first[64], '\n');
    EXPECT_EQ(first[129], '\n');
    std::string rest = step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_EncodeFinal(h, o, l); });
    EXPECT_EQ(rest.size(), 9u);  // 136 characters in all: 8 left, and their line feed
    EXPECT_EQ(rest.substr(6), "==\n");
    EXPECT_EQ(first + rest, bioEncode(in, false));
    EXPECT_EQ(SAF_Base64_DestroyBase64Obj(h), SAR_Ok);
}

TEST_F(Base64Test, StreamAgreesWithOpenSslInRandomPieces) {
    std::mt19937 rng(7);
    // Lengths one below, at and one above 48 and 96 test the line ends; at 48 and 96 nothing is
    // left over for a last partial line.
    for (size_t n : {1, 47, 48, 49, 95, 96, 97, 500, 3000, 65536}) {
        Bytes in = tevo::test::randomBytes(n, static_cast<uint32_t>(n) + 3);
        SGD_HANDLE enc = nullptr, dec = nullptr;
        ASSERT_EQ(SAF_Base64_CreateBase64Obj(&enc), SAR_Ok);
        std::string text = streamEncode(enc, in, rng);
        ASSERT_EQ(text, bioEncode(in, false)) << n;
        ASSERT_EQ(SAF_Base64_DestroyBase64Obj(enc), SAR_Ok);
        // The decoder is created only after the encoder is finished, because a newer object would
        // make the older handle invalid.
        ASSERT_EQ(SAF_Base64_CreateBase64Obj(&dec), SAR_Ok);
        ASSERT_EQ(streamDecode(dec, text, rng), in) << n;
        ASSERT_EQ(SAF_Base64_DestroyBase64Obj(dec), SAR_Ok);
    }
}

TEST_F(Base64Test, TooSmallBufferLosesNoStreamData) {
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&h), SAR_Ok);
    Bytes in = tevo::test::randomBytes(120, 9);
    uint8_t small[10];
    uint32_t len = sizeof small;
    // The refused call must leave the object as it was. The same 120 bytes are sent again below,
    // and had they been kept the first time, the text would contain them twice.
    EXPECT_EQ(SAF_Base64_EncodeUpdate(h, in.data(), 120, small, &len), SAR_IndataErr);
    EXPECT_EQ(len, 130u);  // two full lines are ready
    std::string text = step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_EncodeUpdate(h, in.data(), 120, o, l); });
    text += step([&](uint8_t *o, uint32_t *l) { return SAF_Base64_EncodeFinal(h, o, l); });
    EXPECT_EQ(text, bioEncode(in, false));
    SAF_Base64_DestroyBase64Obj(h);
}

TEST_F(Base64Test, StreamDecodeError) {
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&h), SAR_Ok);
    // The four characters form a whole group, so the error already appears in the update and not
    // first at the end.
    std::string bad = "YW!j";
    uint8_t out[64];
    uint32_t len = sizeof out;
    EXPECT_EQ(SAF_Base64_DecodeUpdate(h, u(bad), bad.size(), out, &len), SAR_CertEncodeErr);
    EXPECT_NE(logText().find("S_SAF_Base64_DecodeUpdate, TEVO_Openssl_Base64DecodeUpdate rv = -26\n"),
              std::string::npos);
    SAF_Base64_DestroyBase64Obj(h);
}

TEST_F(Base64Test, AnObjectServesOneDirection) {
    SGD_HANDLE h = nullptr;
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&h), SAR_Ok);
    uint8_t out[256];
    uint32_t len = sizeof out;
    // Three bytes do not fill a 48-byte line, yet this call already binds the object to encoding.
    ASSERT_EQ(SAF_Base64_EncodeUpdate(h, u("abc"), 3, out, &len), SAR_Ok);
    // The capacity is restored before each call, so the refusals come from the direction and not
    // from a lack of room.
    len = sizeof out;
    EXPECT_EQ(SAF_Base64_DecodeUpdate(h, u("YWJj"), 4, out, &len), SAR_IndataErr);
    len = sizeof out;
    EXPECT_EQ(SAF_Base64_DecodeFinal(h, out, &len), SAR_IndataErr);
    SAF_Base64_DestroyBase64Obj(h);
}

TEST_F(Base64Test, OnlyTheNewestObjectIsCurrent) {
    SGD_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&a), SAR_Ok);
    // Creating b takes the place of a: from here each streaming call on a, and even its
    // destruction, is refused with SAR_ObjErr.
    ASSERT_EQ(SAF_Base64_CreateBase64Obj(&b), SAR_Ok);
    uint8_t out[256];
    uint32_t len = sizeof out;
    EXPECT_EQ(SAF_Base64_EncodeUpdate(a, u("abc"), 3, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Base64_EncodeFinal(a, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Base64_DecodeUpdate(a, u("YWJj"), 4, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Base64_DecodeFinal(a, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Base64_DestroyBase64Obj(a), SAR_ObjErr);
    // A null handle gives SAR_IndataErr when destroying but SAR_ObjErr when encoding, as the next
    // line shows.
    EXPECT_EQ(SAF_Base64_DestroyBase64Obj(nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_Base64_EncodeUpdate(nullptr, u("abc"), 3, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Base64_DestroyBase64Obj(b), SAR_Ok);
    // Destroyed: no longer current.
    EXPECT_EQ(SAF_Base64_EncodeFinal(b, out, &len), SAR_ObjErr);
    std::string t = logText();
    EXPECT_NE(t.find("\"SAF_Base64_EncodeUpdate\": hBase64Obj is invalid!"), std::string::npos);
    EXPECT_NE(t.find("\"SAF_Base64_DestroyBase64Obj\": hBase64Obj is invalid!"), std::string::npos);
    EXPECT_NE(t.find("\"SAF_Base64_DestroyBase64Obj\": hBase64Obj is null pointer! "), std::string::npos);
    EXPECT_EQ(SAF_Base64_CreateBase64Obj(nullptr), SAR_IndataErr);
}

TEST_F(Base64Test, MissingLogFolderChangesNoResult) {
    // SetUp has already chosen a folder, so the paths are reset and set again for one that lacks
    // the log folder.
    dir_ = tevo::test::freshCommonAppData(false);
    tevo::log::resetPathsForTest();
    tevo::log::setDefaultPaths();
    uint32_t len = 0;
    // A refused call is one that logs, so it exercises the missing folder; the check at the end
    // shows that logging does not create it.
    EXPECT_EQ(SAF_Base64_Encode(nullptr, 3, nullptr, &len), SAR_IndataErr);
    EXPECT_EQ(encode(Bytes{'a', 'b', 'c'}), "YWJj");
    EXPECT_FALSE(tevo::test::fileExists(dir_ + "/TEVO"));
}

}  // namespace
