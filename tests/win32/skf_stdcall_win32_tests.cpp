// The driver calling convention on Windows: the library loads the software
// token softskf.dll by its name (the DLL search order finds it beside the
// test in bin/), binds its undecorated exports, and calls them as the
// __stdcall functions they are (the callee removes its arguments).  A
// driver built with another convention, decorated exports, or function
// pointers of the library's that lost DEVAPI make these tests fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "device/gateway.h"
#include "device/skf_driver.h"
#include "platform/dynload.h"
#include "support/test_env.h"

namespace {

using tevo::device::SkfDriver;

// The library's function pointers carry the drivers' convention.
static_assert(std::is_same_v<PFN_SKF_EnumDev, ULONG(__stdcall *)(BOOL, LPSTR, ULONG *)>);
static_assert(!std::is_same_v<PFN_SKF_EnumDev, ULONG(__cdecl *)(BOOL, LPSTR, ULONG *)>);
static_assert(std::is_same_v<decltype(SkfDriver::SKF_ECCSignData),
                             ULONG(__stdcall *)(HCONTAINER, BYTE *, ULONG, PECCSIGNATUREBLOB)>);
static_assert(std::is_same_v<decltype(SkfDriver::readLabel),
                             ULONG(__stdcall *)(HAPPLICATION, LPSTR, ULONG, BYTE *, ULONG *)>);

// The change of the stack pointer across a call of `fn` with three 32-bit
// arguments pushed right to left: 0 when the callee removes them
// (__stdcall), -12 when it leaves them to the caller (__cdecl).
int32_t stackChangeAcrossCall(void *fn, uint32_t a, uint32_t b, uint32_t c, uint32_t *result) {
    uint32_t before = 0, after = 0, rv = c, x = a, y = b;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %%eax\n\t"
        "pushl %%edx\n\t"
        "pushl %%ecx\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&S"(before), "=&D"(after), "+a"(rv), "+c"(x), "+d"(y)
        : "b"(fn)
        : "memory", "cc");
    *result = rv;
    return static_cast<int32_t>(after - before);
}

uint32_t word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Two functions of known conventions, to show that the measure tells them
// apart.
__attribute__((noinline)) uint32_t __cdecl sumCdecl(uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }
__attribute__((noinline)) uint32_t __stdcall sumStdcall(uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }

TEST(SkfStdcallProbeWin32, TellsTheConventionsApart) {
    uint32_t rv = 0;
    EXPECT_EQ(stackChangeAcrossCall(reinterpret_cast<void *>(&sumCdecl), 1, 2, 3, &rv), -12);
    EXPECT_EQ(rv, 6u);
    EXPECT_EQ(stackChangeAcrossCall(reinterpret_cast<void *>(&sumStdcall), 1, 2, 3, &rv), 0);
    EXPECT_EQ(rv, 6u);
}

class SkfStdcallWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        tevo::test::freshCommonAppData(true);
        store_ = tevo::test::makeTempDir("stdcall") + "/store";
        // cmd /c drops the first and the last quote of the line: a pair
        // around it keeps the program's own.
        std::string out;
        ASSERT_EQ(0, tevo::test::runCommand("\"\"" + tevo::test::binDir() + "/softskf-util.exe\" --store \"" + store_ +
                                                "\" create-device --name D1 --no-dev-auth 2>&1\"",
                                            &out))
            << out;
        ::_putenv_s("SOFTSKF_STORE", store_.c_str());
        ASSERT_EQ(tevo::device::skf_init(driver_, "softskf.dll", 0x1), 0);
    }
    void TearDown() override {
        if (driver_.module) tevo::platform::closeLibrary(driver_.module);
    }

    std::string store_;
    SkfDriver driver_;
};

TEST_F(SkfStdcallWin32, BindsTheUndecoratedExportsByName) {
    int missing = 0;
#define TEVO_COUNT_MISSING(name) missing += driver_.name == nullptr;
    TEVO_SKF_COMMON_ROLES(TEVO_COUNT_MISSING)
#undef TEVO_COUNT_MISSING
    EXPECT_EQ(missing, 0) << "the token exports every common role";
    // Every function of skf.h, the vendor extensions too, by its plain name.
    std::string absent;
#define TEVO_CHECK_EXPORT(name) \
    if (!tevo::platform::librarySymbol(driver_.module, #name)) absent += " " #name;
    SKF_FUNCTION_NAMES(TEVO_CHECK_EXPORT)
#undef TEVO_CHECK_EXPORT
    EXPECT_EQ(absent, "");
    EXPECT_EQ(reinterpret_cast<void *>(driver_.SKF_EnumDev),
              tevo::platform::librarySymbol(driver_.module, "SKF_EnumDev"));
    for (const char *decorated : {"SKF_EnumDev@12", "_SKF_EnumDev@12", "_SKF_EnumDev", "SKF_ECCSignData@16"})
        EXPECT_EQ(tevo::platform::librarySymbol(driver_.module, decorated), nullptr) << decorated;
}

TEST_F(SkfStdcallWin32, TheExportRemovesItsArguments) {
    ASSERT_NE(driver_.SKF_EnumDev, nullptr);
    ULONG size = 0;
    uint32_t rv = 0xFFFFFFFFu;
    // SKF_EnumDev(TRUE, NULL, &size): the length of the name list.
    EXPECT_EQ(stackChangeAcrossCall(reinterpret_cast<void *>(driver_.SKF_EnumDev), TRUE, 0, word(&size), &rv), 0);
    EXPECT_EQ(rv, static_cast<uint32_t>(SAR_OK));
    EXPECT_EQ(size, 4u) << "\"D1\" and two terminators";
}

// Many calls through the gateway: a caller and callee that disagreed on who
// removes the arguments would move the stack a little with every call.
TEST_F(SkfStdcallWin32, TheGatewayCallsTheDriverRepeatedly) {
    for (int i = 0; i < 2000; ++i) {
        char names[16] = {};
        ULONG size = sizeof names;
        ASSERT_EQ(tevo::device::listDevices(driver_, names, &size), static_cast<ULONG>(SAR_OK)) << i;
        ASSERT_STREQ(names, "D1") << i;
        DEVHANDLE dev = nullptr;
        ASSERT_EQ(tevo::device::connectDevice(driver_, names, &dev), static_cast<ULONG>(SAR_OK)) << i;
        ASSERT_NE(dev, nullptr);
        tevo::device::disconnectDevice(driver_, dev);
    }
}

}  // namespace
