/*
 * Signs a prepared DigestInfo through the legacy key library instead of a device driver. The key
 * type is read from the container name and selects the key code, then the library fills a local
 * buffer that is copied to the caller's vector only on success.
 */
#include "services/signing/legacy_signing.h"

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "saf.h"

namespace tevo::services::signing {

namespace {

constexpr char kSignCertLabel[] = "LAB_USERCERT_SIG";
constexpr uint32_t kKeyCodeRsa2048 = 14;
constexpr uint32_t kKeyCodeOther = 4;
constexpr uint32_t kLegacySignatureBufLen = 2048;

}  // namespace

uint32_t legacyRsaSign(const char *routine, const uint8_t *containerName, uint32_t nameLen,
                       std::span<const uint8_t> info, uint32_t failCode, std::vector<uint8_t> *signature) {
    uint32_t keyType = 0;
    // Done before the library is looked up, so a bad name returns its own code and not failCode.
    if (uint32_t rv = device::parseKeyTypeFromContainerName(containerName, nameLen, &keyType)) {
        TEVO_LOG_ERR("%s, parseKeyTypeFromContainerName rv = 0x%08X\n", routine, rv);
        return rv;
    }
    const device::LegacyApi *api = device::legacyApi();
    if (!api || !api->TEVO_Pkcs1RsaSign) {
        TEVO_LOG_ERR("%s, TEVO_Pkcs1RsaSign is NULL\n", routine);
        return failCode;
    }
    uint8_t s[kLegacySignatureBufLen];
    uint32_t sLen = sizeof s;  // the library is told the room it has
    const uint32_t keyCode = keyType == device::kKeyRsa2048 ? kKeyCodeRsa2048 : kKeyCodeOther;
    // The label length leaves out the terminating zero, giving 16.
    int32_t rv = api->TEVO_Pkcs1RsaSign(kSignCertLabel, sizeof kSignCertLabel - 1, keyCode, info.data(),
                                        static_cast<uint32_t>(info.size()), s, &sLen);
    // The returned length is checked as well, since assign would otherwise read past s. In that
    // case the logged rv can be 0.
    if (rv != 0 || sLen > sizeof s) {
        TEVO_LOG_ERR("%s, TEVO_Pkcs1RsaSign rv = 0x%08X\n", routine, static_cast<uint32_t>(rv));
        return failCode;
    }
    signature->assign(s, s + sLen);
    return SAR_Ok;
}

}  // namespace tevo::services::signing
