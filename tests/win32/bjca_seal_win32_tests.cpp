// The BJCA seal reader against its COM server's test double, registered
// under the reader's ProgID by the test itself: the seal
// read through S_SAF_ReadStampData (provider 3), each failure with its log
// line, and COM left on the thread as it was found.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "bjca_com_double.h"
#include "bjca_seal_read.h"

namespace {

constexpr wchar_t kProgIdKey[] = L"XTXAppCOM.XTXApp.1";
constexpr wchar_t kClsid[] = L"{5D0B9E3A-61C7-4F28-A4D3-8E2F7B196C05}";
constexpr wchar_t kClsidKey[] = L"CLSID\\{5D0B9E3A-61C7-4F28-A4D3-8E2F7B196C05}";
const uint32_t kReadFailed = bjca_test::readFailedCode();

std::wstring besideThisProgram(const wchar_t *file) {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + file;
}

// The classes are registered in HKEY_CLASSES_ROOT (Wine 8 does not merge
// the user's classes into it), else, without the rights for it, for the user
// in HKCU\Software\Classes (which Windows merges).
struct ClassesRoot {
    HKEY root;
    const wchar_t *prefix;
};
const ClassesRoot kClassesRoots[] = {{HKEY_CLASSES_ROOT, L""}, {HKEY_CURRENT_USER, L"Software\\Classes\\"}};

bool setValue(const ClassesRoot &at, const std::wstring &key, const std::wstring &value,
              const wchar_t *name = nullptr) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(at.root, (at.prefix + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// The CLSID the ProgID names under `root` + `prefix`, or empty.
std::wstring progIdClass(HKEY root, const std::wstring &prefix) {
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(root, (prefix + kProgIdKey + L"\\CLSID").c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return {};
    return value;
}

// Removes this test's registration: the class of its own CLSID, and the
// ProgID only where it names that class (never another server's).
void unregisterServer() {
    for (const ClassesRoot &at : kClassesRoots) {
        if (progIdClass(at.root, at.prefix) == kClsid)
            RegDeleteTreeW(at.root, (at.prefix + std::wstring(kProgIdKey)).c_str());
        RegDeleteTreeW(at.root, (at.prefix + std::wstring(kClsidKey)).c_str());
    }
}

// Registers the class of the ProgID as an in-process server in `dll`, usable
// from either kind of apartment.
bool registerServer(const std::wstring &dll) {
    for (const ClassesRoot &at : kClassesRoots) {
        if (setValue(at, std::wstring(kProgIdKey) + L"\\CLSID", kClsid) &&
            setValue(at, std::wstring(kClsidKey) + L"\\InprocServer32", dll) &&
            setValue(at, std::wstring(kClsidKey) + L"\\InprocServer32", L"Both", L"ThreadingModel"))
            return true;
        unregisterServer();
    }
    return false;
}

// True when the calling thread has no COM apartment left: it can still join
// the multithreaded one afresh (an apartment left open would answer
// RPC_E_CHANGED_MODE or S_FALSE).
bool threadHasNoApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_OK;
}

class BjcaSealWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's log in a folder of this test's own.
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        appData_ = std::string(temp) + "tevo_bjca_" + std::to_string(GetCurrentProcessId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(appData_);
        std::filesystem::create_directories(appData_ + "/TEVO/log");
        ASSERT_EQ(_putenv_s("TEVO_COMMON_APPDATA", appData_.c_str()), 0);
        tevo::log::resetPathsForTest();
        tevo::log::setDefaultPaths();

        dllPath_ = besideThisProgram(L"bjca_com_double.dll");
        dll_ = LoadLibraryW(dllPath_.c_str());
        ASSERT_NE(dll_, nullptr) << "error " << GetLastError();
        auto control = reinterpret_cast<bjca_double::ControlFn>(
            reinterpret_cast<void *>(GetProcAddress(dll_, "BjcaDoubleControl")));
        ASSERT_NE(control, nullptr);
        ctl_ = control();
        *ctl_ = bjca_double::Control{};
        wcscpy_s(ctl_->sn, std::size(ctl_->sn), L"BJ2024000117");
        wcscpy_s(ctl_->seal, std::size(ctl_->seal), L"MIIBszCCAVmgAwIBAgIUSEAL+/=");
        unregisterServer();
        const std::wstring installed = progIdClass(HKEY_CLASSES_ROOT, L"");
        if (!installed.empty())
            GTEST_SKIP() << "the ProgID is registered to another server on this system; its registration is kept";
        ASSERT_TRUE(threadHasNoApartment());
    }
    void TearDown() override {
        unregisterServer();
        if (dll_) FreeLibrary(dll_);
        tevo::log::resetPathsForTest();
        std::error_code ec;
        std::filesystem::remove_all(appData_, ec);
    }

    uint32_t read(std::vector<uint8_t> *seal) { return bjca_test::readBjcaSeal(seal); }
    std::string logText() const {
        std::ifstream in(appData_ + "/TEVO/log/tevo_client_saf.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // The log is written in the C run-time's text mode: CR LF line ends.
        std::string text = ss.str();
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
        return text;
    }
    bool logHas(const std::string &text) const { return logText().find(text) != std::string::npos; }

    std::string appData_;
    std::wstring dllPath_;
    HMODULE dll_ = nullptr;
    bjca_double::Control *ctl_ = nullptr;
};

TEST_F(BjcaSealWin32, ReadsTheSealOfTheFirstDevice) {
    ASSERT_TRUE(registerServer(dllPath_));
    std::vector<uint8_t> seal;
    ASSERT_EQ(read(&seal), 0u) << logText();
    EXPECT_EQ(std::string(seal.begin(), seal.end()), "MIIBszCCAVmgAwIBAgIUSEAL+/=");
    // Index 0, then the serial number it gave and the seal name as true BSTRs.
    EXPECT_EQ(ctl_->snCalls, 1);
    EXPECT_EQ(ctl_->snIndex, 0);
    EXPECT_EQ(ctl_->sealCalls, 1);
    EXPECT_STREQ(ctl_->sealSn, L"BJ2024000117");
    EXPECT_EQ(ctl_->sealSnLen, 12u);
    EXPECT_STREQ(ctl_->sealName, L"SEAL01");
    EXPECT_EQ(ctl_->sealNameLen, 6u);
    // The object released, COM uninitialised.
    EXPECT_EQ(ctl_->objectsMade, 1);
    EXPECT_EQ(ctl_->liveObjects, 0);
    EXPECT_TRUE(threadHasNoApartment());
    EXPECT_EQ(logText(), "");
}

TEST_F(BjcaSealWin32, SealTextInTheAnsiCodePage) {
    ASSERT_TRUE(registerServer(dllPath_));
    // A Latin letter with its accent: in the system's ANSI code page, as the
    // system converts it (one byte in 1252, two in 936, two in UTF-8).
    const wchar_t text[] = L"caf\u00E9 seal";
    char expected[32] = {};
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, expected, sizeof expected, nullptr,
                                      GetACP() == CP_UTF8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no e with acute accent";
    wcscpy_s(ctl_->seal, std::size(ctl_->seal), text);
    std::vector<uint8_t> seal;
    ASSERT_EQ(read(&seal), 0u) << logText();
    EXPECT_EQ(std::string(seal.begin(), seal.end()), std::string(expected));
}

TEST_F(BjcaSealWin32, SealTextOutsideTheAnsiCodePageFails) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8: every text has its form there";
    ASSERT_TRUE(registerServer(dllPath_));
    // A character of no ANSI code page but UTF-8 (Old Italic, a surrogate pair).
    wcscpy_s(ctl_->seal, std::size(ctl_->seal), L"seal \xD800\xDF00");
    std::vector<uint8_t> seal;
    EXPECT_EQ(read(&seal), kReadFailed);
    EXPECT_TRUE(seal.empty());
    EXPECT_TRUE(logHas("BJcaSealGetSealData,sealdata not in the ANSI code page\n")) << logText();
    EXPECT_EQ(ctl_->liveObjects, 0);
    EXPECT_TRUE(threadHasNoApartment());
}

struct FailureCase {
    int32_t mode;
    const char *line;
    int32_t sealCalls;  // whether the seal method is reached
};

TEST_F(BjcaSealWin32, EachFailureEndsTheReadWithItsLine) {
    const FailureCase cases[] = {
        {bjca_double::kSnEmpty, "BJcaSealGetSealData,BJCA->GetDeviceSNByIndex is null\n", 0},
        {bjca_double::kSnNull, "BJcaSealGetSealData,BJCA->GetDeviceSNByIndex is null\n", 0},
        {bjca_double::kSnFails, "BJcaSealGetSealData,BJCA->GetDeviceSNByIndex error!\n", 0},
        {bjca_double::kSealEmpty, "sealdata is null\n", 1},
        {bjca_double::kSealNull, "sealdata is null\n", 1},
        {bjca_double::kSealFails, "BJcaSealGetSealData,BJCA->sealdata error!\n", 1},
        {bjca_double::kCreateFails, "BJcaSealGetSealData,CoCreateInstance error!\n", 0},
    };
    ASSERT_TRUE(registerServer(dllPath_));
    const std::string logFile = appData_ + "/TEVO/log/tevo_client_saf.log";
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(logFile);
        const int32_t made = ctl_->objectsMade;
        ctl_->mode = c.mode;
        ctl_->sealCalls = 0;
        std::vector<uint8_t> seal = {1, 2, 3};
        EXPECT_EQ(read(&seal), kReadFailed);
        EXPECT_TRUE(seal.empty());
        const std::string text = logText();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(text.find("S_SAF_ReadStampData, BJcaSealGetSealData rv=-12\n"), std::string::npos) << text;
        EXPECT_EQ(ctl_->sealCalls, c.sealCalls);
        EXPECT_EQ(ctl_->objectsMade, made + (c.mode == bjca_double::kCreateFails ? 0 : 1));
        EXPECT_EQ(ctl_->liveObjects, 0);
        EXPECT_TRUE(threadHasNoApartment());
    }
}

TEST_F(BjcaSealWin32, ClassNotRegistered) {
    std::vector<uint8_t> seal;
    EXPECT_EQ(read(&seal), kReadFailed);
    EXPECT_TRUE(logHas("BJcaSealGetSealData,CLSIDFromProgID error!\n")) << logText();
    EXPECT_TRUE(logHas("S_SAF_ReadStampData, BJcaSealGetSealData rv=-12\n")) << logText();
    EXPECT_TRUE(threadHasNoApartment());
}

TEST_F(BjcaSealWin32, RegisteredServerThatDoesNotLoad) {
    ASSERT_TRUE(registerServer(besideThisProgram(L"bjca_no_such_server.dll")));
    std::vector<uint8_t> seal;
    EXPECT_EQ(read(&seal), kReadFailed);
    EXPECT_TRUE(logHas("BJcaSealGetSealData,CoCreateInstance error!\n")) << logText();
    EXPECT_TRUE(threadHasNoApartment());
}

// A thread already in the multithreaded apartment reads in it and keeps it.
TEST_F(BjcaSealWin32, ThreadInTheMultithreadedApartmentKeepsIt) {
    ASSERT_TRUE(registerServer(dllPath_));
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::vector<uint8_t> seal;
    EXPECT_EQ(read(&seal), 0u) << logText();
    EXPECT_EQ(std::string(seal.begin(), seal.end()), "MIIBszCCAVmgAwIBAgIUSEAL+/=");
    EXPECT_EQ(ctl_->liveObjects, 0);
    // Still in it: joining again is counted (S_FALSE), not a new apartment.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
    EXPECT_TRUE(threadHasNoApartment());
}

}  // namespace
