/*
 * Runs xasn1_skip_tl and xasn1_skip_tlv over one table of encodings, checking where an element's
 * content starts and where the element ends. Each row goes to both functions with the same tag,
 * buffer and position, and both must return the same code. A separate test covers null arguments.
 */
#include "engine/asn1/skip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct SkipCase {
    const char *what;
    Bytes buf;
    uint8_t tag;
    size_t pos;
    int rc;
    // Both offsets count from the start of the buffer, not from pos: the empty element at position
    // 2 gives 4 and 4.
    size_t afterTl;   // meaningful when rc is 0
    size_t afterTlv;
};

// The length octets are written as given, so the caller must match them to contentLen: 82 01 2C is
// 300, making 1 + 3 + 300 = 304 bytes.
Bytes longElement(uint8_t tag, size_t contentLen, std::initializer_list<uint8_t> lengthOctets) {
    Bytes b(1 + lengthOctets.size() + contentLen, 0x11);
    b[0] = tag;
    size_t i = 1;
    for (uint8_t o : lengthOctets) b[i++] = o;
    return b;
}

TEST(Asn1Skip, TagAndLengthAndWholeElement) {
    const SkipCase cases[] = {
        {"short form", {0x30, 0x03, 0x02, 0x01, 0x05}, 0x30, 0, 0, 2, 5},
        {"any tag with 0", {0x04, 0x01, 0xFF}, 0, 0, 0, 2, 3},
        {"at a later position", {0x00, 0x00, 0x31, 0x00}, 0x31, 2, 0, 4, 4},
        {"long form, one octet", longElement(0x30, 200, {0x81, 0xC8}), 0x30, 0, 0, 3, 203},
        {"long form, two octets", longElement(0x30, 300, {0x82, 0x01, 0x2C}), 0x30, 0, 0, 4, 304},
        {"non-minimal long form", longElement(0x30, 5, {0x82, 0x00, 0x05}), 0x30, 0, 0, 4, 9},
        {"tag differs", {0x31, 0x00}, 0x30, 0, -1, 0, 0},
        {"content runs past the buffer", {0x30, 0x05, 0x02, 0x01}, 0x30, 0, -1, 0, 0},
        {"long length runs past the buffer", {0x30, 0x82, 0x01, 0x00, 0x00}, 0x30, 0, -1, 0, 0},
        {"length octets cut off", {0x30, 0x82, 0x01}, 0x30, 0, -1, 0, 0},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 0x30, 0, -1, 0, 0},
        {"five length octets", {0x30, 0x85, 0, 0, 0, 0, 1, 0}, 0x30, 0, -1, 0, 0},
        {"multi-octet tag", {0x1F, 0x81, 0x00}, 0, 0, -1, 0, 0},
        {"position at the end", {0x30, 0x00}, 0x30, 2, -1, 0, 0},
        {"position past the end", {0x30, 0x00}, 0x30, 7, -1, 0, 0},
        {"one octet only", {0x30}, 0x30, 0, -1, 0, 0},
    };
    for (const SkipCase &c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects 12345, so a write on failure would show.
        size_t tl = 12345, tlv = 12345;
        // Even the function that reports only the content's start must refuse content that
        // overruns, as in 30 05 02 01.
        EXPECT_EQ(xasn1_skip_tl(c.tag, c.buf.data(), c.buf.size(), c.pos, &tl), c.rc);
        EXPECT_EQ(xasn1_skip_tlv(c.tag, c.buf.data(), c.buf.size(), c.pos, &tlv), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(tl, c.afterTl);
            EXPECT_EQ(tlv, c.afterTlv);
        } else {
            EXPECT_EQ(tl, 12345u);  // untouched on failure
            EXPECT_EQ(tlv, 12345u);
        }
    }
}

TEST(Asn1Skip, MissingArgumentsAreRefused) {
    const uint8_t b[] = {0x30, 0x00};
    size_t out = 0;
    EXPECT_EQ(xasn1_skip_tl(0x30, nullptr, 2, 0, &out), -1);
    EXPECT_EQ(xasn1_skip_tlv(0x30, b, sizeof b, 0, nullptr), -1);
}

}  // namespace
