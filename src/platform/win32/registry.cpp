// The machine registry of the system, under HKEY_LOCAL_MACHINE:
// RegOpenKeyEx and RegQueryValueEx (ANSI names, as the library's texts).
// The answers are those of the registry-file reader of the Linux build: a
// missing key -200, a missing or oversized value -201, a value that is not
// a string -202.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace tevo::platform {

namespace {

// A key path as the registry takes it: no surrounding blanks.
std::string trimmed(const char *s) {
    std::string t = s;
    const char *blanks = " \t";
    size_t b = t.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    size_t e = t.find_last_not_of(blanks);
    return t.substr(b, e - b + 1);
}

}  // namespace

std::string registryFilePath() { return "HKEY_LOCAL_MACHINE"; }

int xreg_query_string(const char *keyPath, const char *valueName, char *out, uint32_t outSize) {
    if (out && outSize > 0) out[0] = '\0';
    if (!keyPath) return kRegKeyNotOpen;
    const std::string key = trimmed(keyPath);
    if (key.empty()) return kRegKeyNotOpen;
    HKEY hkey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS)
        return kRegKeyNotOpen;
    const char *name = (valueName && *valueName) ? valueName : nullptr;
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(hkey, name, nullptr, &type, nullptr, &size);
    int result = kRegOk;
    std::vector<char> data;
    if (rc != ERROR_SUCCESS) {
        result = kRegValueUnreadable;
    } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
        result = kRegNotString;
    } else {
        data.resize(size + 1);
        DWORD got = size;
        rc = RegQueryValueExA(hkey, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &got);
        if (rc != ERROR_SUCCESS) result = kRegValueUnreadable;
        data.resize(rc == ERROR_SUCCESS ? got : 0);
    }
    RegCloseKey(hkey);
    if (result != kRegOk) return result;
    // The stored bytes may or may not end with their terminator.
    size_t len = strnlen(data.data(), data.size());
    if (!out || len >= outSize) return kRegValueUnreadable;
    if (len > 0) std::memcpy(out, data.data(), len);
    out[len] = '\0';
    return kRegOk;
}

int xreg_set_string(const char *keyPath, const char *valueName, const char *value) {
    if (!keyPath || !value) return kRegWriteFailed;
    const std::string key = trimmed(keyPath);
    if (key.empty() || std::strpbrk(value, "\r\n")) return kRegWriteFailed;
    HKEY hkey = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &hkey, nullptr) != ERROR_SUCCESS)
        return kRegWriteFailed;
    const char *name = (valueName && *valueName) ? valueName : nullptr;
    LONG rc = RegSetValueExA(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                             static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(hkey);
    return rc == ERROR_SUCCESS ? kRegOk : kRegWriteFailed;
}

}  // namespace tevo::platform
