// The BJCA seal COM server's test double (bjca_com_double.dll): an
// in-process server of the class registered under "XTXAppCOM.XTXApp.1" whose
// object answers the seal interface with GetDeviceSNByIndex in vtable slot
// 40 and the seal method in slot 88.  The test loads the same DLL itself and
// drives it through the record that BjcaDoubleControl returns: what the two
// methods answer, and what they were given.
#pragma once

#include <cstdint>

namespace bjca_double {

// What the object does.
enum Mode : int32_t {
    kAnswer = 0,        // both methods succeed with the texts below
    kSnEmpty = 1,       // GetDeviceSNByIndex succeeds with a string of no characters
    kSnNull = 2,        // GetDeviceSNByIndex succeeds with no string at all
    kSnFails = 3,       // GetDeviceSNByIndex returns E_FAIL
    kSealEmpty = 4,     // the seal method succeeds with a string of no characters
    kSealNull = 5,      // the seal method succeeds with no string at all
    kSealFails = 6,     // the seal method returns E_FAIL (and a string, which the caller must free)
    kCreateFails = 7,   // the class factory makes no object (E_OUTOFMEMORY)
};

struct Control {
    int32_t mode = kAnswer;
    wchar_t sn[64] = L"";     // the serial number GetDeviceSNByIndex returns
    wchar_t seal[512] = L"";  // the seal data the seal method returns

    // Observed.
    int32_t liveObjects = 0;  // objects made and not yet released for the last time
    int32_t objectsMade = 0;
    int32_t snCalls = 0;
    int32_t snIndex = -1;         // the index of the last GetDeviceSNByIndex
    int32_t sealCalls = 0;
    wchar_t sealSn[64] = L"";     // the serial number the seal method was given
    uint32_t sealSnLen = 0;       // its SysStringLen
    wchar_t sealName[16] = L"";   // the seal name it was given
    uint32_t sealNameLen = 0;     // its SysStringLen (a true BSTR has one)
};

// The DLL's control record (exported undecorated, cdecl).
using ControlFn = Control *(*)();

}  // namespace bjca_double
