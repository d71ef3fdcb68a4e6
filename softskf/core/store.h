// The token's persistent store: devices, applications, PINs, files,
// containers, key pairs and certificates in one SQLite database.
//
// Callers group the changes of one SKF call in one WriteTx, so a process
// killed at any point leaves the old or the new state.
#pragma once

#include "core/bytes.h"
#include "core/protect.h"
#include "core/sqlite_db.h"

#include <optional>
#include <string>
#include <vector>

namespace softskf {

struct DeviceRec {
    int64_t id = 0;
    std::string name;
    std::string label;
    std::string serial;
    std::string manufacturer = "Softskf Software Token";
    std::string issuer = "Softskf";
    uint8_t verMajor = 1, verMinor = 0;
    uint8_t hwMajor = 1, hwMinor = 0;
    uint8_t fwMajor = 1, fwMinor = 0;
    uint32_t symCap = 0, asymCap = 0, hashCap = 0;
    uint32_t devAuthAlg = 0;
    uint32_t totalSpace = 0;
    uint32_t providerType = 1;
    bool plugged = true;
    uint32_t generation = 0;  // grows at every unplug: older handles are dead
    bool devAuthRequired = true;
    Bytes devAuthKeySealed;  // sealed under the store key
};

struct AppRec {
    int64_t id = 0;
    int64_t deviceId = 0;
    std::string name;
    uint32_t createFileRights = 0;
};

// PIN kinds: 0 admin, 1 user, 0x100 + id for a user data file's own PIN.
constexpr uint32_t kPinAdmin = 0;
constexpr uint32_t kPinUser = 1;
constexpr uint32_t kPinFileBase = 0x100;

// PBKDF2 iterations of new PIN records: today's common recommendation for
// PBKDF2-HMAC-SHA256.  The store setting pin.iterations raises it (never
// lowers it); the test control SOFTSKF_TEST_PIN_ITERATIONS (softskf_test.h)
// replaces it in the process that sets it.
constexpr uint32_t kDefaultPinIterations = 600000;

struct PinRec {
    int64_t appId = 0;
    uint32_t kind = 0;
    Bytes salt;
    PinKdf kdf = PinKdf::Pbkdf2Hmac;
    uint32_t iterations = 0;
    Bytes verifier;
    uint32_t maxRetry = 0;
    uint32_t remainRetry = 0;
    bool isDefault = true;
    Bytes wrappedAppKey;  // empty for file PINs
};

struct FileRec {
    int64_t appId = 0;
    std::string name;
    uint32_t size = 0;
    uint32_t readRights = 0;
    uint32_t writeRights = 0;
    Bytes data;  // always `size` bytes
};

struct ContainerRec {
    int64_t id = 0;
    int64_t appId = 0;
    std::string name;
    uint32_t type = 0;  // CONTAINER_TYPE_*
};

// Key algorithms of key pairs.
constexpr uint32_t kAlgRsa = 1;
constexpr uint32_t kAlgSm2 = 2;

struct KeyPairRec {
    int64_t containerId = 0;
    bool sign = false;
    uint32_t alg = 0;
    uint32_t bits = 0;
    Bytes publicKey;      // SM2: x ‖ y (64); RSA: DER RSAPublicKey
    Bytes privateSealed;  // sealed under the application key
};

class Store {
public:
    // Opens or creates the store in `folder` (created when missing, see
    // store_files.h); throws when the folder is refused or unusable.
    void open(const std::string &folder);
    bool isOpen() const { return db_.isOpen(); }
    void close() { db_.close(); }
    const std::string &folder() const { return folder_; }
    Db &db() { return db_; }

    // The key that seals device authentication keys (softskf.key).
    const Secret &storeKey() const { return storeKey_; }

    std::string setting(const std::string &key, const std::string &fallback);
    void setSetting(const std::string &key, const std::string &value);
    // The iteration count of PIN records written now.
    uint32_t pinIterations();

    std::vector<DeviceRec> devices();
    std::optional<DeviceRec> device(const std::string &name);
    std::optional<DeviceRec> device(int64_t id);
    int64_t insertDevice(const DeviceRec &d);
    void updateDevice(const DeviceRec &d);
    void deleteDevice(int64_t id);
    void setPlugged(int64_t id, bool plugged);

    std::vector<AppRec> apps(int64_t deviceId);
    std::optional<AppRec> app(int64_t deviceId, const std::string &name);
    std::optional<AppRec> app(int64_t id);
    int64_t insertApp(const AppRec &a);
    void deleteApp(int64_t id);

    std::optional<PinRec> pin(int64_t appId, uint32_t kind);
    void putPin(const PinRec &p);
    void setPinRemain(int64_t appId, uint32_t kind, uint32_t remain);

    std::vector<FileRec> files(int64_t appId, bool withData);
    std::optional<FileRec> file(int64_t appId, const std::string &name);
    void insertFile(const FileRec &f);
    void writeFileData(int64_t appId, const std::string &name, const Bytes &data);
    void deleteFile(int64_t appId, const std::string &name);

    std::vector<ContainerRec> containers(int64_t appId);
    std::optional<ContainerRec> container(int64_t appId, const std::string &name);
    std::optional<ContainerRec> container(int64_t id);
    int64_t insertContainer(const ContainerRec &c);
    void setContainerType(int64_t id, uint32_t type);
    void deleteContainer(int64_t id);

    std::optional<KeyPairRec> keyPair(int64_t containerId, bool sign);
    void putKeyPair(const KeyPairRec &k);

    std::optional<Bytes> certificate(int64_t containerId, bool sign);
    void putCertificate(int64_t containerId, bool sign, const Bytes &der);

    // Bytes used by files, keys and certificates of a device.
    uint32_t usedSpace(int64_t deviceId);

private:
    void loadStoreKey();
    void upgradeSchema();
    std::string folder_;
    Db db_;
    Secret storeKey_;
};

// The additional data that binds a sealed private key to its slot.
std::string keyAad(int64_t containerId, bool sign);
std::string appKeyAad(int64_t appId, uint32_t kind);
std::string devAuthAad(const std::string &deviceName);

}  // namespace softskf
