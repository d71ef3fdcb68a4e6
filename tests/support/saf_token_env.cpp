#include "support/saf_token_env.h"

#include <stdlib.h>
#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "base/log.h"
#include "pki/module_loader.h"
#include "support/config_signature.h"
#include "support/test_env.h"

namespace tevo::test {

namespace fs = std::filesystem;

std::string flagTag(uint32_t flag) {
    char b[16];
    std::snprintf(b, sizeof b, "f%x", flag);
    return b;
}

std::vector<pki::DeviceLayout> SafTokenEnv::twoDevices() {
    std::vector<pki::DeviceLayout> layout = pki::standardLayout();
    pki::DeviceLayout second = layout[0];
    second.device.name = "SOFTSKF-TEST-2";
    second.device.serial = "TT0000000002";
    second.containers.resize(1);  // one SM2 container
    second.containers[0].name = "TEVO_SM2_B";
    layout.push_back(second);
    return layout;
}

// Configured driver paths hold at most 63 characters: the copies live in a
// short folder of their own under /tmp.
#if defined(_WIN32)
// The system's temporary folder when the copies' paths fit in it, else
// /tmp of the current drive (under Wine the build machine's /tmp; the
// temporary folder there sits under the user's profile, too deep).
static std::string shortTempDir() {
    constexpr size_t kRoomForCopy = 40;  // "tevo-drv-<pid>-<n>/softskf_<tag>.dll"
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '/';
    if (ec || base.size() + kRoomForCopy > 63) base = "/tmp/";
    // The copies stay loaded to the end of the process, and their folders
    // with them: one fresh name per call.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "tevo-drv-%x-%x", static_cast<unsigned>(::_getpid()), counter++);
        const std::string dir = base + name;
        if (::_mkdir(dir.c_str()) == 0) return dir;
    }
    throw std::runtime_error("cannot make a driver folder under " + base);
}
#else
static std::string shortTempDir() {
    char dir[] = "/tmp/tevo-drv-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    return dir;
}
#endif

static pki::ProvisionedStore provisionFresh(const std::string &storeDir, const std::vector<pki::DeviceLayout> &layout) {
    pki::TokenDriver driver;
    return pki::provisionStore(driver, storeDir, layout);
}

SafTokenEnv::SafTokenEnv(const std::vector<pki::DeviceLayout> &layout)
    : appData(freshCommonAppData(true)),
      configFolder(appData + "/TEVO/config/"),
      storeDir(makeTempDir("store")),
      driverDir(shortTempDir()),
      store(provisionFresh(storeDir, layout)) {
    tevo::log::resetPathsForTest();
    tevo::log::setDefaultPaths();
    ::setenv("SOFTSKF_STORE", storeDir.c_str(), 1);
}

SafTokenEnv::~SafTokenEnv() {
    for (void *h : opened_) pki::freeModule(h);
    // On Windows the copies stay loaded (pinned); the system may keep their
    // folder then (Wine removes it).
    std::error_code ec;
    fs::remove_all(driverDir, ec);
}

std::string SafTokenEnv::driverCopy(const std::string &tag) {
#if defined(_WIN32)
    std::string path = driverDir + "/softskf_" + tag + ".dll";
#else
    std::string path = driverDir + "/libsoftskf_" + tag + ".so";
#endif
    if (!fs::exists(path)) fs::copy_file(pki::defaultDriverPath(), path);
    return path;
}

void SafTokenEnv::writeConfig(const std::string &name, const std::vector<DriverEntry> &drivers,
                              const std::string &extraXml) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <deviceLibNum>" << drivers.size()
      << "</deviceLibNum>\n";
    for (size_t i = 0; i < drivers.size(); ++i)
        x << "  <deviceLib" << i + 1 << " flag=\"" << std::hex << drivers[i].flag << std::dec << "\" ca=\"0\">"
          << drivers[i].path << "</deviceLib" << i + 1 << ">\n";
    x << extraXml << "</config>\n";
    const std::string path = configFolder + name;
    writeFile(path, x.str());
#if defined(_WIN32)
    // No shell to run saf-config-sign.exe through: the same signature, made here.
    signConfigFile(path);
#else
    const std::string cmd = "'" + binDir() + "/saf-config-sign' --key '" + sourceDir() +
                            "/keys/dev/config-signing.key.pem' '" + path + "' 2>&1";
    std::string out;
    if (runCommand(cmd, &out) != 0) throw std::runtime_error("saf-config-sign failed: " + out);
#endif
}

void SafTokenEnv::writeFamilyConfig(const std::string &name, const std::vector<uint32_t> &flags) {
    std::vector<DriverEntry> drivers;
    for (uint32_t f : flags) drivers.push_back({driverCopy(flagTag(f)), f});
    writeConfig(name, drivers);
}

std::string SafTokenEnv::logText() const { return readLog(appData + "/TEVO/log/tevo_client_saf.log"); }

void SafTokenEnv::clearLog() const { std::remove((appData + "/TEVO/log/tevo_client_saf.log").c_str()); }

void *SafTokenEnv::driverSymbol(const std::string &path, const char *name) {
#if defined(_WIN32)
    // The same path names the module the library loaded, when it did.
    std::string error;
    void *h = pki::loadPinnedModule(path, &error);
    if (!h) return nullptr;
    opened_.push_back(h);
    return pki::moduleSymbol(h, name);
#else
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h) h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    opened_.push_back(h);
    return dlsym(h, name);
#endif
}

}  // namespace tevo::test
