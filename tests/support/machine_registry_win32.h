// The machine registry of the Windows build's tests (HKEY_LOCAL_MACHINE),
// without <windows.h> in the test files: its types clash with those of
// saf.h and skf.h.
#pragma once

#include <cstdint>
#include <string>

namespace tevo::test {

// Deletes the key and everything below it; true when it is gone.
bool machineRegistryDeleteTree(const std::string &keyPath);
// Stores a string value (REG_SZ) or a DWORD value, creating the key.
bool machineRegistrySetString(const std::string &keyPath, const std::string &name, const std::string &value);
bool machineRegistrySetDword(const std::string &keyPath, const std::string &name, uint32_t value);

// The registry is shared by every test process, which ctest runs side by
// side: a test that writes it holds this turn (a named mutex) meanwhile.
class MachineRegistryTurn {
public:
    MachineRegistryTurn();
    ~MachineRegistryTurn();
    MachineRegistryTurn(const MachineRegistryTurn &) = delete;
    MachineRegistryTurn &operator=(const MachineRegistryTurn &) = delete;

private:
    void *mutex_;
};

}  // namespace tevo::test
