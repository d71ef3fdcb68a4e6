// The device history library of build/lib/companions, loaded as the SAF
// library loads it, answering from {commonappdata}/TEVO/keyhistory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynload.h"
#include "support/test_env.h"

namespace {

// Bytes in one device record, and the stride between records in the array that GetAllDeviceInfo
// fills.
constexpr size_t kRecord = 388;

// Copies four bytes in host order, which needs no alignment of the record; `at` + 4 must stay
// within it.
uint32_t wordAt(const uint8_t *record, size_t at) {
    uint32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}

class KeyHistoryLibrary : public ::testing::Test {
protected:
    // The variable is set before the library is loaded, and the folder starts without a keyhistory
    // file. A failed ASSERT here keeps the test body from running with null function pointers.
    void SetUp() override {
        appData_ = tevo::test::makeTempDir("keyhistory");
        ::setenv("TEVO_COMMON_APPDATA", appData_.c_str(), 1);
        std::filesystem::create_directories(appData_ + "/TEVO");
        ASSERT_TRUE(lib_.open((tevo::test::libDir() + "/companions/" TEVO_PLATFORM_LIBRARY_NAME("KeyHistory")).c_str()))
            << tevo::platform::lastLibraryError();
        last_ = lib_.symbolAs<int (*)(uint8_t *)>("GetLastDeviceInfo");
        all_ = lib_.symbolAs<int (*)(uint8_t *, uint32_t *)>("GetAllDeviceInfo");
        ASSERT_TRUE(last_ && all_);
    }
    void history(const std::string &text) { tevo::test::writeFile(appData_ + "/TEVO/keyhistory", text); }

    std::string appData_;
    tevo::platform::DynamicLibrary lib_;
    int (*last_)(uint8_t *) = nullptr;
    int (*all_)(uint8_t *, uint32_t *) = nullptr;
};

TEST_F(KeyHistoryLibrary, AnswersTheLastAndEveryDevice) {
    // Comments and blank lines are skipped, numbers may be hexadecimal (0x0C is 12), and a missing
    // second number reads as 0. The last device is the first entry, 20, not the bottom one.
    history("# comment\n20 0\n\n0x0C 64   # a legacy key\n201\n");
    // The 0xEE fill shows that the zero at byte 0 was written by the call.
    std::vector<uint8_t> record(kRecord, 0xEE);
    ASSERT_EQ(last_(record.data()), 0);
    EXPECT_EQ(wordAt(record.data(), 320), 20u);
    EXPECT_EQ(wordAt(record.data(), 348), 0u);
    EXPECT_EQ(record[0], 0) << "the rest of the record is zero";

    uint32_t count = 0;
    ASSERT_EQ(all_(nullptr, &count), 0);
    ASSERT_EQ(count, 3u);
    std::vector<uint8_t> records(kRecord * 3);
    // With too little room the call returns -2 and raises count from 2 to 3, which the next call
    // passes on as its capacity.
    count = 2;
    EXPECT_EQ(all_(records.data(), &count), -2) << "room for two of three";
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(all_(records.data(), &count), 0);
    const uint32_t want[3][2] = {{20, 0}, {12, 64}, {201, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wordAt(records.data() + i * kRecord, 320), want[i][0]) << i;
        EXPECT_EQ(wordAt(records.data() + i * kRecord, 348), want[i][1]) << i;
    }
}

TEST_F(KeyHistoryLibrary, WithoutAHistoryThereIsNoLastDevice) {
    std::vector<uint8_t> record(kRecord);
    EXPECT_EQ(last_(record.data()), -1);
    // Starts at 7 so that the 0 below must come from the library.
    uint32_t count = 7;
    EXPECT_EQ(all_(nullptr, &count), 0);
    EXPECT_EQ(count, 0u);
    history("# nothing yet\n");
    EXPECT_EQ(last_(record.data()), -1);
    EXPECT_EQ(last_(nullptr), -1);
    EXPECT_EQ(all_(nullptr, nullptr), -1);
}

}  // namespace
