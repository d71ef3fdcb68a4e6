// An SKF driver loaded with dlopen, as the SAF library loads one, with every
// entry point of skf.h resolved (null when the driver lacks it), and small
// RAII holders for its device, application and container handles.
#pragma once

#include <string>
#include <stdexcept>
#include <vector>

#include "pki/ossl_ptr.h"
#include "skf.h"

namespace tevo::pki {

// Path of the software token in the build tree (build/lib/libsoftskf.so).
std::string defaultDriverPath();
// Path of its admin tool (build/bin/softskf-util).
std::string defaultUtilPath();

class TokenDriver {
public:
    // Loads `path` (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE: the library stays
    // mapped after the destructor's dlclose); throws PkiError when it cannot.
    explicit TokenDriver(const std::string &path = defaultDriverPath());
    ~TokenDriver();
    TokenDriver(const TokenDriver &) = delete;
    TokenDriver &operator=(const TokenDriver &) = delete;

    const std::string &path() const { return path_; }
    void *handle() const { return handle_; }
    // dlsym of any symbol (null when absent), e.g. the SOFTSKF_ test controls.
    void *symbol(const char *name) const;

#define TEVO_PKI_SKF_MEMBER(name) PFN_##name name = nullptr;
    SKF_FUNCTION_NAMES(TEVO_PKI_SKF_MEMBER)
#undef TEVO_PKI_SKF_MEMBER

private:
    std::string path_;
    void *handle_ = nullptr;
};

// Throws PkiError naming `what` unless rv is SAR_OK.
void checkSar(ULONG rv, const char *what);

// The entry point, or PkiError naming it when the driver lacks it.
template <typename F>
F requireEntry(F f, const char *name) {
    if (!f) throw PkiError(std::string("test PKI: driver lacks ") + name);
    return f;
}

// Names from a double-NUL-terminated SKF name list.
std::vector<std::string> splitNameList(const char *list, size_t size);

// RAII handles; each closes itself through the driver that opened it.
class DeviceHandle {
public:
    DeviceHandle(const TokenDriver &driver, const std::string &deviceName);  // SKF_ConnectDev
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle &) = delete;
    DeviceHandle &operator=(const DeviceHandle &) = delete;
    DEVHANDLE get() const { return h_; }

private:
    const TokenDriver &driver_;
    DEVHANDLE h_ = nullptr;
};

class ApplicationHandle {
public:
    ApplicationHandle(const TokenDriver &driver, HAPPLICATION h) : driver_(driver), h_(h) {}
    ~ApplicationHandle();
    ApplicationHandle(const ApplicationHandle &) = delete;
    ApplicationHandle &operator=(const ApplicationHandle &) = delete;
    HAPPLICATION get() const { return h_; }

private:
    const TokenDriver &driver_;
    HAPPLICATION h_;
};

class ContainerHandle {
public:
    ContainerHandle(const TokenDriver &driver, HCONTAINER h) : driver_(driver), h_(h) {}
    ~ContainerHandle();
    ContainerHandle(const ContainerHandle &) = delete;
    ContainerHandle &operator=(const ContainerHandle &) = delete;
    HCONTAINER get() const { return h_; }

private:
    const TokenDriver &driver_;
    HCONTAINER h_;
};

// Names of the devices the driver enumerates (present ones only).
std::vector<std::string> enumerateDevices(const TokenDriver &driver);

}  // namespace tevo::pki
