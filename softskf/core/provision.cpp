/*
 * Builds device records and creates applications, and converts between bytes and hex. A device's
 * authentication key is kept in its record sealed under the store key and tied to the device name,
 * so sealing and opening must see the same name. newDevice fills in a record and returns it
 * without inserting it, while createApplication checks its arguments, then writes to the store and
 * reports a SAR code.
 */
#include "core/provision.h"

#include "core/app_keys.h"
#include "core/protect.h"

#include <skf.h>

#include <stdexcept>

namespace softskf {

std::string toHex(const uint8_t *p, size_t n) {
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

bool fromHex(const std::string &hex, Bytes &out) {
    // An odd length leaves out as it was; a bad digit found later leaves the bytes decoded so far
    // in it, so use out only after true.
    if (hex.size() % 2) return false;
    out.clear();
    auto val = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int a = val(hex[i]), b = val(hex[i + 1]);
        if (a < 0 || b < 0) return false;
        // "3A" gives 3 * 16 + 10 = 58.
        out.push_back(static_cast<uint8_t>(a * 16 + b));
    }
    return true;
}

Secret defaultDevAuthKey(Store &store) {
    Bytes key;
    if (!fromHex(store.setting("devauth.default_key", kDefaultDevAuthKeyHex), key) || key.size() != 16)
        throw std::runtime_error("setting devauth.default_key must be 32 hex digits");
    Secret s(key.data(), key.size());
    // Bytes does not wipe itself as Secret does, so the decoded copy is cleared by hand.
    OPENSSL_cleanse(key.data(), key.size());
    return s;
}

Secret openDevAuthKey(Store &store, const DeviceRec &dev) {
    Secret key;
    // The name is part of the authenticated data: a record whose name changed after sealing no
    // longer opens, even with the right store key.
    if (!unseal(store.storeKey(), dev.devAuthKeySealed, devAuthAad(dev.name), key))
        throw std::runtime_error("device authentication key does not unwrap (softskf.key replaced?)");
    return key;
}

void sealDevAuthKey(Store &store, DeviceRec &dev, const Secret &key) {
    dev.devAuthKeySealed = seal(store.storeKey(), key, devAuthAad(dev.name));
}

DeviceRec newDevice(Store &store, const std::string &name, const std::string &label, const std::string &serial) {
    DeviceRec d;
    d.name = name;
    d.label = label;
    d.serial = serial;
    d.symCap = SGD_SM4_ECB | SGD_SM4_CBC | SGD_SM4_CFB | SGD_SM4_OFB | SGD_SM4_MAC | SKF_EXT_3DES_ECB |
               SKF_EXT_3DES_CBC;
    d.asymCap = SGD_RSA | SGD_SM2 | SGD_SM2_1 | SGD_SM2_2 | SGD_SM2_3;
    d.hashCap = SGD_SM3 | SGD_SHA1 | SGD_SHA256;
    d.devAuthAlg = SGD_SM4_ECB;
    // std::stoul throws when the setting does not start with a number.
    d.totalSpace = static_cast<uint32_t>(std::stoul(store.setting("device.total_space", "1048576")));
    // Must come after d.name is set, since the name goes into the seal.
    sealDevAuthKey(store, d, defaultDevAuthKey(store));
    return d;
}

uint32_t createApplication(Store &store, int64_t deviceId, const std::string &name, const std::string &adminPin,
                           uint32_t adminRetry, const std::string &userPin, uint32_t userRetry,
                           uint32_t createFileRights, int64_t *appId) {
    // The limit counts bytes, not characters, so a multi-byte name reaches it sooner.
    if (name.empty() || name.size() > 32) return SAR_APPLICATION_NAME_INVALID;
    if (!pinLengthOk(adminPin) || !pinLengthOk(userPin)) return SAR_PIN_LEN_RANGE;
    if (adminRetry == 0 || adminRetry > 255 || userRetry == 0 || userRetry > 255) return SAR_INVALIDPARAMERR;
    if (store.app(deviceId, name)) return SAR_APPLICATION_EXISTS;
    AppRec a;
    a.deviceId = deviceId;
    a.name = name;
    a.createFileRights = createFileRights;
    // The PINs are created against the id this returns, so the application goes in first.
    int64_t id = store.insertApp(a);
    createAppPins(store, id, adminPin, adminRetry, userPin, userRetry);
    // Written on success alone; callers that do not need the id pass null.
    if (appId) *appId = id;
    return SAR_OK;
}

}  // namespace softskf
