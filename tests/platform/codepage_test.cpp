/*
 * Checks the conversions between UTF-8, GBK, UTF-16 and UTF-32, and the separate UTF-8 test, by
 * comparing exact bytes, lengths and result codes. The conversions come in two forms: one writes
 * into a caller's buffer of a given capacity, the other fills a string. A Chinese sample held both
 * as UTF-8 and as GBK bytes serves as the two ends of the round trips. The ANSI variants depend on
 * the process environment as well, so their test sets TEVO_ANSI_CODEPAGE before each group of
 * calls.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tevo::platform {
namespace {

// Four characters of three bytes each: 12 bytes here, 8 in GBK. The capacity and length checks
// below rest on these two sizes.
const std::string kVerifyPasswordUtf8 = "验证密码";
const std::string kVerifyPasswordGbk = "\xD1\xE9\xD6\xA4\xC3\xDC\xC2\xEB";  // GB 2312 code points
const std::string kEmoji = "\xF0\x9F\x98\x80";                              // U+1F600, not in GBK

TEST(CodePage, GbkRoundTripOfChineseText) {
    char gbk[16];
    size_t len = 0;
    ASSERT_EQ(xencoding_utf8_to_cp936(kVerifyPasswordUtf8.data(), kVerifyPasswordUtf8.size(), gbk, sizeof gbk, &len),
              kCodePageOk);
    EXPECT_EQ(std::string(gbk, len), kVerifyPasswordGbk);
    EXPECT_EQ(gbk[len], '\0');

    // len goes in by value as the 8 GBK bytes and comes back through the pointer as the 12 UTF-8
    // bytes.
    char utf8[16];
    ASSERT_EQ(xencoding_cp936_to_utf8(gbk, len, utf8, sizeof utf8, &len), kCodePageOk);
    EXPECT_EQ(std::string(utf8, len), kVerifyPasswordUtf8);

    std::string s;
    // A character that GBK lacks is an error; no substitute character is put in its place.
    EXPECT_EQ(xencoding_utf8_to_cp936(kEmoji, &s), kCodePageBadText);
    EXPECT_EQ(xencoding_cp936_to_utf8("\xD1", &s), kCodePageBadText);  // cut-off double byte
}

TEST(CodePage, AnsiCodePageFollowsTheSetting) {
#if defined(_WIN32)
    // GTEST_SKIP returns from the test, so none of the checks below run on Windows.
    GTEST_SKIP() << "the ANSI code page is the system's here; TEVO_ANSI_CODEPAGE is the Linux build's setting";
#endif
    ::unsetenv("TEVO_ANSI_CODEPAGE");
    EXPECT_EQ(ansiCodePage(), "UTF-8");
    std::string s;
    // With the ANSI code page at UTF-8 the text comes out unchanged, but it still passes through
    // validation, as the cut-off sequence below shows.
    ASSERT_EQ(xencoding_utf8_to_gbk(kVerifyPasswordUtf8, &s), kCodePageOk);
    EXPECT_EQ(s, kVerifyPasswordUtf8);
    EXPECT_EQ(xencoding_utf8_to_gbk("\xE9\xAA", &s), kCodePageBadText);  // invalid UTF-8 is still refused

    ::setenv("TEVO_ANSI_CODEPAGE", "GBK", 1);
    // The new value takes effect at once, so the setting must not be cached from the calls above.
    ASSERT_EQ(xencoding_utf8_to_gbk(kVerifyPasswordUtf8, &s), kCodePageOk);
    EXPECT_EQ(s, kVerifyPasswordGbk);
    ASSERT_EQ(xencoding_gbk_to_utf8(kVerifyPasswordGbk, &s), kCodePageOk);
    EXPECT_EQ(s, kVerifyPasswordUtf8);
    char out[32];
    std::string path = "/tmp/" + kEmoji;
    // The "/tmp/" part could be converted, yet the buffer must end up empty: a failure leaves no
    // partial path behind.
    EXPECT_EQ(xencoding_utf8_to_gbk(path.data(), path.size(), out, sizeof out), kCodePageBadText);
    EXPECT_STREQ(out, "");

    ::setenv("TEVO_ANSI_CODEPAGE", "NO-SUCH-CODEPAGE", 1);
    EXPECT_EQ(xencoding_utf8_to_gbk("abc", 3, out, sizeof out), kCodePageUnknown);
}

TEST(CodePage, OutputCapacityCountsTheTerminator) {
    // The GBK text has 8 bytes and needs a ninth for the terminator, so a capacity of 8 fails and
    // 9 is an exact fit. On failure len drops from 99 to 0.
    char out[8];
    size_t len = 99;
    EXPECT_EQ(xencoding_utf8_to_cp936(kVerifyPasswordUtf8.data(), kVerifyPasswordUtf8.size(), out, 8, &len),
              kCodePageNoRoom);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(out, "");
    char exact[9];
    EXPECT_EQ(xencoding_utf8_to_cp936(kVerifyPasswordUtf8.data(), kVerifyPasswordUtf8.size(), exact, 9, &len),
              kCodePageOk);
    EXPECT_EQ(len, 8u);

    // For UTF-16 the capacity and the length count char16_t units, not bytes: three units hold two
    // characters and the terminator.
    char16_t wide[3];
    EXPECT_EQ(xencoding_utf8_to_utf16("abc", 3, wide, 3), kCodePageNoRoom);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(xencoding_utf8_to_utf16("ab", 2, wide, 3, &len), kCodePageOk);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(wide[2], u'\0');

    // Empty text is valid and needs just the one byte for its terminator.
    EXPECT_EQ(xencoding_utf8_to_cp936("", 0, out, 1, &len), kCodePageOk);
    EXPECT_EQ(xencoding_utf8_to_cp936("a", 1, nullptr, 8), kCodePageBadArgument);
    EXPECT_EQ(xencoding_utf8_to_cp936("a", 1, out, 0), kCodePageBadArgument);
    EXPECT_EQ(xencoding_utf8_to_cp936(nullptr, 1, out, 8), kCodePageBadArgument);
}

TEST(CodePage, Utf16BothWays) {
    std::u16string wide;
    ASSERT_EQ(xencoding_utf8_to_utf16("验证A" + kEmoji, &wide), kCodePageOk);
    // U+1F600 lies above 0xFFFF and becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    EXPECT_EQ(wide, (std::u16string{0x9A8C, 0x8BC1, u'A', 0xD83D, 0xDE00}));
    std::string back;
    ASSERT_EQ(xencoding_utf16_to_utf8(wide, &back), kCodePageOk);
    EXPECT_EQ(back, "验证A" + kEmoji);

    char out[16];
    // 0xD800 must be followed by a unit from 0xDC00 to 0xDFFF; u'b' is not one.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(xencoding_utf16_to_utf8(lone, 3, out, sizeof out), kCodePageBadText);
    EXPECT_EQ(xencoding_utf8_to_utf16("\xED\xA0\x80", &wide), kCodePageBadText);  // an encoded surrogate
}

TEST(CodePage, AnyPairWithAWideTerminator) {
    char32_t out[4];
    size_t len = 0;
    // The literal is split because "\x8CA" would be read as one hex escape. Capacity and length
    // are in bytes here, and the last argument is the width of the terminator.
    ASSERT_EQ(xencoding_convert("UTF-8", "UTF-32LE", "\xE9\xAA\x8C" "A", 4, out, sizeof out, &len, sizeof(char32_t)),
              kCodePageOk);
    EXPECT_EQ(len, 2 * sizeof(char32_t));
    EXPECT_EQ(out[0], U'\x9A8C');
    EXPECT_EQ(out[1], U'A');
    EXPECT_EQ(out[2], U'\0');
    // Four characters take all 16 bytes and leave no room for the 4-byte terminator.
    EXPECT_EQ(xencoding_convert("UTF-8", "UTF-32LE", "abcd", 4, out, sizeof out, &len, sizeof(char32_t)),
              kCodePageNoRoom);
}

TEST(CodePage, LongTextThroughTheStringForms) {
    std::string utf8;
    for (int i = 0; i < 1500; ++i) utf8 += kVerifyPasswordUtf8;
    std::string gbk, back;
    ASSERT_EQ(xencoding_utf8_to_cp936(utf8, &gbk), kCodePageOk);
    // 18000 bytes of UTF-8 shrink to 12000 of GBK; the string form has to size its output itself.
    EXPECT_EQ(gbk.size(), 1500u * 8);
    ASSERT_EQ(xencoding_cp936_to_utf8(gbk, &back), kCodePageOk);
    EXPECT_EQ(back, utf8);
    EXPECT_EQ(xencoding_convert("UTF-8", "NO-SUCH-CODEPAGE", std::string_view("a"), &back), kCodePageUnknown);
    EXPECT_EQ(back, utf8);  // untouched on failure
}

struct Utf8Case {
    std::string bytes;
    bool passes;
};

// The check is looser than the conversions: it accepts one- to three-byte sequences and a sequence
// cut off by the end of input, but a wrong byte inside a sequence fails. The GBK sample starts
// 0xD1 0xE9: 0xD1 announces two bytes, and 0xE9 is no continuation byte.
TEST(CodePage, Utf8PathTest) {
    const Utf8Case cases[] = {
        {"", true},
        {"C:/data/file.txt", true},
        {"/tmp/" + kVerifyPasswordUtf8 + ".txt", true},
        {"caf\xC3\xA9", true},
        {"\xDF\xBF", true},
        {"\xEF\xBF\xBF", true},
        {"abc\xE9\xAA", true},  // cut short by the end
        {"abc\xE9", true},
        {"abc\xC3", true},
        {"\xC0\x80", true},      // overlong forms are left to the conversion
        {"\xED\xA0\x80", true},  // as are encoded surrogates
        {kEmoji, false},         // four-byte sequences are not accepted
        {"\xF8\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},
        {"a\xBF", false},
        {"caf\xC3\xA9\xA9", false},  // a continuation byte too many
        {"\xC3" "A", false},
        {"\xE9\xAA" "A", false},
        {kVerifyPasswordGbk, false},  // GBK bytes
    };
    for (const Utf8Case &c : cases) {
        EXPECT_EQ(xencoding_is_utf8(c.bytes.data(), c.bytes.size()), c.passes) << ::testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(xencoding_is_utf8("ab\xF0", 2));  // only the given length counts
    EXPECT_TRUE(xencoding_is_utf8(nullptr, 0));
}

}  // namespace
}  // namespace tevo::platform
