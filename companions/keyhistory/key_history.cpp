// libKeyHistory.so (KeyHistory.dll on Windows): the history of the keys used
// on this machine, as the SAF library asks for it (the last device, and
// every recorded device).
//
// The history is the text file {commonappdata}/TEVO/keyhistory
// ($TEVO_COMMON_APPDATA, default /var/lib, on Windows the common application
// data folder of the system): one device per line, its type and
// its mask as two numbers ("20 0"; hexadecimal with 0x), the last device
// first; '#' starts a comment.  Each device is answered as a 388-byte record
// with the type at byte 320 and the mask at byte 348 (32-bit, machine order),
// the rest zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <shlobj.h>
#include <windows.h>
#define KEYHISTORY_EXPORT extern "C" __declspec(dllexport)
#else
#define KEYHISTORY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr size_t kRecordSize = 388;
constexpr size_t kTypeAt = 320;
constexpr size_t kMaskAt = 348;
constexpr int kNoHistory = -1;
constexpr int kTooSmall = -2;

struct Device {
    uint32_t type = 0, mask = 0;
};

std::string commonAppData() {
    if (const char *base = std::getenv("TEVO_COMMON_APPDATA"); base && *base) return base;
#if defined(_WIN32)
    char folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return folder;
    return "C:\\ProgramData";
#else
    return "/var/lib";
#endif
}

std::string historyPath() { return commonAppData() + "/TEVO/keyhistory"; }

bool parseNumber(const std::string &text, uint32_t *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

std::vector<Device> readHistory() {
    std::vector<Device> out;
    std::ifstream in(historyPath());
    std::string line;
    while (std::getline(in, line)) {
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string type, mask;
        if (!(fields >> type)) continue;
        fields >> mask;
        Device d;
        if (!parseNumber(type, &d.type)) continue;
        if (!mask.empty() && !parseNumber(mask, &d.mask)) continue;
        out.push_back(d);
    }
    return out;
}

void fill(uint8_t *record, const Device &d) {
    std::memset(record, 0, kRecordSize);
    std::memcpy(record + kTypeAt, &d.type, sizeof d.type);
    std::memcpy(record + kMaskAt, &d.mask, sizeof d.mask);
}

}  // namespace

// The last device into `record` (388 bytes): 0, or -1 without a history.
KEYHISTORY_EXPORT int GetLastDeviceInfo(uint8_t *record) {
    if (!record) return kNoHistory;
    std::vector<Device> all = readHistory();
    if (all.empty()) return kNoHistory;
    fill(record, all.front());
    return 0;
}

// Null `records`: *count receives the number of devices.  Otherwise
// `records` holds *count records; fewer than there are devices gives -2 with
// the number needed in *count; else the records and their number.
KEYHISTORY_EXPORT int GetAllDeviceInfo(uint8_t *records, uint32_t *count) {
    if (!count) return kNoHistory;
    std::vector<Device> all = readHistory();
    const auto n = static_cast<uint32_t>(all.size());
    if (!records) {
        *count = n;
        return 0;
    }
    if (*count < n) {
        *count = n;
        return kTooSmall;
    }
    for (uint32_t i = 0; i < n; ++i) fill(records + static_cast<size_t>(i) * kRecordSize, all[i]);
    *count = n;
    return 0;
}
