// The Win32 platform module: loading, registry, folders, code pages, files
// and COM, against the system (Wine when cross-built).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/com_objects.h"
#include "platform/dynload.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "platform/registry.h"
#include "platform/win32/prompt_resources.h"

namespace tevo::platform {
namespace {

// The system's form is the bare name plus ".dll", with no "lib" in front.
TEST(PlatformWin32, LibraryNamesAreTheSystemNames) {
    EXPECT_STREQ(TEVO_PLATFORM_LIBRARY_NAME("tevo_skf_scan"), "tevo_skf_scan.dll");
    EXPECT_STREQ(TEVO_PLATFORM_LIBRARY_NAME("KeyHistory"), "KeyHistory.dll");
}

TEST(PlatformWin32, LoadsSystemLibraryAndSymbol) {
    DynamicLibrary lib("kernel32.dll");
    ASSERT_TRUE(lib.isOpen()) << lastLibraryError();
    // The library is found and one symbol resolves, while an unknown symbol gives null and leaves
    // an error text behind.
    EXPECT_NE(lib.symbol("GetTickCount"), nullptr);
    EXPECT_EQ(lib.symbol("NoSuchFunctionAnywhere"), nullptr);
    EXPECT_FALSE(lastLibraryError().empty());
}

TEST(PlatformWin32, MissingLibraryFailsWithText) {
    EXPECT_EQ(openLibrary("tevo_no_such_library.dll"), nullptr);
    // The text must name the library, so that a log line made from it tells which one was missing.
    EXPECT_NE(lastLibraryError().find("tevo_no_such_library.dll"), std::string::npos);
    EXPECT_EQ(openLibrary(""), nullptr);
}

// Relative to HKEY_LOCAL_MACHINE, as the direct registry calls below show; the test therefore
// needs the right to write there.
constexpr char kKey[] = "SOFTWARE\\TEVO\\PlatformWin32Test";

TEST(PlatformWin32, RegistryAnswersAsTheRegistryFileDoes) {
    ASSERT_EQ(xreg_set_string(kKey, "Path", "C:\\tevo\\drivers"), kRegOk);
    // A null name sets the key's default value; the query further down reads the same value with
    // an empty name.
    ASSERT_EQ(xreg_set_string(kKey, nullptr, "default"), kRegOk);
    char out[64];
    EXPECT_EQ(xreg_query_string(kKey, "Path", out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "C:\\tevo\\drivers");
    EXPECT_EQ(xreg_query_string(kKey, "", out, sizeof out), kRegOk);
    EXPECT_STREQ(out, "default");
    // Too small a buffer: not read, empty.
    EXPECT_EQ(xreg_query_string(kKey, "Path", out, 4), kRegValueUnreadable);
    EXPECT_STREQ(out, "");
    // A missing value and a missing key give different codes, so a caller can tell them apart.
    EXPECT_EQ(xreg_query_string(kKey, "Missing", out, sizeof out), kRegValueUnreadable);
    EXPECT_EQ(xreg_query_string("SOFTWARE\\TEVO\\NoSuchKey", "Path", out, sizeof out), kRegKeyNotOpen);
    // A value that is not a string.
    HKEY key = nullptr;
    // Opened directly because the value to write is a number, and xreg_set_string writes text.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    DWORD number = 42;
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(xreg_query_string(kKey, "Number", out, sizeof out), kRegNotString);
    // Removes the test key with its values; the TEVO key above it stays.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

TEST(PlatformWin32, FoldersComeFromTheSystem) {
    EXPECT_FALSE(localAppDataFolder().empty());
    const std::string temp = tempFolder();
    ASSERT_FALSE(temp.empty());
    // Callers append a file name directly, as FilesByWideNames does, so the separator must already
    // be there.
    EXPECT_TRUE(temp.back() == '\\' || temp.back() == '/');
    EXPECT_EQ(kPathSeparator, '\\');
}

TEST(PlatformWin32, CodePage936RoundTrip) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // two Chinese characters
    std::string gbk;
    ASSERT_EQ(xencoding_utf8_to_cp936(utf8, &gbk), kCodePageOk);
    EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4");
    std::string back;
    ASSERT_EQ(xencoding_cp936_to_utf8(gbk, &back), kCodePageOk);
    EXPECT_EQ(back, utf8);
    // The GBK text takes 4 bytes, so 3 are too few. The result is an empty string, not the first
    // character alone.
    char buf[3];
    EXPECT_EQ(xencoding_utf8_to_cp936(utf8.data(), utf8.size(), buf, sizeof buf), kCodePageNoRoom);
    EXPECT_STREQ(buf, "");
}

TEST(PlatformWin32, RefusesTextNotValidOrNotRepresentable) {
    std::string out;
    // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the input itself is invalid.
    EXPECT_EQ(xencoding_convert(kCodePageUtf8, kCodePageGbk, std::string_view("\xC3", 1), &out), kCodePageBadText);
    // U+00E9 has no form in code page 936's double-byte set without a best fit.
    EXPECT_EQ(xencoding_convert(kCodePageUtf8, "ASCII", std::string_view("\xC3\xA9", 2), &out), kCodePageBadText);
    EXPECT_EQ(xencoding_convert("NO-SUCH-CODEPAGE", kCodePageUtf8, std::string_view("a"), &out), kCodePageUnknown);
}

TEST(PlatformWin32, Utf16AndUtf32) {
    std::u16string wide;
    // U+1F600 lies above U+FFFF and so takes two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, whose
    // top ten bits are 0x3D, giving 0xD800 + 0x3D = 0xD83D.
    ASSERT_EQ(xencoding_utf8_to_utf16("\xF0\x9F\x98\x80", &wide), kCodePageOk);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], 0xD83D);
    std::string back;
    ASSERT_EQ(xencoding_utf16_to_utf8(wide, &back), kCodePageOk);
    EXPECT_EQ(back, "\xF0\x9F\x98\x80");
    std::string latin;
    // The length is given because the text begins with zero bytes; taken as a C string it would be
    // empty.
    ASSERT_EQ(xencoding_convert("UTF-32BE", kCodePageUtf8, std::string_view("\0\0\0\x41", 4), &latin), kCodePageOk);
    EXPECT_EQ(latin, "A");
    ASSERT_EQ(xencoding_convert("UTF-16BE", kCodePageUtf8, std::string_view("\x4E\x2D", 2), &latin), kCodePageOk);
    EXPECT_EQ(latin, "\xE4\xB8\xAD");
}

TEST(PlatformWin32, AnsiCodePageIsTheSystems) {
    const std::string cp = ansiCodePage();
    // With an ANSI code page of 1252 the name is "CP1252"; a system set to UTF-8 may give the
    // UTF-8 name instead.
    EXPECT_TRUE(cp == kCodePageUtf8 || cp == "CP" + std::to_string(GetACP())) << cp;
}

TEST(PlatformWin32, FilesByWideNames) {
    // A name outside ASCII, in the ANSI code page.
    std::wstring wname = L"tevo_\u00e9t\u00e9.bin";
    std::string name;
    char ansi[MAX_PATH];
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS the accents could silently become plain letters and usedDefault
    // would stay false.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wname.c_str(), -1, ansi, sizeof ansi, nullptr,
                                &usedDefault);
    // When the conversion fails or had to replace a character, a plain ASCII name is used, so the
    // rest of the test still runs.
    name = (n > 0 && !usedDefault) ? std::string(ansi) : std::string("tevo_files.bin");
    const std::string path = tempFolder() + name;
    {
        ReplacingOutputFile out;
        ASSERT_TRUE(out.open(path));
        EXPECT_EQ(out.write("hello", 5), 5u);
        ASSERT_TRUE(out.commit());
    }
    {
        // The file exists now, so this commit has to replace it; the read below must find the 6
        // new bytes and nothing of "hello".
        ReplacingOutputFile out;
        ASSERT_TRUE(out.open(path));
        EXPECT_EQ(out.write("world!", 6), 6u);
        ASSERT_TRUE(out.commit());
    }
    InputFile in;
    ASSERT_TRUE(in.open(path));
    EXPECT_EQ(in.size(), 6u);
    char buf[16] = {};
    EXPECT_EQ(in.read(buf, sizeof buf), 6u);
    // Comparing as a C string works because buf was zeroed and is longer than the file.
    EXPECT_STREQ(buf, "world!");
    // Closed first, since an open handle can keep Windows from deleting the file.
    in.close();
    std::wstring wpath;
    wchar_t w[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w, MAX_PATH);
    EXPECT_TRUE(DeleteFileW(w));
    EXPECT_FALSE(in.open(path));
}

TEST(PlatformWin32, ComReportsAClassNotRegistered) {
    EXPECT_TRUE(comAvailable());
    ComApartment com;
    ASSERT_EQ(com.status(), kComOk);
    const unsigned char iid[16] = {};
    // Starts as a non-null value, so the null check at the end proves that a failed call clears
    // the pointer.
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(comCreateObject(u"Tevo.NoSuchClass.1", iid, &object), kComNotRegistered);
    EXPECT_EQ(object, nullptr);
}

// Finds the dialog by its caption, checks its prompt, types `text` (unless
// null) and presses OK or Cancel.  False when no dialog showed in time, or
// the dialog call returned (`returned`) without one.
bool driveDialog(const std::atomic<bool> &returned, const wchar_t *caption, const wchar_t *prompt,
                 const wchar_t *text, bool ok) {
    // Looks every 50 ms, at most 200 times, so it gives up after about 10 seconds. #32770 is the
    // system's window class for dialogs.
    for (int i = 0; i < 200 && !returned; ++i) {
        HWND dlg = FindWindowW(L"#32770", caption);
        if (dlg) {
            wchar_t shown[256] = {};
            GetDlgItemTextW(dlg, TEVO_IDC_PROMPT, shown, 256);
            if (std::wstring(shown) != prompt) return false;
            if (text) SetDlgItemTextW(dlg, TEVO_IDC_TEXT, text);
            // Posted, not sent, so this thread does not wait while the dialog handles the button
            // and closes.
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
            return true;
        }
        Sleep(50);
    }
    return false;
}

TEST(PlatformWin32, PinDialogOkDeliversTheEnteredText) {
    bool driven = false;
    std::atomic<bool> returned{false};
    // promptDialog blocks its thread until the dialog closes, so the "user" has to run on another
    // one, started beforehand.
    std::thread user([&] { driven = driveDialog(returned, L"Device PIN", L"Enter the PIN", L"123456", true); });
    char pin[16] = "x";
    // 99 and the "x" in pin are markers that a successful call must overwrite.
    size_t len = 99;
    const DialogResult rc = promptDialog("Device PIN", "Enter the PIN", pin, sizeof pin, &len);
    // Ends the polling at once when no dialog could be made. `driven` is a plain bool and is read
    // only after the join.
    returned = true;
    user.join();
    if (rc == DialogResult::kNotCreated && !driven) GTEST_SKIP() << "no display for the dialog (run under xvfb-run)";
    ASSERT_TRUE(driven);
    EXPECT_EQ(rc, DialogResult::kOk);
    EXPECT_STREQ(pin, "123456");
    EXPECT_EQ(len, 6u);
}

TEST(PlatformWin32, PinDialogCutsTheTextToTheBuffer) {
    bool driven = false;
    std::atomic<bool> returned{false};
    std::thread user([&] { driven = driveDialog(returned, L"Short PIN", L"PIN:", L"abcdefgh", true); });
    // Room for 4 characters and the terminator: of the 8 typed, "abcd" remains and the call still
    // reports OK.
    char pin[5] = {};
    const DialogResult rc = promptDialog("Short PIN", "PIN:", pin, sizeof pin);
    returned = true;
    user.join();
    if (rc == DialogResult::kNotCreated && !driven) GTEST_SKIP() << "no display for the dialog (run under xvfb-run)";
    EXPECT_EQ(rc, DialogResult::kOk);
    EXPECT_STREQ(pin, "abcd");
}

TEST(PlatformWin32, PinDialogCancelWipesTheBuffer) {
    bool driven = false;
    std::atomic<bool> returned{false};
    std::thread user([&] { driven = driveDialog(returned, L"Cancel me", L"PIN", L"999", false); });
    // Old content that Cancel must clear; the loop below checks all 16 bytes, not just the first.
    char pin[16] = "left over";
    const DialogResult rc = promptDialog("Cancel me", "PIN", pin, sizeof pin);
    returned = true;
    user.join();
    if (rc == DialogResult::kNotCreated && !driven) GTEST_SKIP() << "no display for the dialog (run under xvfb-run)";
    EXPECT_EQ(rc, DialogResult::kCancel);
    for (char c : pin) EXPECT_EQ(c, '\0');
    EXPECT_NE(systemLanguageId(), 0u);
}

}  // namespace
}  // namespace tevo::platform
