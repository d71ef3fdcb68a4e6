// TEVO_CLIENT_SAF.dll loaded by its name through the DLL search order, its
// exports found undecorated and called with the caller-cleans convention.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using GetVersionFn = uint32_t (*)(uint32_t *);

TEST(DllLoadWin32, LoadsByNameAndCallsAnExport) {
    HMODULE dll = LoadLibraryA("TEVO_CLIENT_SAF.dll");
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    auto getVersion = reinterpret_cast<GetVersionFn>(reinterpret_cast<void *>(GetProcAddress(dll, "SAF_GetVersion")));
    ASSERT_NE(getVersion, nullptr);
    uint32_t version = 0;
    EXPECT_EQ(getVersion(&version), 0u);
    EXPECT_NE(version, 0u);
    // Decorated forms are not exported.
    EXPECT_EQ(GetProcAddress(dll, "_SAF_GetVersion"), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "SAF_GetVersion@4"), nullptr);
    EXPECT_TRUE(FreeLibrary(dll));
}

}  // namespace
