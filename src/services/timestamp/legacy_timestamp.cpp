#include "services/timestamp/legacy_timestamp.h"

#include <utility>

#include "base/log.h"
#include "device/companions.h"
#include "saf.h"
#include "services/certificates/certificates.h"

namespace tevo::services::timestamp {

namespace {

// One call of a legacy timestamp service into a scratch area of
// kLegacyAnswerLen bytes.  The library is told the room it has through the
// answer length, and an answer it reports longer than that room is taken
// as a failure rather than read past the area.  `call` is given the scratch
// area and the answer length; `failLine` is logged with the library's code
// (-1 when the library or the function is absent).
template <typename Call>
uint32_t legacyAnswer(bool bound, Call call, const char *failLine, std::vector<uint8_t> *answer) {
    std::vector<uint8_t> scratch(kLegacyAnswerLen, 0);
    uint32_t len = kLegacyAnswerLen;
    const int32_t rv = bound ? call(scratch.data(), &len) : -1;
    if (rv != 0 || len > kLegacyAnswerLen) {
        TEVO_LOG_ERR(failLine, static_cast<uint32_t>(rv != 0 ? rv : -1));
        return SAR_UnknownErr;
    }
    scratch.resize(len);
    *answer = std::move(scratch);
    return SAR_Ok;
}

const device::LegacyApi *api() { return device::legacyApi(); }

// Only a readable signing certificate is asked for (check flag 0).
uint32_t signerPresent(SafAppHandle *h, const char *exportName, const uint8_t *name, uint32_t nameLen) {
    uint32_t rv = ReadSignCertAndVerifyCertValidity(h, name, nameLen, 0);
    if (rv != SAR_Ok) TEVO_LOG_ERR("%s, ReadSignCertAndVerifyCertValidity rv = 0x%08X\n", exportName, rv);
    return rv;
}

}  // namespace

uint32_t S_SAF_Ext_TspGetTime(std::vector<uint8_t> *answer) {
    const device::LegacyApi *a = api();
    return legacyAnswer(
        a && a->DO_AppGetTime, [&](uint8_t *buf, uint32_t *len) { return a->DO_AppGetTime(kLegacyAppCode, buf, len); },
        "SAF_Ext_TspGetTime, DO_AppGetTime rv = 0x%08X\n", answer);
}

uint32_t S_SAF_Ext_TspGetStamp(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const uint8_t *data,
                               uint32_t dataLen, std::vector<uint8_t> *answer) {
    if (uint32_t rv = signerPresent(h, "SAF_Ext_TspGetStamp", containerName, nameLen)) return rv;
    const device::LegacyApi *a = api();
    return legacyAnswer(
        a && a->DO_AppGetStamp,
        [&](uint8_t *buf, uint32_t *len) { return a->DO_AppGetStamp(kLegacyAppCode, data, dataLen, buf, len); },
        "SAF_Ext_TspGetStamp, DO_AppGetStamp rv = 0x%08X\n", answer);
}

uint32_t S_SAF_Ext_TspGetFileStamp(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen,
                                   const uint8_t *file, uint32_t fileLen, std::vector<uint8_t> *answer) {
    if (uint32_t rv = signerPresent(h, "SAF_Ext_TspGetFileStamp", containerName, nameLen)) return rv;
    const device::LegacyApi *a = api();
    return legacyAnswer(
        a && a->DO_AppGetFileStamp,
        [&](uint8_t *buf, uint32_t *len) { return a->DO_AppGetFileStamp(kLegacyAppCode, file, fileLen, buf, len); },
        "SAF_Ext_TspGetFileStamp, DO_AppGetFileStamp rv = 0x%08X\n", answer);
}

uint32_t S_SAF_Ext_TspVerifyStamp(const LegacyVerifyArgs &v, std::vector<uint8_t> *answer) {
    const device::LegacyApi *a = api();
    return legacyAnswer(
        a && a->DO_AppVerifyStamp,
        [&](uint8_t *buf, uint32_t *len) {
            return a->DO_AppVerifyStamp(kLegacyAppCode, v[0], v[1], v[2], v[3], v[4], v[5], buf, len);
        },
        "SAF_Ext_TspVerifyStamp, DO_TspVerifyStamp rv = 0x%08X\n", answer);
}

uint32_t S_SAF_Ext_TspVerifyFileStamp(const LegacyVerifyArgs &v, std::vector<uint8_t> *answer) {
    const device::LegacyApi *a = api();
    return legacyAnswer(
        a && a->DO_AppVerifyFileStamp,
        [&](uint8_t *buf, uint32_t *len) {
            return a->DO_AppVerifyFileStamp(kLegacyAppCode, v[0], v[1], v[2], v[3], v[4], v[5], buf, len);
        },
        "SAF_Ext_TspVerifyFileStamp, DO_TspVerifyFileStamp rv = 0x%08X\n", answer);
}

}  // namespace tevo::services::timestamp
