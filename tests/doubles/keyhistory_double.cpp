// Test double of libKeyHistory.so: the last device and the device history.
// Records are 388 bytes; the device type is the 32-bit word at byte 320 and
// the device mask the word at byte 348.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "double_recorder.h"

#include "double_export.h"

namespace {
constexpr size_t kRecord = 388;

struct Answers {
    // Set by the control function only; from then on the environment is no longer looked at for
    // this answer.
    bool lastSet = false;
    // Without a control call or an environment value, the query answers -1.
    int32_t lastRv = -1;
    uint32_t lastType = 0, lastMask = 0;
    bool allSet = false;
    int32_t allRv = -1;
    std::vector<uint32_t> all;
};
struct State {
    doubles::Recorder rec{"KeyHistory"};
    Answers ans;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

void fill(uint8_t *rec, uint32_t type, uint32_t mask) {
    std::memset(rec, 0, kRecord);
    std::memcpy(rec + 320, &type, 4);
    std::memcpy(rec + 348, &mask, 4);
}

// Runs on every query, and reads each variable again until the matching control function has set
// that answer.
void loadFromEnv() {
    if (!st().ans.lastSet) {
        if (const char *v = std::getenv("TEVO_KEYHISTORY_LAST"); v && *v) {
            unsigned t = 0, m = 0;
            // "3:5" gives type 3 and mask 5; "3" alone converts one field and leaves the mask 0.
            // Text without a leading number changes nothing.
            if (std::sscanf(v, "%u:%u", &t, &m) >= 1) {
                st().ans.lastRv = 0;
                st().ans.lastType = t;
                st().ans.lastMask = m;
            }
        }
    }
    if (!st().ans.allSet) {
        // A variable that is set but empty counts here, unlike the one above: the history is then
        // a success with no records.
        if (const char *v = std::getenv("TEVO_KEYHISTORY_ALL"); v) {
            st().ans.allRv = 0;
            st().ans.all.clear();
            std::string s(v);
            size_t start = 0;
            while (start < s.size()) {
                size_t end = s.find(',', start);
                if (end == std::string::npos) end = s.size();
                // Base 0 takes decimal, 0x hex and leading-zero octal, so "16,0x11" gives types 16
                // and 17.
                st().ans.all.push_back(static_cast<uint32_t>(std::strtoul(s.substr(start, end - start).c_str(), nullptr, 0)));
                start = end + 1;
            }
        }
    }
}
}  // namespace

EXPORT int GetLastDeviceInfo(uint8_t *record) {
    st().rec.record("GetLastDeviceInfo()");
    loadFromEnv();
    if (!record) return -1;
    if (st().ans.lastRv != 0) return st().ans.lastRv;
    fill(record, st().ans.lastType, st().ans.lastMask);
    return 0;
}

// records: room for *count records on entry (or null to ask the count);
// *count: the number of records on return.
EXPORT int GetAllDeviceInfo(uint8_t *records, uint32_t *count) {
    st().rec.record("GetAllDeviceInfo(%s)", records ? "records" : "null");
    loadFromEnv();
    if (!count) return -1;
    if (st().ans.allRv != 0) return st().ans.allRv;
    uint32_t n = static_cast<uint32_t>(st().ans.all.size());
    if (!records) {
        *count = n;
        return 0;
    }
    // Too little room: the needed number goes back through count and no record is written, so the
    // caller can allocate and ask again.
    if (*count < n) {
        *count = n;
        return -2;
    }
    // Records lie back to back, record 2 at byte 776. The history has no masks, so that word is 0.
    for (uint32_t i = 0; i < n; ++i) fill(records + i * kRecord, st().ans.all[i], 0);
    *count = n;
    return 0;
}

EXPORT size_t kh_double_calls(char *buf, size_t cap) { return st().rec.copy(buf, cap); }
EXPORT void kh_double_reset() {
    st().rec.reset();
    // This clears the set flags too, so the next query takes its answers from the environment
    // again.
    st().ans = Answers{};
}
EXPORT void kh_double_set_last(int32_t rv, uint32_t type, uint32_t mask) {
    st().ans.lastSet = true;
    st().ans.lastRv = rv;
    st().ans.lastType = type;
    st().ans.lastMask = mask;
}
EXPORT void kh_double_set_all(int32_t rv, const uint32_t *types, uint32_t count) {
    st().ans.allSet = true;
    st().ans.allRv = rv;
    // The types are copied; the caller's array may go away after the call.
    st().ans.all.assign(types, types + count);
}
