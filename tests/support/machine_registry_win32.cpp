/*
 * Writes and deletes values under HKEY_LOCAL_MACHINE and lets test processes take turns through a
 * named mutex. The functions do not take the turn themselves; the caller holds it around them.
 */
#include "support/machine_registry_win32.h"

#include <windows.h>

namespace tevo::test {

// A key that was not there counts as deleted, so clean-up can run twice.
bool machineRegistryDeleteTree(const std::string &keyPath) {
    const LONG rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

namespace {

bool setValue(const std::string &keyPath, const std::string &name, DWORD type, const void *data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE *>(data), size);
    // Closed whether or not the value was stored.
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

bool machineRegistrySetString(const std::string &keyPath, const std::string &name, const std::string &value) {
    // The size of a REG_SZ includes its ending zero: "abc" is stored as 4 bytes.
    return setValue(keyPath, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool machineRegistrySetDword(const std::string &keyPath, const std::string &name, uint32_t value) {
    const DWORD v = value;
    return setValue(keyPath, name, REG_DWORD, &v, sizeof v);
}

// Blocks until the turn is free.
MachineRegistryTurn::MachineRegistryTurn() : mutex_(CreateMutexA(nullptr, FALSE, "tevo-tests-machine-registry")) {
    if (mutex_) WaitForSingleObject(static_cast<HANDLE>(mutex_), INFINITE);
}

// A mutex can be released only by the thread that owns it, so the object must be destroyed on the
// thread that made it.
MachineRegistryTurn::~MachineRegistryTurn() {
    if (!mutex_) return;
    ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace tevo::test
