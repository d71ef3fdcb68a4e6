// Injected failures and the call log (see softskf_test.h).
#include "driver/token.h"

#include <softskf_test.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace softskf::drv {

namespace {

// mu guards the other fields while exports run; readEnvironment sets the log fields without it, at
// load time.
struct Controls {
    std::mutex mu;
    // A positive count is the number of failures still to come. Zero is not stored: setFailure and
    // injectedFailure erase the entry instead.
    std::unordered_map<std::string, std::pair<ULONG, long>> failures;  // name → (code, count; -1 always)
    bool logOn = false;
    std::string log;
    std::string logFile;
};

Controls *g_controls = nullptr;

// Built on first use, since readEnvironment may need it while the library is still loading.
Controls &controls() {
    if (!g_controls) g_controls = new Controls;
    return *g_controls;
}

// SKF_FUNCTION_NAMES applies the macro to each export name, which turns the list into strings.
const std::unordered_set<std::string> &knownNames() {
    static const std::unordered_set<std::string> names = {
#define SOFTSKF_NAME(n) #n,
        SKF_FUNCTION_NAMES(SOFTSKF_NAME)
#undef SOFTSKF_NAME
    };
    return names;
}

// Replaces an earlier setting for the same name. A count of 0 removes it, -1 keeps it until
// cleared, and anything lower or an unknown name is refused.
bool setFailure(const std::string &name, ULONG sar, long count) {
    if (!knownNames().count(name) || count < -1) return false;
    Controls &c = controls();
    std::lock_guard<std::mutex> lk(c.mu);
    if (count == 0)
        c.failures.erase(name);
    else
        c.failures[name] = {sar, count};
    return true;
}

// SOFTSKF_FAIL and SOFTSKF_CALL_LOG, read once when the library is loaded.
__attribute__((constructor)) void readEnvironment() {
    if (const char *setting = std::getenv("SOFTSKF_FAIL")) {
        std::string all(setting);
        size_t pos = 0;
        // At pos == size one empty item is handled; it has no colon and is skipped, then pos
        // passes the end and the loop stops.
        while (pos <= all.size()) {
            size_t end = all.find(',', pos);
            if (end == std::string::npos) end = all.size();
            std::string item = all.substr(pos, end - pos);
            // "Name:0x10:2" gives c1 = 4 and c2 = 9, so the code is the 4 characters "0x10" and
            // the count 2. Without a second colon the code runs to the end of the item and the
            // count is -1.
            size_t c1 = item.find(':'), c2 = item.find(':', c1 == std::string::npos ? 0 : c1 + 1);
            if (c1 != std::string::npos) {
                ULONG sar = static_cast<ULONG>(std::strtoul(item.substr(c1 + 1, c2 - c1 - 1).c_str(), nullptr, 0));
                long count = c2 == std::string::npos ? -1 : std::strtol(item.substr(c2 + 1).c_str(), nullptr, 10);
                setFailure(item.substr(0, c1), sar, count);
            }
            pos = end + 1;
        }
    }
    if (const char *file = std::getenv("SOFTSKF_CALL_LOG")) {
        if (*file) {
            controls().logFile = file;
            controls().logOn = true;
        }
    }
}

}  // namespace

void freeTestControls() {
    delete g_controls;
    g_controls = nullptr;
}

bool injectedFailure(const char *name, ULONG &sar) {
    Controls &c = controls();
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.failures.find(name);
    if (it == c.failures.end()) return false;
    sar = it->second.first;
    // With a count of 2 the first call leaves 1 and the second erases the entry; -1 is not counted
    // down.
    if (it->second.second > 0 && --it->second.second == 0) c.failures.erase(it);
    return true;
}

void recordCall(const char *name) {
    Controls &c = controls();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!c.logOn) return;
    c.log += name;
    c.log += '\n';
    // Opened and closed for each call, so the line has left the stdio buffer before the export's
    // body runs.
    if (!c.logFile.empty()) {
        // Binary: the lines end with '\n' on Windows too.
        if (FILE *f = std::fopen(c.logFile.c_str(), "ab")) {
            std::fprintf(f, "%s\n", name);
            std::fclose(f);
        }
    }
}

}  // namespace softskf::drv

using namespace softskf::drv;

ULONG DEVAPI SOFTSKF_FailNext(const char *szFunction, ULONG ulSar, LONG lCount) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    if (!szFunction) return SAR_INVALIDPARAMERR;
    return setFailure(szFunction, ulSar, lCount) ? SAR_OK : SAR_INVALIDPARAMERR;
}

ULONG DEVAPI SOFTSKF_ClearFailures(void) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    std::lock_guard<std::mutex> lk(controls().mu);
    controls().failures.clear();
    return SAR_OK;
}

ULONG DEVAPI SOFTSKF_EnableCallLog(BOOL bEnable) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    std::lock_guard<std::mutex> lk(controls().mu);
    controls().logOn = bEnable != 0;
    // Switching either way empties the log in memory, so fetch it before switching off. The log
    // file is left alone.
    controls().log.clear();
    return SAR_OK;
}

ULONG DEVAPI SOFTSKF_GetCallLog(char *szLog, ULONG *pulLen) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    std::string copy;
    {
        std::lock_guard<std::mutex> lk(controls().mu);
        // Copied under the lock, so that putOut works on a stable text after the lock is released.
        copy = controls().log;
    }
    // The NUL counts in the length: an empty log needs a buffer of 1 byte.
    copy += '\0';
    return putOut(reinterpret_cast<const uint8_t *>(copy.data()), copy.size(), reinterpret_cast<BYTE *>(szLog),
                  pulLen);
}

ULONG DEVAPI SOFTSKF_ClearCallLog(void) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    std::lock_guard<std::mutex> lk(controls().mu);
    controls().log.clear();
    return SAR_OK;
}

ULONG DEVAPI SOFTSKF_Reset(void) {
    if (driverFinished()) return SAR_NOTINITIALIZEERR;
    try {
        // Takes the token lock itself because it does not go through guarded, so this call is
        // neither logged nor open to injected failures.
        std::lock_guard<std::recursive_mutex> lk(token().mu);
        token().reset();
        return SAR_OK;
    } catch (...) {
        return SAR_FAIL;
    }
}
