// A whole test setting for the SAF library over the software token: a fresh
// common application-data folder, a provisioned token store, copies of the
// token driver (one per family flag, each a distinct driver instance), and
// signed configurations naming them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pki/provision.h"

namespace tevo::test {

struct DriverEntry {
    std::string path;
    uint32_t flag;
};

class SafTokenEnv {
public:
    // Provisions `layout` (default: two devices, each with an SM2 and an RSA
    // container) into a fresh store.
    explicit SafTokenEnv(const std::vector<pki::DeviceLayout> &layout = twoDevices());
    ~SafTokenEnv();

    static std::vector<pki::DeviceLayout> twoDevices();

    // A copy of the token driver named libsoftskf_<tag>.so (softskf_<tag>.dll
    // on Windows), sharing the store.
    std::string driverCopy(const std::string &tag);
    // Writes and signs configuration `name` in the configuration folder.
    void writeConfig(const std::string &name, const std::vector<DriverEntry> &drivers,
                     const std::string &extraXml = "");
    // A signed configuration listing one copy per flag, in order.
    void writeFamilyConfig(const std::string &name, const std::vector<uint32_t> &flags);

    std::string logText() const;
    void clearLog() const;

    // A symbol of a driver copy, the one the library loaded when it did (for
    // the SOFTSKF_ test controls).
    void *driverSymbol(const std::string &path, const char *name);

    std::string appData, configFolder, storeDir, driverDir;
    pki::ProvisionedStore store;

private:
    std::vector<void *> opened_;
};

std::string flagTag(uint32_t flag);

}  // namespace tevo::test
