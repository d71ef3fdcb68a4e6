/*
 * Exercises the rules an export follows when it hands data back, decides whether a handle is
 * current and logs a refusal. The fixture points the log at a fresh directory, so a test can call
 * the frame functions and then search the log text for the exact line. Output tests fill the
 * buffer with 0xEE first, which shows whether a refused call wrote anything. The current-object
 * state is reached through free functions and can outlast a test, so tests set or clear the kinds
 * whose earlier value would matter to them.
 */
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/log.h"
#include "support/test_env.h"

namespace {

using tevo::frame::ObjectKind;
using tevo::frame::Output;

// Gives a test its own log file. A new fixture object is built for each test, so dir_ belongs to
// one test alone.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory comes first and the default log paths last: logText() looks under dir_, so
        // paths kept from an earlier test would send the lines elsewhere and the searches would
        // fail.
        dir_ = tevo::test::freshCommonAppData(true);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();
    }
    // Reads the file afresh on each call, so the text includes what was logged since the last
    // call.
    std::string logText() { return tevo::test::readLog(dir_ + "/TEVO/log/tevo_client_saf.log"); }
    std::string dir_;
};

// Runs deliver() on five bytes with different capacities. The needed size is 5, or 6 with a
// terminating zero, so a capacity of 5 is an exact fit in one row and a refusal in another.
TEST_F(FrameTest, OutputProtocol) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    // `capacity` is the length passed in, `reported` the length expected back. A refusal reports
    // the needed size, zero included, while a successful copy reports the data alone.
    struct Case {
        bool withBuffer;
        uint32_t capacity;
        bool zero;
        uint32_t rv, reported;
        bool copied;
    } cases[] = {
        {false, 0, false, SAR_Ok, 5, false},         // length query: needed length, success
        {false, 0, true, SAR_Ok, 6, false},          // the terminating zero needs a byte
        {true, 4, false, SAR_IndataErr, 5, false},   // too small
        {true, 5, true, SAR_IndataErr, 6, false},    // no room for the zero
        {true, 5, false, SAR_Ok, 5, true},           // exact fit
        {true, 6, true, SAR_Ok, 5, true},            // zero written, not counted
        {true, 100, false, SAR_Ok, 5, true},
    };
    for (const Case &c : cases) {
        uint8_t buf[16];
        // The filler differs from all data bytes and from zero, so an untouched byte can be told
        // from a written one.
        std::memset(buf, 0xEE, sizeof buf);
        uint32_t len = c.capacity;
        uint32_t rv = tevo::frame::deliver(Output{"SAF_Test", "puiOutDataLen", c.withBuffer ? buf : nullptr, &len, c.zero},
                                           data, sizeof data, __FILE__, __LINE__);
        EXPECT_EQ(rv, c.rv);
        EXPECT_EQ(len, c.reported);
        if (c.copied) {
            EXPECT_EQ(0, std::memcmp(buf, data, 5));
            // The byte just past the data is zero only if a terminator was asked for. Otherwise
            // the filler must survive, which proves that deliver() stopped after five bytes.
            EXPECT_EQ(buf[5], c.zero ? 0 : 0xEE);
        } else {
            EXPECT_EQ(buf[0], 0xEE);  // nothing written
        }
    }
    // This line comes from the row with capacity 4. In the log, bufLen is the size needed and the
    // starred name shows the size the caller gave.
    EXPECT_NE(logText().find("] SAF_Test bufLen = 5 *puiOutDataLen = 4\n"), std::string::npos) << logText();
}

// The lines and codes of the exports whose buffer-too-small line has its
// own form.
TEST_F(FrameTest, TooSmallLineForms) {
    using tevo::frame::TooSmallLine;
    // Five bytes against a given length of 4 makes each case miss by one, so the numbers in the
    // expected lines are 5 and 4.
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    struct Case {
        Output out;
        uint32_t rv, reported;
        const char *line;
    };
    uint32_t len = 0;
    // The code returned and the code printed are set apart: SAF_T2 returns tooSmallCode while its
    // line shows lineCode. S_T5 sets reportsNeeded to false, so the caller's length stays 4 where
    // the other cases change it to 5.
    const Case cases[] = {
        {{.exportName = "SAF_T1", .lenName = "puiOutDataLen", .line = TooSmallLine::TrailingBlank}, SAR_IndataErr, 5,
         "] SAF_T1 bufLen = 5 *puiOutDataLen = 4 \n"},
        {{.exportName = "SAF_T2",
          .lenName = "puiOutDataLen",
          .line = TooSmallLine::WithCode,
          .tooSmallCode = SAR_NoDeviceErr,
          .lineCode = SAR_IndataLenErr},
         SAR_NoDeviceErr, 5, "] SAF_T2 bufLen = 5 *puiOutDataLen = 4 rv = 0x02000200\n"},
        {{.exportName = "S_T3", .lenName = "outDataLen", .line = TooSmallLine::GivenFirst}, SAR_IndataErr, 5,
         "] S_T3, *outDataLen = 4 bufLen =  5\n"},
        {{.exportName = "S_T4", .lenName = "puiSignatureLen", .line = TooSmallLine::Signature}, SAR_IndataErr, 5,
         "] S_T4, signature buffer too small, need length = 5 *puiSignatureLen = 4\n"},
        {{.exportName = "S_T5",
          .lenName = "uiDecDataLen",
          .line = TooSmallLine::GivenOnly,
          .tooSmallCode = SAR_IndataLenErr,
          .reportsNeeded = false},
         SAR_IndataLenErr, 4, "] S_T5, *uiDecDataLen too small , *uiDecDataLen = 4\n"},
    };
    for (const Case &c : cases) {
        uint8_t buf[8];
        std::memset(buf, 0xEE, sizeof buf);
        // The table is const and holds no buffer, so each round completes a copy with its own buf
        // and the shared len.
        Output out = c.out;
        out.buf = buf;
        out.len = &len;
        len = 4;
        EXPECT_EQ(tevo::frame::deliver(out, data, sizeof data, __FILE__, __LINE__), c.rv) << c.line;
        EXPECT_EQ(len, c.reported) << c.line;
        EXPECT_EQ(buf[0], 0xEE);
        // deliver() may have raised len to 5, which would be enough room. It has to go back to 4
        // for reserve() to meet the same shortage.
        len = 4;
        // reserve() takes a size and no data, yet must refuse with the same code and the same
        // reported length as deliver().
        EXPECT_EQ(tevo::frame::reserve(out, sizeof data, __FILE__, __LINE__), c.rv) << c.line;
        EXPECT_EQ(len, c.reported) << c.line;
        EXPECT_NE(logText().find(c.line), std::string::npos) << c.line << logText();
    }
}

// A name list counts its terminator; an empty one needs no room and is a
// lone zero where the buffer has a byte.
TEST_F(FrameTest, CountedTerminator) {
    // Two bytes plus a counted terminator make 3, the length expected in both the query and the
    // copy. Without zeroCounted the copy would report 2.
    const uint8_t data[] = {'a', 'b'};
    uint8_t buf[4];
    uint32_t len = 0;
    const Output list{.exportName = "S_T",
                      .lenName = "puiListLen",
                      .buf = buf,
                      .len = &len,
                      .terminatingZero = true,
                      .zeroCounted = true};
    // The copy keeps the pointer to len, so query and list report through the same variable. A
    // null buf turns the call into a length query.
    Output query = list;
    query.buf = nullptr;
    EXPECT_EQ(tevo::frame::deliver(query, data, 2, __FILE__, __LINE__), SAR_Ok);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(tevo::frame::deliver(query, data, 0, __FILE__, __LINE__), SAR_Ok);
    EXPECT_EQ(len, 0u);
    len = 3;
    EXPECT_EQ(tevo::frame::deliver(list, data, 2, __FILE__, __LINE__), SAR_Ok);
    EXPECT_EQ(len, 3u);
    // The length is given explicitly so that the terminator is part of the comparison. A string
    // built from the pointer alone would stop before it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), std::string("ab\0", 3));
    buf[0] = 0xEE;
    // An empty list with one byte of room gets its lone zero, but the reported length is still 0.
    len = 1;
    EXPECT_EQ(tevo::frame::deliver(list, data, 0, __FILE__, __LINE__), SAR_Ok);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], 0);
    buf[0] = 0xEE;
    // With no room at all the empty list still succeeds, and the filler shows that no zero was
    // written.
    len = 0;
    EXPECT_EQ(tevo::frame::deliver(list, data, 0, __FILE__, __LINE__), SAR_Ok);
    EXPECT_EQ(buf[0], 0xEE);
    // The two data bytes would fit, but the terminator would not. The call is refused, reports 3
    // and writes nothing, not even the part that fits.
    len = 2;
    EXPECT_EQ(tevo::frame::deliver(list, data, 2, __FILE__, __LINE__), SAR_IndataErr);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_NE(logText().find("] S_T bufLen = 3 *puiListLen = 2\n"), std::string::npos) << logText();
}

// Walks each kind through set, replace and forget. Only the addresses of the two ints matter here,
// as they stand in for objects.
TEST_F(FrameTest, CurrentObjectRules) {
    int a = 0, b = 0;
    for (ObjectKind k : {ObjectKind::AppHandle, ObjectKind::HashObj, ObjectKind::Base64Obj, ObjectKind::SymmKeyObj,
                         ObjectKind::KeyHandle}) {
        EXPECT_FALSE(tevo::frame::isCurrent(k, nullptr));  // also while none exists
        tevo::frame::setCurrent(k, &a);
        EXPECT_TRUE(tevo::frame::isCurrent(k, &a));
        tevo::frame::setCurrent(k, &b);  // newer object: the older one is invalid
        EXPECT_FALSE(tevo::frame::isCurrent(k, &a));
        EXPECT_TRUE(tevo::frame::isCurrent(k, &b));
        tevo::frame::forget(k, &a);  // not current: no effect
        EXPECT_TRUE(tevo::frame::isCurrent(k, &b));
        tevo::frame::forget(k, &b);
        EXPECT_FALSE(tevo::frame::isCurrent(k, &b));
        EXPECT_FALSE(tevo::frame::isCurrent(k, nullptr));
    }
    // Kinds are independent.
    tevo::frame::setCurrent(ObjectKind::HashObj, &a);
    EXPECT_FALSE(tevo::frame::isCurrent(ObjectKind::Base64Obj, &a));
}

// Minted handles never name a later object, even one at the same address
// as the object they named (an allocator reusing freed memory).
TEST_F(FrameTest, MintedHandlesAreNeverReused) {
    int a = 0, b = 0;
    void *replaced = &b;
    // The first call's `replaced` is left unchecked, since another test may have left a hash
    // object current.
    void *h1 = tevo::frame::replaceCurrent(ObjectKind::HashObj, &a, &replaced);
    EXPECT_EQ(tevo::frame::objectOf(ObjectKind::HashObj, h1), &a);
    // Passing &a twice imitates an allocator that returns the same address. The handles must still
    // differ, and `replaced` hands back the displaced object.
    void *h2 = tevo::frame::replaceCurrent(ObjectKind::HashObj, &a, &replaced);  // the same address again
    EXPECT_EQ(replaced, &a);
    EXPECT_NE(h1, h2);
    EXPECT_FALSE(tevo::frame::isCurrent(ObjectKind::HashObj, h1));
    EXPECT_EQ(tevo::frame::objectOf(ObjectKind::HashObj, h1), nullptr);
    EXPECT_EQ(tevo::frame::objectOf(ObjectKind::HashObj, h2), &a);
    // A handle resolves only under the kind it was minted for.
    EXPECT_EQ(tevo::frame::objectOf(ObjectKind::Base64Obj, h2), nullptr);
    tevo::frame::forget(ObjectKind::HashObj, h2);
    EXPECT_EQ(tevo::frame::objectOf(ObjectKind::HashObj, h2), nullptr);
    EXPECT_EQ(tevo::frame::current(ObjectKind::HashObj), nullptr);
}

TEST_F(FrameTest, CheckLines) {
    int obj = 0;
    // Clears the application handle so that the next checks run with none current, whatever ran
    // before.
    tevo::frame::setCurrent(ObjectKind::AppHandle, nullptr);
    EXPECT_EQ(tevo::frame::indataErr("SAF_Login", "f.cpp", 1), SAR_IndataErr);
    EXPECT_EQ(tevo::frame::checkCurrent("SAF_Login", ObjectKind::AppHandle, &obj, "f.cpp", 2), SAR_ObjErr);
    EXPECT_EQ(tevo::frame::checkCurrent("SAF_Login", ObjectKind::AppHandle, nullptr, "f.cpp", 3), SAR_ObjErr);
    // A null handle is an input error when destroying, but an invalid object in checkCurrent()
    // above. A handle that is not current gives SAR_ObjErr in both.
    EXPECT_EQ(tevo::frame::checkDestroy("SAF_DestroyHashObj", ObjectKind::HashObj, nullptr, "f.cpp", 4), SAR_IndataErr);
    EXPECT_EQ(tevo::frame::checkDestroy("SAF_DestroyHashObj", ObjectKind::HashObj, &obj, "f.cpp", 5), SAR_ObjErr);
    // A routine's code passes through unchanged. A failure is logged and zero is not, which the
    // search for tag 7 confirms.
    EXPECT_EQ(tevo::frame::routineResult("SAF_Login", "S_SAF_Login", 0x02000403, "f.cpp", 6), 0x02000403u);
    EXPECT_EQ(tevo::frame::routineResult("SAF_Login", "S_SAF_Login", 0, "f.cpp", 7), 0u);
    // The file name and numbers passed in are made-up tags, one number per call, so each log line
    // can be traced to the call that wrote it.
    std::string t = logText();
    EXPECT_NE(t.find("[f.cpp][1] SAF_Login indata err \n"), std::string::npos);
    EXPECT_NE(t.find("[f.cpp][2] \"SAF_Login\": hAppHandle is invalid!"), std::string::npos);
    EXPECT_NE(t.find("[f.cpp][3] \"SAF_Login\": hAppHandle is invalid!"), std::string::npos);
    EXPECT_NE(t.find("[f.cpp][4] \"SAF_DestroyHashObj\": hHashObj is null pointer! "), std::string::npos);
    EXPECT_NE(t.find("[f.cpp][5] \"SAF_DestroyHashObj\": hHashObj is invalid!"), std::string::npos);
    EXPECT_NE(t.find("[f.cpp][6] SAF_Login, S_SAF_Login rv = 0x02000403\n"), std::string::npos);
    EXPECT_EQ(t.find("[f.cpp][7]"), std::string::npos);
}

// The upper limit is inclusive: 0x70000000 passes and one more fails. The pointer leads to a
// single byte, so these calls rely on the length being judged without reading the data.
TEST(FrameData, ValidDataLimits) {
    uint8_t b = 0;
    EXPECT_TRUE(tevo::frame::validData(&b, 1));
    EXPECT_TRUE(tevo::frame::validData(&b, 0x70000000u));
    EXPECT_FALSE(tevo::frame::validData(&b, 0x70000001u));
    EXPECT_FALSE(tevo::frame::validData(&b, 0));
    EXPECT_FALSE(tevo::frame::validData(nullptr, 1));
}

}  // namespace
