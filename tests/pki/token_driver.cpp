/*
 * Loads an SKF library, resolves its entry points into members and turns error codes into
 * PkiError. The handle classes keep a reference to the TokenDriver and close through it, so the
 * driver must outlive them.
 */
#include "pki/token_driver.h"

#include <cstdio>
#include <vector>

#include "pki/module_loader.h"
#include "pki/ossl_ptr.h"
#include "support/test_env.h"

namespace tevo::pki {

#if defined(_WIN32)
// softskf.dll sits beside the programs in bin/.
std::string defaultDriverPath() { return tevo::test::binDir() + "/softskf.dll"; }
std::string defaultUtilPath() { return tevo::test::binDir() + "/softskf-util.exe"; }
#else
std::string defaultDriverPath() { return tevo::test::libDir() + "/libsoftskf.so"; }
std::string defaultUtilPath() { return tevo::test::binDir() + "/softskf-util"; }
#endif

TokenDriver::TokenDriver(const std::string &path) : path_(path) {
    std::string err;
    handle_ = loadPinnedModule(path, &err);
    if (!handle_) throw PkiError("test PKI: cannot load " + path + ": " + err);
// Assigns each listed member the symbol of the same name. A missing symbol does not fail the load,
// so optional entries need requireEntry or a null test before use.
#define TEVO_PKI_SKF_RESOLVE(name) name = reinterpret_cast<PFN_##name>(moduleSymbol(handle_, #name));
    SKF_FUNCTION_NAMES(TEVO_PKI_SKF_RESOLVE)
#undef TEVO_PKI_SKF_RESOLVE
}

TokenDriver::~TokenDriver() {
    if (handle_) freeModule(handle_);
}

void *TokenDriver::symbol(const char *name) const { return moduleSymbol(handle_, name); }

void checkSar(ULONG rv, const char *what) {
    if (rv == SAR_OK) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", rv);
    throw PkiError(std::string("test PKI: ") + what + " failed with " + code);
}

// Stops at an empty name or at size, whichever comes first. For "A\0B\0\0" with size 5 it reads A,
// skips its NUL, reads B, then meets the closing NUL at index 4.
std::vector<std::string> splitNameList(const char *list, size_t size) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < size && list[i] != '\0') {
        std::string name;
        while (i < size && list[i] != '\0') name.push_back(list[i++]);
        names.push_back(name);
        ++i;
    }
    return names;
}

std::vector<std::string> enumerateDevices(const TokenDriver &driver) {
    auto enumDev = requireEntry(driver.SKF_EnumDev, "SKF_EnumDev");
    ULONG size = 0;
    checkSar(enumDev(TRUE, nullptr, &size), "SKF_EnumDev");
    // Two spare zero bytes keep the buffer non-empty and terminated even when the reported size is
    // 0.
    std::vector<char> list(size + 2, '\0');
    checkSar(enumDev(TRUE, list.data(), &size), "SKF_EnumDev");
    return splitNameList(list.data(), size);
}

DeviceHandle::DeviceHandle(const TokenDriver &driver, const std::string &deviceName) : driver_(driver) {
    std::string name = deviceName;
    checkSar(requireEntry(driver.SKF_ConnectDev, "SKF_ConnectDev")(name.data(), &h_), "SKF_ConnectDev");
}

DeviceHandle::~DeviceHandle() {
    // The status is ignored because a destructor must not throw.
    if (h_ && driver_.SKF_DisConnectDev) driver_.SKF_DisConnectDev(h_);
}

ApplicationHandle::~ApplicationHandle() {
    if (h_ && driver_.SKF_CloseApplication) driver_.SKF_CloseApplication(h_);
}

ContainerHandle::~ContainerHandle() {
    if (h_ && driver_.SKF_CloseContainer) driver_.SKF_CloseContainer(h_);
}

}  // namespace tevo::pki
