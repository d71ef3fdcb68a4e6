// The driver's own file on Windows: the module that holds this function,
// its path in UTF-8.
#include "driver/module_path.h"

#include <windows.h>

namespace softskf::drv {

std::string ownModulePath() {
    HMODULE self = nullptr;
    // The flags make the second argument an address inside the module, not a name, and leave the
    // reference count alone, so there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownModulePath), &self))
        return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        // A result equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    // The lengths are passed explicitly, so no NUL is counted in n.
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace softskf::drv
