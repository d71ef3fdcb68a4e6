// Envelopes opened whole by the legacy key library.
#include "base/log.h"
#include "base/secret.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "saf.h"
#include "services/messages/envelope_open.h"

namespace tevo::services::messages {

namespace {

// Hands a whole envelope to a function of the legacy key library and returns the plaintext,
// without parsing the envelope here. Two thin entry points choose the library function, the name
// to log and the failure code. The shared routine behind them sizes the buffer, derives the key
// code from the container name, looks the function up in the library's table and makes the call.
constexpr char kEncCertLabel[] = "LAB_USERCERT_ENC";
constexpr uint32_t kKeyCodeRsa2048 = 15;
constexpr uint32_t kKeyCodeOther = 5;
// Room for the plaintext beyond the envelope's length.
constexpr uint32_t kLegacyOutputExtra = 2048;

using OpenFn = int32_t (*)(const char *, uint32_t, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t *);

// The function arrives as a pointer to a member of LegacyApi, so it is read from the table only
// once the table is known to exist.
uint32_t openWith(const char *prefix, OpenFn device::LegacyApi::*member, const char *fnName,
                  const uint8_t *containerName, uint32_t nameLen, const uint8_t *env, uint32_t envLen,
                  uint32_t failCode, base::SecretBytes *plain) {
    base::WipedBuffer out;
    // The sum is made in 64 bits: an envLen of 0xFFFFFFFF would wrap to 2047 in 32 bits, but here
    // it gives 4294969343 and is refused with SAR_MemoryErr.
    const uint64_t room = static_cast<uint64_t>(envLen) + kLegacyOutputExtra;
    if (room > UINT32_MAX || !out.allocate(static_cast<size_t>(room))) {
        TEVO_LOG_ERR("%sS_SAF_Malloc error, need length = %d\n", prefix, static_cast<int>(room));
        return SAR_MemoryErr;
    }
    uint32_t keyType = 0;
    if (uint32_t rv = device::parseKeyTypeFromContainerName(containerName, nameLen, &keyType)) {
        TEVO_LOG_ERR("%sparseKeyTypeFromContainerName rv = 0x%08X\n", prefix, rv);
        return rv;
    }
    const device::LegacyApi *api = device::legacyApi();
    // A missing table and an empty entry both end up as a null fn, so one test covers the two
    // cases.
    OpenFn fn = api ? api->*member : nullptr;
    if (!fn) {
        TEVO_LOG_ERR("%s%s is NULL\n", prefix, fnName);
        return failCode;
    }
    uint32_t outLen = static_cast<uint32_t>(out.size());  // the library is told the room it has
    // An RSA 2048 container gives 15; whatever other type the name parses to gives 5.
    const uint32_t keyCode = keyType == device::kKeyRsa2048 ? kKeyCodeRsa2048 : kKeyCodeOther;
    // The label's length is passed without its terminator: 17 bytes of array, 16 of text. outLen
    // goes in as the room available and comes back as the length written.
    const int32_t rv = fn(kEncCertLabel, sizeof kEncCertLabel - 1, keyCode, env, envLen, out.data(), &outLen);
    if (rv != 0 || outLen > out.size()) {
        TEVO_LOG_ERR("%s%s rv = 0x%08X\n", prefix, fnName, static_cast<uint32_t>(rv));
        return failCode;
    }
    plain->assign(out.data(), outLen);
    return SAR_Ok;
}

}  // namespace

uint32_t openPkcs7WithLegacyKey(const char *prefix, const uint8_t *containerName, uint32_t nameLen,
                                const uint8_t *env, uint32_t envLen, base::SecretBytes *plain) {
    return openWith(prefix, &device::LegacyApi::TEVO_OpenPkcs7Envelope, "TEVO_OpenPkcs7Envelope", containerName,
                    nameLen, env, envLen, SAR_EnvelopedDataDecodeErr, plain);
}

uint32_t openCmsWithLegacyKey(const char *prefix, const uint8_t *containerName, uint32_t nameLen,
                              const uint8_t *env, uint32_t envLen, base::SecretBytes *plain) {
    return openWith(prefix, &device::LegacyApi::TEVO_OpenCMSEnvelope, "TEVO_OpenCMSEnvelope", containerName,
                    nameLen, env, envLen, SAR_EnvelopedDataEncodeErr, plain);
}

}  // namespace tevo::services::messages
