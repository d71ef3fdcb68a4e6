/*
 * Keeps devices, applications, PIN records, files, containers, key pairs and certificates in one
 * SQLite database, with a 32-byte store key in a file beside it. Opening prepares the folder,
 * loads or creates the key, opens the database and brings its schema up to date; the other
 * database calls need that done first. Rows become records through mappers that read columns by
 * position, so each SELECT list and its mapper must change together. Apart from the schema upgrade
 * no method opens a transaction, so a caller whose changes must stand or fall together holds a
 * WriteTx around them.
 */
#include "core/store.h"

#include "core/protect.h"
#include "core/store_files.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace softskf {

namespace {

// Run at each open; IF NOT EXISTS leaves present tables as they are, so a column added here also
// needs a step in upgradeSchema for existing stores. The cascades run from devices to
// applications, then to pins, files and containers, and from containers to key_pairs and
// certificates.
const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, label TEXT NOT NULL, serial TEXT NOT NULL,
  manufacturer TEXT NOT NULL, issuer TEXT NOT NULL,
  ver_major INTEGER NOT NULL, ver_minor INTEGER NOT NULL, hw_major INTEGER NOT NULL, hw_minor INTEGER NOT NULL,
  fw_major INTEGER NOT NULL, fw_minor INTEGER NOT NULL,
  sym_cap INTEGER NOT NULL, asym_cap INTEGER NOT NULL, hash_cap INTEGER NOT NULL, dev_auth_alg INTEGER NOT NULL,
  total_space INTEGER NOT NULL, provider_type INTEGER NOT NULL, plugged INTEGER NOT NULL,
  dev_auth_required INTEGER NOT NULL, dev_auth_key BLOB NOT NULL, generation INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS applications (
  id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  name TEXT NOT NULL, create_file_rights INTEGER NOT NULL, UNIQUE(device_id, name));
CREATE TABLE IF NOT EXISTS pins (
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE, kind INTEGER NOT NULL,
  salt BLOB NOT NULL, iterations INTEGER NOT NULL, verifier BLOB NOT NULL,
  max_retry INTEGER NOT NULL, remain_retry INTEGER NOT NULL, is_default INTEGER NOT NULL,
  wrapped_app_key BLOB, kdf INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(app_id, kind));
CREATE TABLE IF NOT EXISTS files (
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE, name TEXT NOT NULL,
  size INTEGER NOT NULL, read_rights INTEGER NOT NULL, write_rights INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(app_id, name));
CREATE TABLE IF NOT EXISTS containers (
  id INTEGER PRIMARY KEY, app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  name TEXT NOT NULL, type INTEGER NOT NULL, UNIQUE(app_id, name));
CREATE TABLE IF NOT EXISTS key_pairs (
  container_id INTEGER NOT NULL REFERENCES containers(id) ON DELETE CASCADE, sign INTEGER NOT NULL,
  alg INTEGER NOT NULL, bits INTEGER NOT NULL, public_key BLOB NOT NULL, private_sealed BLOB NOT NULL,
  PRIMARY KEY(container_id, sign));
CREATE TABLE IF NOT EXISTS certificates (
  container_id INTEGER NOT NULL REFERENCES containers(id) ON DELETE CASCADE, sign INTEGER NOT NULL,
  der BLOB NOT NULL, PRIMARY KEY(container_id, sign));
)SQL";

// The test control that makes PINs cheap (softskf_test.h); none when unset
// or not a number from 1000 on.
std::optional<uint32_t> testPinIterations() {
    const char *v = std::getenv("SOFTSKF_TEST_PIN_ITERATIONS");
    if (!v || !*v) return std::nullopt;
    char *end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    // The whole text must be a number: "1000" is taken, while "999" and "1000x" are refused. The
    // INT_MAX limit keeps the count within a signed int.
    if (*end || n < 1000 || n > static_cast<unsigned long>(INT_MAX)) return std::nullopt;
    return static_cast<uint32_t>(n);
}

// Reads the columns by their position in kDeviceCols, 0 for id to 21 for generation. A column
// inserted in the middle of that list shifts each index after it.
DeviceRec deviceFrom(const Row &r) {
    DeviceRec d;
    d.id = r.i64(0);
    d.name = r.text(1);
    d.label = r.text(2);
    d.serial = r.text(3);
    d.manufacturer = r.text(4);
    d.issuer = r.text(5);
    d.verMajor = static_cast<uint8_t>(r.i64(6));
    d.verMinor = static_cast<uint8_t>(r.i64(7));
    d.hwMajor = static_cast<uint8_t>(r.i64(8));
    d.hwMinor = static_cast<uint8_t>(r.i64(9));
    d.fwMajor = static_cast<uint8_t>(r.i64(10));
    d.fwMinor = static_cast<uint8_t>(r.i64(11));
    d.symCap = r.u32(12);
    d.asymCap = r.u32(13);
    d.hashCap = r.u32(14);
    d.devAuthAlg = r.u32(15);
    d.totalSpace = r.u32(16);
    d.providerType = r.u32(17);
    d.plugged = r.i64(18) != 0;
    d.devAuthRequired = r.i64(19) != 0;
    d.devAuthKeySealed = r.blob(20);
    d.generation = r.u32(21);
    return d;
}

// Shared by the three device queries so that they all fit deviceFrom.
const char *kDeviceCols =
    "id, name, label, serial, manufacturer, issuer, ver_major, ver_minor, hw_major, hw_minor, fw_major, fw_minor, "
    "sym_cap, asym_cap, hash_cap, dev_auth_alg, total_space, provider_type, plugged, dev_auth_required, "
    "dev_auth_key, generation";

AppRec appFrom(const Row &r) { return AppRec{r.i64(0), r.i64(1), r.text(2), r.u32(3)}; }

// Expects the column order of the SELECT in Store::pin.
PinRec pinFrom(const Row &r) {
    PinRec p;
    p.appId = r.i64(0);
    p.kind = r.u32(1);
    p.salt = r.blob(2);
    p.iterations = r.u32(3);
    p.verifier = r.blob(4);
    p.maxRetry = r.u32(5);
    p.remainRetry = r.u32(6);
    p.isDefault = r.i64(7) != 0;
    // NULL means that no wrapped key is stored, and the field then stays as PinRec makes it.
    if (!r.isNull(8)) p.wrappedAppKey = r.blob(8);
    p.kdf = static_cast<PinKdf>(r.u32(9));
    return p;
}

ContainerRec containerFrom(const Row &r) { return ContainerRec{r.i64(0), r.i64(1), r.text(2), r.u32(3)}; }

}  // namespace

// Names one key slot of one container: container 7 gives "softskf-key:7:sign" or
// "softskf-key:7:enc". The differing prefixes here and in the next two functions keep their
// strings from coinciding.
std::string keyAad(int64_t containerId, bool sign) {
    return "softskf-key:" + std::to_string(containerId) + (sign ? ":sign" : ":enc");
}
// Names the application and the PIN kind, so each PIN record of an application has its own string;
// application 3 with kind 1 gives "softskf-appkey:3:1".
std::string appKeyAad(int64_t appId, uint32_t kind) {
    return "softskf-appkey:" + std::to_string(appId) + ":" + std::to_string(kind);
}
// Built from the device name rather than its id, so it can be formed before the row is inserted.
// updateDevice leaves the name alone, which keeps this string the same for the life of the row.
std::string devAuthAad(const std::string &deviceName) { return "softskf-devauth:" + deviceName; }

// Switches the store to the given folder. The order matters: folder first, then file modes, then
// the key, then the database and its schema. A failure in the database layer leaves as a DbError.
void Store::open(const std::string &folder) {
    close();
    // Done before the new key is loaded, so that a failure further on does not leave the previous
    // folder's key in use with the new folder.
    storeKey_.wipe();
    folder_ = folder;
    prepareStoreFolder(folder);
    const std::string db = folder + "/softskf.db";
    // Stores made before their files were kept private may have left
    // readable ones; SQLite gives the files it makes beside the database
    // the database's own mode.
    for (const char *beside : {"-wal", "-shm", "-journal"}) restrictToOwner(db + beside);
    // Comes before the database is opened, so a key file that is damaged or cannot be created
    // stops the open before any table is made.
    loadStoreKey();
    // Must precede the SQLite open, because the files SQLite creates beside the database copy its
    // mode.
    openOwnerOnly(db, O_RDWR);
    // Waits up to 30 seconds for a lock held by another connection before failing as busy.
    db_.open(db, 30000);
    db_.execScript(kSchema);
    // Must follow the schema script, since it looks at the pins table; a table just created
    // already has the column.
    upgradeSchema();
}

// Stores made before PIN records named their derivation get the column,
// every record they hold being of the first kind (its default).
void Store::upgradeSchema() {
    auto pinsHaveKdf = [this] {
        bool found = false;
        db_.query("SELECT name FROM pragma_table_info('pins')", [&](const Row &r) { found |= r.text(0) == "kdf"; });
        return found;
    };
    // The usual case ends here without taking the write lock.
    if (pinsHaveKdf()) return;
    WriteTx tx(db_);
    // Checked again under the write lock, because another process may have added the column since
    // the first look, and adding it twice is an error.
    if (!pinsHaveKdf()) db_.execScript("ALTER TABLE pins ADD COLUMN kdf INTEGER NOT NULL DEFAULT 1");
    tx.commit();
}

// Loads the 32-byte store key, creating its file on first use. storeKey_ is assigned only after a
// complete read, so a failure on the way leaves it untouched.
void Store::loadStoreKey() {
    const std::string path = folder_ + "/softskf.key";
    Secret key(32);
    OwnedFd fd = openForReading(path);
    if (!fd) {
        // First use: create it exclusively; a racing process may win.
        Secret fresh = randomSecret(32);
        if (!createFileOnce(path, fresh.data(), 32)) throw std::runtime_error("cannot create " + path);
        // Reads the file back instead of using fresh, so that a process that lost the race takes
        // the winner's key and both work with the same one.
        fd = openForReading(path);
        if (!fd) throw std::runtime_error("cannot read " + path);
    }
    restrictToOwner(fd.get(), path);
    // A file with fewer than 32 bytes is reported as damaged and is not replaced, since a new key
    // could not open what was sealed under the old one.
    if (!readExactly(fd.get(), key.data(), 32)) throw std::runtime_error("damaged " + path);
    storeKey_ = std::move(key);
}

// The fallback is used only when the key has no row; a stored value is returned as it is, even if
// empty.
std::string Store::setting(const std::string &key, const std::string &fallback) {
    auto v = db_.one<std::string>("SELECT value FROM settings WHERE key = ?",
                                  [](const Row &r) { return r.text(0); }, key);
    return v ? *v : fallback;
}

// Inserts the setting or, when the key exists, overwrites its value in a single statement.
void Store::setSetting(const std::string &key, const std::string &value) {
    db_.exec("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             key, value);
}

// The setting can raise the count above kDefaultPinIterations but not lower it; only the test
// control can go below.
uint32_t Store::pinIterations() {
    if (auto test = testPinIterations()) return *test;
    // Text that does not begin with a number reads as 0 and so ends up at the default. A setting
    // of 5000000000 is cut to INT_MAX, 2147483647.
    unsigned long n = std::strtoul(setting("pin.iterations", "").c_str(), nullptr, 10);
    if (n < kDefaultPinIterations) return kDefaultPinIterations;
    return n > static_cast<unsigned long>(INT_MAX) ? static_cast<uint32_t>(INT_MAX) : static_cast<uint32_t>(n);
}

std::vector<DeviceRec> Store::devices() {
    std::vector<DeviceRec> out;
    // The joined SQL string is a temporary that lives until the whole query call has finished, so
    // its c_str stays valid throughout.
    db_.query((std::string("SELECT ") + kDeviceCols + " FROM devices ORDER BY id").c_str(),
              [&](const Row &r) { out.push_back(deviceFrom(r)); });
    return out;
}

// Names are unique, so at most one row matches; nullopt means there is no such device.
std::optional<DeviceRec> Store::device(const std::string &name) {
    return db_.one<DeviceRec>((std::string("SELECT ") + kDeviceCols + " FROM devices WHERE name = ?").c_str(),
                              deviceFrom, name);
}

std::optional<DeviceRec> Store::device(int64_t id) {
    return db_.one<DeviceRec>((std::string("SELECT ") + kDeviceCols + " FROM devices WHERE id = ?").c_str(),
                              deviceFrom, id);
}

// Adds the device and returns its new id; d.id is ignored, and generation starts at the column
// default of 0. A name already in use violates the UNIQUE constraint and throws.
int64_t Store::insertDevice(const DeviceRec &d) {
    db_.exec("INSERT INTO devices(name, label, serial, manufacturer, issuer, ver_major, ver_minor, hw_major, "
             "hw_minor, fw_major, fw_minor, sym_cap, asym_cap, hash_cap, dev_auth_alg, total_space, provider_type, "
             "plugged, dev_auth_required, dev_auth_key) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
             d.name, d.label, d.serial, d.manufacturer, d.issuer, int(d.verMajor), int(d.verMinor), int(d.hwMajor),
             int(d.hwMinor), int(d.fwMajor), int(d.fwMinor), d.symCap, d.asymCap, d.hashCap, d.devAuthAlg,
             d.totalSpace, d.providerType, d.plugged, d.devAuthRequired, d.devAuthKeySealed);
    return db_.lastInsertId();
}

// Writes the changeable fields of the row with d.id. Name, versions, capabilities, the
// authentication algorithm and generation are not written, so changes to them in d are silently
// dropped. An unknown id changes nothing and raises no error.
void Store::updateDevice(const DeviceRec &d) {
    db_.exec("UPDATE devices SET label=?, serial=?, manufacturer=?, issuer=?, total_space=?, provider_type=?, "
             "plugged=?, dev_auth_required=?, dev_auth_key=? WHERE id=?",
             d.label, d.serial, d.manufacturer, d.issuer, d.totalSpace, d.providerType, d.plugged,
             d.devAuthRequired, d.devAuthKeySealed, d.id);
}

void Store::deleteDevice(int64_t id) { db_.exec("DELETE FROM devices WHERE id = ?", id); }

// Only unplugging advances generation: from 3 it goes to 4, and plugging in again leaves it at 4.
// Someone who remembered 3 can thus tell that the device was away in between, even if it is
// plugged now.
void Store::setPlugged(int64_t id, bool plugged) {
    db_.exec(plugged ? "UPDATE devices SET plugged = 1 WHERE id = ?"
                     : "UPDATE devices SET plugged = 0, generation = generation + 1 WHERE id = ?",
             id);
}

// In order of id; a device without applications gives an empty vector.
std::vector<AppRec> Store::apps(int64_t deviceId) {
    std::vector<AppRec> out;
    db_.query("SELECT id, device_id, name, create_file_rights FROM applications WHERE device_id = ? ORDER BY id",
              [&](const Row &r) { out.push_back(appFrom(r)); }, deviceId);
    return out;
}

// The name is looked up within one device, as two devices may have applications of the same name.
std::optional<AppRec> Store::app(int64_t deviceId, const std::string &name) {
    return db_.one<AppRec>(
        "SELECT id, device_id, name, create_file_rights FROM applications WHERE device_id = ? AND name = ?",
        appFrom, deviceId, name);
}

std::optional<AppRec> Store::app(int64_t id) {
    return db_.one<AppRec>("SELECT id, device_id, name, create_file_rights FROM applications WHERE id = ?", appFrom,
                           id);
}

// Returns the new id and ignores a.id. A second application of that name on the same device
// throws, as does a device id that does not exist.
int64_t Store::insertApp(const AppRec &a) {
    db_.exec("INSERT INTO applications(device_id, name, create_file_rights) VALUES(?,?,?)", a.deviceId, a.name,
             a.createFileRights);
    return db_.lastInsertId();
}

// Takes the PINs, files and containers with it, and with the containers their key pairs and
// certificates.
void Store::deleteApp(int64_t id) { db_.exec("DELETE FROM applications WHERE id = ?", id); }

// One record per application and kind; nullopt when that PIN was not set up.
std::optional<PinRec> Store::pin(int64_t appId, uint32_t kind) {
    return db_.one<PinRec>("SELECT app_id, kind, salt, iterations, verifier, max_retry, remain_retry, is_default, "
                           "wrapped_app_key, kdf FROM pins WHERE app_id = ? AND kind = ?",
                           pinFrom, appId, kind);
}

// Writes the whole record, replacing the one with the same application and kind, including its
// retry counters and salt.
void Store::putPin(const PinRec &p) {
    const uint32_t kdf = static_cast<uint32_t>(p.kdf);
    // An empty key has to be written as a literal NULL, because binding empty Bytes stores a
    // zero-length blob and pinFrom would no longer see NULL.
    if (p.wrappedAppKey.empty())
        db_.exec("INSERT OR REPLACE INTO pins(app_id, kind, salt, iterations, verifier, max_retry, remain_retry, "
                 "is_default, wrapped_app_key, kdf) VALUES(?,?,?,?,?,?,?,?,NULL,?)",
                 p.appId, p.kind, p.salt, p.iterations, p.verifier, p.maxRetry, p.remainRetry, p.isDefault, kdf);
    else
        db_.exec("INSERT OR REPLACE INTO pins(app_id, kind, salt, iterations, verifier, max_retry, remain_retry, "
                 "is_default, wrapped_app_key, kdf) VALUES(?,?,?,?,?,?,?,?,?,?)",
                 p.appId, p.kind, p.salt, p.iterations, p.verifier, p.maxRetry, p.remainRetry, p.isDefault,
                 p.wrappedAppKey, kdf);
}

// Changes the remaining tries alone, leaving salt, verifier and wrapped key as they are. Without a
// matching record it does nothing.
void Store::setPinRemain(int64_t appId, uint32_t kind, uint32_t remain) {
    db_.exec("UPDATE pins SET remain_retry = ? WHERE app_id = ? AND kind = ?", remain, appId, kind);
}

std::vector<FileRec> Store::files(int64_t appId, bool withData) {
    std::vector<FileRec> out;
    // Both forms keep six columns so that one mapper serves them. Without data the last is NULL
    // and FileRec::data comes back empty while size still holds the real length; do not take such
    // a record for an empty file or store it again.
    db_.query(withData ? "SELECT app_id, name, size, read_rights, write_rights, data FROM files WHERE app_id = ? "
                         "ORDER BY rowid"
                       : "SELECT app_id, name, size, read_rights, write_rights, NULL FROM files WHERE app_id = ? "
                         "ORDER BY rowid",
              [&](const Row &r) {
                  out.push_back(FileRec{r.i64(0), r.text(1), r.u32(2), r.u32(3), r.u32(4), r.blob(5)});
              },
              appId);
    return out;
}

std::optional<FileRec> Store::file(int64_t appId, const std::string &name) {
    return db_.one<FileRec>(
        "SELECT app_id, name, size, read_rights, write_rights, data FROM files WHERE app_id = ? AND name = ?",
        [](const Row &r) { return FileRec{r.i64(0), r.text(1), r.u32(2), r.u32(3), r.u32(4), r.blob(5)}; }, appId,
        name);
}

// A name already present in the application throws instead of overwriting the file.
void Store::insertFile(const FileRec &f) {
    Bytes data = f.data;
    // Makes the stored data exactly f.size bytes: 3 bytes with a size of 8 gain five zeros, and
    // anything longer than the size is cut.
    data.resize(f.size, 0);
    db_.exec("INSERT INTO files(app_id, name, size, read_rights, write_rights, data) VALUES(?,?,?,?,?,?)", f.appId,
             f.name, f.size, f.readRights, f.writeRights, data);
}

// Replaces the entire content and leaves the size column alone, so the caller passes the full data
// at its fixed length, not just the changed part.
void Store::writeFileData(int64_t appId, const std::string &name, const Bytes &data) {
    db_.exec("UPDATE files SET data = ? WHERE app_id = ? AND name = ?", data, appId, name);
}

// Deleting a name that does not exist is not an error here; callers that must report it look the
// file up first.
void Store::deleteFile(int64_t appId, const std::string &name) {
    db_.exec("DELETE FROM files WHERE app_id = ? AND name = ?", appId, name);
}

std::vector<ContainerRec> Store::containers(int64_t appId) {
    std::vector<ContainerRec> out;
    db_.query("SELECT id, app_id, name, type FROM containers WHERE app_id = ? ORDER BY id",
              [&](const Row &r) { out.push_back(containerFrom(r)); }, appId);
    return out;
}

// Container names are unique within an application only, hence both conditions.
std::optional<ContainerRec> Store::container(int64_t appId, const std::string &name) {
    return db_.one<ContainerRec>("SELECT id, app_id, name, type FROM containers WHERE app_id = ? AND name = ?",
                                 containerFrom, appId, name);
}

std::optional<ContainerRec> Store::container(int64_t id) {
    return db_.one<ContainerRec>("SELECT id, app_id, name, type FROM containers WHERE id = ?", containerFrom, id);
}

// Returns the id that key pairs, certificates and keyAad refer to; c.id is ignored.
int64_t Store::insertContainer(const ContainerRec &c) {
    db_.exec("INSERT INTO containers(app_id, name, type) VALUES(?,?,?)", c.appId, c.name, c.type);
    return db_.lastInsertId();
}

// Independent of putKeyPair, which does not touch the type; a caller changing both groups them in
// a WriteTx.
void Store::setContainerType(int64_t id, uint32_t type) {
    db_.exec("UPDATE containers SET type = ? WHERE id = ?", type, id);
}

// Its key pairs and certificates go with it through the cascade.
void Store::deleteContainer(int64_t id) { db_.exec("DELETE FROM containers WHERE id = ?", id); }

// The flag is stored as 0 or 1 and is part of the primary key, so a container holds at most one
// signing pair and one other pair.
std::optional<KeyPairRec> Store::keyPair(int64_t containerId, bool sign) {
    return db_.one<KeyPairRec>(
        "SELECT container_id, sign, alg, bits, public_key, private_sealed FROM key_pairs WHERE container_id = ? AND "
        "sign = ?",
        [](const Row &r) {
            return KeyPairRec{r.i64(0), r.i64(1) != 0, r.u32(2), r.u32(3), r.blob(4), r.blob(5)};
        },
        containerId, sign);
}

// Replaces the pair in the same slot; the certificate of that slot lies in another table and
// stays.
void Store::putKeyPair(const KeyPairRec &k) {
    db_.exec("INSERT OR REPLACE INTO key_pairs(container_id, sign, alg, bits, public_key, private_sealed) "
             "VALUES(?,?,?,?,?,?)",
             k.containerId, k.sign, k.alg, k.bits, k.publicKey, k.privateSealed);
}

// Returns the stored DER bytes unparsed, or nullopt when the slot has no certificate.
std::optional<Bytes> Store::certificate(int64_t containerId, bool sign) {
    return db_.one<Bytes>("SELECT der FROM certificates WHERE container_id = ? AND sign = ?",
                          [](const Row &r) { return r.blob(0); }, containerId, sign);
}

// Replaces the certificate in the slot. No key pair is required to exist, but an unknown container
// id throws.
void Store::putCertificate(int64_t containerId, bool sign, const Bytes &der) {
    db_.exec("INSERT OR REPLACE INTO certificates(container_id, sign, der) VALUES(?,?,?)", containerId, sign, der);
}

// Adds up file sizes, the lengths of public and sealed private keys, and certificate lengths over
// the device's applications. One 100-byte file, a pair of 64 and 60 bytes and a 500-byte
// certificate make 724. The id is bound once and used three times as ?1, and COALESCE turns the
// NULL that SUM gives for no rows into 0, without which the whole sum would be NULL.
uint32_t Store::usedSpace(int64_t deviceId) {
    auto v = db_.one<int64_t>(
        "SELECT (SELECT COALESCE(SUM(f.size),0) FROM files f JOIN applications a ON f.app_id = a.id WHERE "
        "a.device_id = ?1) + (SELECT COALESCE(SUM(LENGTH(k.public_key) + LENGTH(k.private_sealed)),0) FROM "
        "key_pairs k JOIN containers c ON k.container_id = c.id JOIN applications a ON c.app_id = a.id WHERE "
        "a.device_id = ?1) + (SELECT COALESCE(SUM(LENGTH(x.der)),0) FROM certificates x JOIN containers c ON "
        "x.container_id = c.id JOIN applications a ON c.app_id = a.id WHERE a.device_id = ?1)",
        [](const Row &r) { return r.i64(0); }, deviceId);
    return static_cast<uint32_t>(v ? *v : 0);
}

}  // namespace softskf
