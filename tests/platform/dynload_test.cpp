/*
 * Tests loading a shared library at run time, first through plain functions on a raw handle and
 * then through the owning DynamicLibrary wrapper. Both load a small probe library whose functions
 * return a constant and a running call count. The count lives in the library's own data, which
 * makes an unload visible from outside.
 */
#include "platform/dynload.h"

#include <gtest/gtest.h>

#include <string>

namespace tevo::platform {
namespace {

using IntFn = int (*)();

TEST(DynLoad, OpensByPathAndFindsSymbols) {
    LibraryHandle lib = openLibrary(TEVO_PROBE_LIBRARY);
    ASSERT_NE(lib, nullptr) << lastLibraryError();
    // The loader knows no signatures, so IntFn must match the probe's declaration by hand.
    auto answer = reinterpret_cast<IntFn>(librarySymbol(lib, "probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(closeLibrary(lib));
}

TEST(DynLoad, BareNameIsSearchedByTheLoader) {
    DynamicLibrary lib(TEVO_PROBE_LIBRARY_NAME);
    ASSERT_TRUE(lib) << lastLibraryError();
    EXPECT_EQ(lib.symbolAs<IntFn>("probe_answer")(), 42);
}

TEST(DynLoad, FailuresGiveNullAndTheLoaderText) {
    EXPECT_EQ(openLibrary("libtevo_no_such_library.so"), nullptr);
    EXPECT_NE(lastLibraryError().find("libtevo_no_such_library.so"), std::string::npos) << lastLibraryError();
    // Null needs its own check: dlopen takes a null name as the main program and would return a
    // valid handle.
    EXPECT_EQ(openLibrary(nullptr), nullptr);
    EXPECT_EQ(openLibrary(""), nullptr);

    DynamicLibrary lib(TEVO_PROBE_LIBRARY);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib.symbol("probe_missing"), nullptr);
    EXPECT_NE(lastLibraryError().find("probe_missing"), std::string::npos) << lastLibraryError();
    EXPECT_EQ(librarySymbol(nullptr, "probe_answer"), nullptr);
    // Closing a null handle counts as success.
    EXPECT_TRUE(closeLibrary(nullptr));
}

// The counter restarts only when the library was unloaded: the wrapper
// closes on destruction and on close(), and a moved-from wrapper owns nothing.
TEST(DynLoad, WrapperOwnsTheHandle) {
    {
        DynamicLibrary first(TEVO_PROBE_LIBRARY);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.symbolAs<IntFn>("probe_count_call")(), 1);
        DynamicLibrary second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        // A count of 2 shows that the move kept the same loaded library.
        EXPECT_EQ(second.symbolAs<IntFn>("probe_count_call")(), 2);
    }
    DynamicLibrary again;
    ASSERT_TRUE(again.open(TEVO_PROBE_LIBRARY));
    EXPECT_EQ(again.symbolAs<IntFn>("probe_count_call")(), 1);
    again.close();
    EXPECT_FALSE(again.isOpen());
    ASSERT_TRUE(again.open(TEVO_PROBE_LIBRARY));
    EXPECT_EQ(again.symbolAs<IntFn>("probe_count_call")(), 1);

    // After release() the wrapper no longer closes the library; the caller must.
    LibraryHandle raw = again.release();
    EXPECT_FALSE(again.isOpen());
    EXPECT_TRUE(closeLibrary(raw));
}

}  // namespace
}  // namespace tevo::platform
