// The store on Windows belongs to its owner alone: the folders the token
// creates get a protected access list granting only the current user and
// the system account, and the files made in them inherit it (the POSIX
// modes of unit_store_files_test.cpp have no counterpart there).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/test_env.h"

namespace {

std::wstring wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }  // ASCII paths

std::string sidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string out = text;
    LocalFree(text);
    return out;
}

std::string currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    std::string sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        sid = sidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
    CloseHandle(token);
    return sid;
}

struct Acl {
    bool read = false, isProtected = false;
    std::set<std::string> allowed;  // SIDs with every file right
    int others = 0;                 // any other entry
    std::string described;          // the other entries, for messages
};

Acl aclOf(const std::string &path) {
    Acl out;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    out.isProtected = (control & SE_DACL_PROTECTED) != 0;
    out.read = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto *header = static_cast<ACE_HEADER *>(ace);
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
            out.allowed.insert(sidText(reinterpret_cast<PSID>(&allowed->SidStart)));
        else {
            ++out.others;
            char text[64];
            std::snprintf(text, sizeof text, " type %u mask 0x%08lX flags 0x%02X sid ", header->AceType,
                          static_cast<unsigned long>(allowed->Mask), header->AceFlags);
            out.described += text + sidText(reinterpret_cast<PSID>(&allowed->SidStart));
        }
    }
    LocalFree(sd);
    return out;
}

// Under Wine a file's access list is made from its Unix mode bits, and
// entries are not inherited.
bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A store made by softskf-util in a folder it creates, with its parent.
struct MadeStore {
    std::string top, store;
    MadeStore() {
        top = tevo::test::makeTempDir("softskf-acl") + "/made";
        store = top + "/store";
        std::string out;
        // cmd /c drops the first and the last quote of the line: a pair
        // around it keeps the program's own.
        EXPECT_EQ(0, tevo::test::runCommand("\"\"" + tevo::test::binDir() + "/softskf-util.exe\" --store \"" + store +
                                                "\" create-device --name d 2>&1\"",
                                            &out))
            << out;
    }
};

TEST(StoreFilesWin32, FoldersTheTokenMakesGrantOnlyTheUserAndTheSystem) {
    MadeStore made;
    const std::string user = currentUserSid();
    ASSERT_FALSE(user.empty());
    const std::set<std::string> owners = {user, "S-1-5-18"};
    for (const std::string &path : {made.top, made.store}) {
        SCOPED_TRACE(path);
        Acl acl = aclOf(path);
        ASSERT_TRUE(acl.read) << "no access list";
        EXPECT_EQ(acl.allowed, owners);
        EXPECT_EQ(acl.others, 0) << acl.described;
    }
}

// A folder whose list lets everyone write it is refused, and nothing is made
// in it; one that lets everyone read it is taken.
TEST(StoreFilesWin32, RefusesAFolderThatOthersCanWrite) {
    const std::string user = currentUserSid();
    ASSERT_FALSE(user.empty());
    struct Case {
        const char *everyone;  // the rights of Everyone (S-1-1-0)
        bool refused;
    } cases[] = {{"FA", true}, {"FW", true}, {"FR", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.everyone);
        const std::string store = tevo::test::makeTempDir("softskf-acl") + "/store";
        ASSERT_TRUE(CreateDirectoryW(wide(store).c_str(), nullptr));
        const std::string sddl = "D:P(A;OICI;FA;;;" + user + ")(A;OICI;" + c.everyone + ";;;WD)";
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
        DWORD rc = SetNamedSecurityInfoW(const_cast<LPWSTR>(wide(store).c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, dacl, nullptr);
        LocalFree(sd);
        ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
        std::string out;
        int status = tevo::test::runCommand("\"\"" + tevo::test::binDir() + "/softskf-util.exe\" --store \"" + store +
                                                "\" list 2>&1\"",
                                            &out);
        if (c.refused) {
            EXPECT_NE(status, 0) << out;
            EXPECT_NE(out.find("others (S-1-1-0) can write it"), std::string::npos) << out;
            EXPECT_FALSE(tevo::test::fileExists(store + "/softskf.db")) << "nothing is made in a refused folder";
        } else {
            EXPECT_EQ(status, 0) << out;
        }
    }
}

TEST(StoreFilesWin32, TheStoresFilesInheritTheFoldersList) {
    if (underWine())
        GTEST_SKIP() << "Wine makes a file's access list from its Unix mode bits and keeps no inherited or "
                        "protected lists";
    MadeStore made;
    const std::set<std::string> owners = {currentUserSid(), "S-1-5-18"};
    EXPECT_TRUE(aclOf(made.store).isProtected) << "nothing inherited from the parent";
    for (const char *file : {"/softskf.db", "/softskf.key"}) {
        SCOPED_TRACE(file);
        Acl acl = aclOf(made.store + file);
        ASSERT_TRUE(acl.read);
        EXPECT_EQ(acl.allowed, owners);
        EXPECT_EQ(acl.others, 0) << acl.described;
    }
}

}  // namespace
