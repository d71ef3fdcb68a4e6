// softskf-util: administers a software token store.
//
//   softskf-util [--store DIR] COMMAND [OPTIONS]
//
// Every command runs in one transaction: a command that fails changes nothing.
// Every PIN option --X-pin PIN has the form --X-pin-fd N too, which reads
// the PIN from a file descriptor instead of the command line.
#include "core/app_keys.h"
#include "core/protect.h"
#include "core/provision.h"
#include "core/rsa_keys.h"
#include "core/store.h"
#include "core/store_location.h"
#include "util/pin_source.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace softskf;

namespace {

// A mistake in the command line. main answers it with the command's usage and exit code 2, other
// failures with exit code 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The parsed options of one command, keyed by name without the leading dashes. A PIN read from a
// descriptor is stored under its plain name, so commands need not know where it came from.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    // True for an option given with a value, even an empty one, and for a flag.
    bool has(const std::string &k) const { return values.count(k) || flagSet(k); }
    bool flagSet(const std::string &k) const {
        for (const auto &f : flags)
            if (f == k) return true;
        return false;
    }
    // For required options: a missing one ends the command as a usage error. Only absence counts,
    // so an empty value is returned and the command must check it.
    std::string get(const std::string &k) const {
        auto it = values.find(k);
        if (it == values.end()) throw UsageError("missing --" + k);
        return it->second;
    }
    std::string get(const std::string &k, const std::string &def) const {
        auto it = values.find(k);
        return it == values.end() ? def : it->second;
    }
    // Base 0 accepts decimal, hex and octal: "0xFF" gives 255 and "010" gives 8. "12x" is refused
    // because end stops at the x.
    uint32_t num(const std::string &k, uint32_t def) const {
        auto it = values.find(k);
        if (it == values.end()) return def;
        char *end = nullptr;
        unsigned long v = std::strtoul(it->second.c_str(), &end, 0);
        if (!end || *end || v > 0xFFFFFFFFul) throw UsageError("--" + k + " needs a number");
        return static_cast<uint32_t>(v);
    }
};

// One row of the command table. parse accepts only the options listed here, so a new option must
// be added to valueOptions or flagOptions before run can see it. run is called with an open store,
// inside the transaction main has started.
struct Command {
    const char *name;
    const char *summary;
    const char *usage;
    std::vector<std::string> valueOptions;
    std::vector<std::string> flagOptions;
    std::function<void(Store &, const Options &)> run;
};

// Does not return, which lets callers use an optional or pointer straight after the check that
// calls it.
[[noreturn]] void fail(const std::string &msg) { throw std::runtime_error(msg); }

// "user-pin" qualifies, a bare "-pin" does not. The -fd ending has to be removed before asking.
bool isPinOption(const std::string &name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, "-pin") == 0;
}

// Decides whether the help of a command also explains the -fd form.
bool takesPins(const Command &cmd) {
    for (const auto &v : cmd.valueOptions)
        if (isPinOption(v)) return true;
    return false;
}

constexpr const char *kPinFdHelp =
    "  Every --X-pin PIN may be given as --X-pin-fd N instead: the PIN is read\n"
    "  from file descriptor N (0: standard input) up to the first newline or the\n"
    "  end of the input; PINs read from one descriptor are read in the order of\n"
    "  their options.  A PIN on the command line is visible to every local user.\n";

// Finds the device named by --device or ends the command. The record is a copy: changing it
// changes nothing in the store.
DeviceRec needDevice(Store &s, const Options &o) {
    auto d = s.device(o.get("device"));
    if (!d) fail("no device named \"" + o.get("device") + "\"");
    return *d;
}

// Application names are looked up within one device, so --device is needed along with --app.
AppRec needApp(Store &s, const Options &o) {
    DeviceRec d = needDevice(s, o);
    auto a = s.app(d.id, o.get("app"));
    if (!a) fail("device \"" + d.name + "\" has no application \"" + o.get("app") + "\"");
    return *a;
}

// Also hands back the application through app, because the callers need it next to check the user
// PIN with appKeyFor.
ContainerRec needContainer(Store &s, const Options &o, AppRec &app) {
    app = needApp(s, o);
    auto c = s.container(app.id, o.get("container"));
    if (!c) fail("application \"" + app.name + "\" has no container \"" + o.get("container") + "\"");
    return *c;
}

// The application key, from the user PIN; the retry counter is neither
// used nor changed (a failing command changes nothing).
Secret appKeyFor(Store &s, const AppRec &app, const Options &o) {
    auto pin = s.pin(app.id, kPinUser);
    if (!pin) fail("application has no user PIN");
    // A locked PIN is refused before any derivation, even if the PIN given is right.
    if (pin->remainRetry == 0) fail("the user PIN is locked");
    // Salt, iterations and kdf come from the record itself, so a PIN written under an earlier
    // pin.iterations setting still verifies.
    PinDerivation d = derivePin(o.get("user-pin"), pin->salt, pin->iterations, pin->kdf);
    Secret key;
    // The verifier is compared first and the key is unsealed only if it matches. The extra data
    // ties the wrapped key to this application and to the user PIN. Both failures give the same
    // message.
    if (!verifierMatches(d, pin->verifier) || !unseal(d.kek, pin->wrappedAppKey, appKeyAad(app.id, kPinUser), key))
        fail("wrong user PIN");
    return key;
}

// True for the signing pair, false for the encryption pair; without --usage it is the signing
// pair.
bool usageSign(const Options &o) {
    std::string u = o.get("usage", "sign");
    if (u == "sign") return true;
    if (u == "enc") return false;
    throw UsageError("--usage is sign or enc");
}

// Binary mode keeps DER bytes unchanged on platforms that translate line ends.
Bytes readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// No passphrase prompts: an encrypted key file is refused.
int noPassphrase(char *, int, int, void *) { return 0; }

// Tries PEM first, then DER. The caller owns the key returned and has to check its type, since
// other kinds than RSA and SM2 load here too.
PkeyPtr loadPrivateKey(const std::string &path) {
    Bytes data = readAll(path);
    std::unique_ptr<BIO, OsslDeleter<BIO_free>> bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key) {
        // The decoder moves the pointer it is given, so it gets a copy and data keeps its start.
        const uint8_t *p = data.data();
        key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(data.size())));
    }
    // The buffer holds the private key in the clear. It is wiped before the check below, which may
    // throw and would otherwise skip the wiping.
    OPENSSL_cleanse(data.data(), data.size());
    if (!key) fail(path + " holds no unencrypted private key in PEM or DER");
    return key;
}

// Returns the certificate as DER, whichever of the two forms the file has.
Bytes loadCertificate(const std::string &path) {
    Bytes data = readAll(path);
    const uint8_t *p = data.data();
    std::unique_ptr<X509, OsslDeleter<X509_free>> x(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
    // The decoder leaves p behind the last byte it used. Only when that is the end of the file is
    // the file one DER certificate; with bytes left over, PEM is tried instead.
    if (x && p == data.data() + data.size()) return data;  // DER, kept byte for byte
    std::unique_ptr<BIO, OsslDeleter<BIO_free>> bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    x.reset(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
    if (!x) fail(path + " holds no certificate in PEM or DER");
    // With der null, i2d_X509 allocates the buffer itself and returns its length. own takes charge
    // of it, and the result is a copy.
    uint8_t *der = nullptr;
    int n = i2d_X509(x.get(), &der);
    if (n <= 0) fail("cannot encode the certificate");
    OsslBytesPtr own(der);
    return Bytes(der, der + n);
}

// A container holds keys of one kind. An empty one takes the given type, one of the same type
// accepts a further key, and a different type ends the command. Call it before storing the key.
void setType(Store &s, const ContainerRec &c, uint32_t type) {
    if (c.type != CONTAINER_TYPE_EMPTY && c.type != type)
        fail("container \"" + c.name + "\" holds " + (c.type == CONTAINER_TYPE_ECC ? "SM2" : "RSA") + " keys");
    s.setContainerType(c.id, type);
}

void cmdCreateDevice(Store &s, const Options &o) {
    std::string name = o.get("name");
    if (name.empty() || name.size() > 64) fail("a device name has 1 to 64 characters");
    if (s.device(name)) fail("a device named \"" + name + "\" exists already");
    // 8 random bytes give 16 hex digits, well within the limit of 31.
    std::string serial = o.get("serial", toHex(randomBytes(8).data(), 8));
    // The label falls back to the name, which may be longer than a label: a name of 40 characters
    // passes its own check but needs a --label of its own.
    std::string label = o.get("label", name);
    if (label.size() > 31 || serial.size() > 31) fail("label and serial number have at most 31 characters");
    DeviceRec d = newDevice(s, name, label, serial);
    // The options overwrite what newDevice filled in, so these steps belong between newDevice and
    // insertDevice.
    d.devAuthRequired = !o.flagSet("no-dev-auth");
    d.providerType = o.num("provider-type", 1);
    if (o.has("dev-auth-key")) {
        Bytes key;
        // 32 hex digits decode to 16 bytes; text that is not hex and keys of another length are
        // refused alike.
        if (!fromHex(o.get("dev-auth-key"), key) || key.size() != 16) fail("--dev-auth-key needs 32 hex digits");
        sealDevAuthKey(s, d, Secret(key.data(), key.size()));
    }
    // Stores d as it stands now, so the sealed key and the settings above must already be in it.
    s.insertDevice(d);
    std::printf("created device %s (serial %s)\n", name.c_str(), serial.c_str());
}

void cmdDeleteDevice(Store &s, const Options &o) {
    // Looked up first, so that an unknown name is an error and the name is still at hand for the
    // message after the deletion.
    DeviceRec d = needDevice(s, o);
    s.deleteDevice(d.id);
    std::printf("deleted device %s\n", d.name.c_str());
}

void cmdPlug(Store &s, const Options &o, bool plugged) {
    DeviceRec d = needDevice(s, o);
    // A device already in the wanted state is not written again; the command still succeeds and
    // reports the state.
    if (d.plugged != plugged) s.setPlugged(d.id, plugged);
    std::printf("device %s %s\n", d.name.c_str(), plugged ? "plugged" : "unplugged");
}

void cmdInitApp(Store &s, const Options &o) {
    DeviceRec d = needDevice(s, o);
    int64_t id = 0;
    // The admin and user PINs are both required, while the retry counts and file rights have
    // defaults. Limits on names, PINs and counts are checked by createApplication and come back as
    // a code.
    uint32_t rv = createApplication(s, d.id, o.get("app"), o.get("admin-pin"), o.num("admin-retry", 10),
                                    o.get("user-pin"), o.num("user-retry", 10),
                                    o.num("file-rights", SECURE_ANYONE_ACCOUNT), &id);
    // Turns the code into a message. fail does not return, so the cases need no break.
    switch (rv) {
    case SAR_OK: break;
    case SAR_APPLICATION_EXISTS: fail("the application exists already");
    case SAR_APPLICATION_NAME_INVALID: fail("an application name has 1 to 32 characters");
    case SAR_PIN_LEN_RANGE:
        fail("a PIN has " + std::to_string(kPinMinLen) + " to " + std::to_string(kPinMaxLen) + " characters");
    default: fail("retry counts are 1 to 255");
    }
    std::printf("initialised application %s on %s\n", o.get("app").c_str(), d.name.c_str());
}

void cmdCreateContainer(Store &s, const Options &o) {
    AppRec app = needApp(s, o);
    // Called for its check alone: it throws when the user PIN is missing, locked or wrong, and the
    // key it returns is dropped.
    appKeyFor(s, app, o);
    std::string name = o.get("container");
    if (name.empty() || name.size() > 64) fail("a container name has 1 to 64 characters");
    // Container names must be unique within the application, since later commands find a container
    // by name.
    if (s.container(app.id, name)) fail("the container exists already");
    s.insertContainer(ContainerRec{0, app.id, name, CONTAINER_TYPE_EMPTY});
    std::printf("created container %s\n", name.c_str());
}

void cmdGenKey(Store &s, const Options &o) {
    AppRec app;
    ContainerRec c = needContainer(s, o, app);
    // The PIN is checked before any key is made, so a wrong one does not cost an RSA generation.
    // The application key is then passed on to the function that stores the pair.
    Secret key = appKeyFor(s, app, o);
    bool sign = usageSign(o);
    std::string alg = o.get("alg");
    if (alg == "sm2") {
        // The type is set before the pair is stored. If storing fails, the transaction is not
        // committed and the type stays as it was.
        setType(s, c, CONTAINER_TYPE_ECC);
        storeSm2KeyPair(s, c.id, sign, sm2Generate(), key);
    } else if (alg == "rsa1024" || alg == "rsa2048") {
        setType(s, c, CONTAINER_TYPE_RSA);
        // Only the two names tested above get here, so anything but rsa1024 means 2048 bits.
        PkeyPtr k = rsaGenerate(alg == "rsa1024" ? 1024 : 2048);
        if (!k) fail("RSA key generation failed");
        storeRsaKeyPair(s, c.id, sign, k.get(), key);
    } else {
        // Reached before anything is written, so a wrong --alg leaves the container's type alone.
        throw UsageError("--alg is sm2, rsa1024 or rsa2048");
    }
    std::printf("generated %s %s key in %s\n", alg.c_str(), sign ? "signing" : "encryption", c.name.c_str());
}

void cmdImportKey(Store &s, const Options &o) {
    AppRec app;
    ContainerRec c = needContainer(s, o, app);
    Secret appKey = appKeyFor(s, app, o);
    bool sign = usageSign(o);
    // The key file is read only after the PIN has been accepted.
    PkeyPtr key = loadPrivateKey(o.get("file"));
    if (EVP_PKEY_is_a(key.get(), "RSA")) {
        uint32_t bits = rsaBits(key.get());
        // The sizes match those gen-key can make; a 3072-bit key, for instance, is refused.
        if (bits != 1024 && bits != 2048) fail("RSA keys of 1024 or 2048 bits only");
        setType(s, c, CONTAINER_TYPE_RSA);
        storeRsaKeyPair(s, c.id, sign, key.get(), appKey);
    } else {
        char group[64] = {};
        size_t len = 0;
        // A key without a group name, such as Ed25519, fails the first test; a key on another
        // curve, such as P-256, fails the second.
        if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1 ||
            std::strcmp(group, "SM2") != 0)
            fail("only SM2 and RSA keys can be imported");
        BIGNUM *d = nullptr;
        // The call allocates the number, and dd then owns it, so the failures below do not leak
        // it.
        if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) fail("the key has no private part");
        BnPtr dd(d);
        Sm2KeyPair kp;
        kp.d = Secret(32);
        // Pads on the left to exactly 32 bytes: a number that fits in 31 bytes gets one leading
        // zero byte. One that needs more than 32 makes the call return -1.
        if (BN_bn2binpad(dd.get(), kp.d.data(), 32) != 32) fail("bad SM2 private key");
        // The public key is worked out from the private one, so the stored pair always matches; a
        // public part in the file is not used.
        auto pub = sm2PublicOf(kp.d);
        if (!pub) fail("bad SM2 private key");
        kp.pub = *pub;
        // Comes after the checks on the key, so a bad file is reported before the container's type
        // is considered.
        setType(s, c, CONTAINER_TYPE_ECC);
        storeSm2KeyPair(s, c.id, sign, kp, appKey);
    }
    std::printf("imported %s key into %s\n", sign ? "signing" : "encryption", c.name.c_str());
}

void cmdImportCert(Store &s, const Options &o) {
    AppRec app;
    ContainerRec c = needContainer(s, o, app);
    // As in cmdCreateContainer, only the PIN check matters here: the certificate is stored without
    // being encrypted under the application key.
    appKeyFor(s, app, o);
    bool sign = usageSign(o);
    Bytes der = loadCertificate(o.get("file"));
    s.putCertificate(c.id, sign, der);
    std::printf("imported %s certificate (%zu bytes) into %s\n", sign ? "signing" : "encryption", der.size(),
                c.name.c_str());
}

void cmdSetting(Store &s, const Options &o) {
    std::string key = o.get("key");
    // With --value the setting is written, even when the value is empty; without it the current
    // one is shown.
    if (o.has("value")) {
        s.setSetting(key, o.get("value"));
        std::printf("%s = %s\n", key.c_str(), o.get("value").c_str());
    } else {
        // "(unset)" is only the text printed for a missing setting; it is not stored.
        std::printf("%s = %s\n", key.c_str(), s.setting(key, "(unset)").c_str());
    }
}

// Anything that is neither ECC nor RSA is shown as empty.
const char *typeName(uint32_t t) { return t == CONTAINER_TYPE_ECC ? "SM2" : t == CONTAINER_TYPE_RSA ? "RSA" : "empty"; }

// Walks the store from devices to applications to containers and files, indenting each level
// further. It needs no PIN, as it prints only names, sizes, counters and rights.
void cmdList(Store &s, const Options &) {
    std::printf("store %s\n", s.folder().c_str());
    for (const auto &d : s.devices()) {
        std::printf("device %s  label \"%s\"  serial %s  %s%s\n", d.name.c_str(), d.label.c_str(), d.serial.c_str(),
                    d.plugged ? "plugged" : "unplugged", d.devAuthRequired ? "" : "  (no device authentication)");
        for (const auto &a : s.apps(d.id)) {
            auto admin = s.pin(a.id, kPinAdmin), user = s.pin(a.id, kPinUser);
            // Shows tries left over tries allowed: 7/10 means three have been used. A PIN without
            // a record shows as 0/0.
            std::printf("  application %s  admin PIN %u/%u  user PIN %u/%u  file rights 0x%02X\n", a.name.c_str(),
                        admin ? admin->remainRetry : 0, admin ? admin->maxRetry : 0, user ? user->remainRetry : 0,
                        user ? user->maxRetry : 0, a.createFileRights);
            for (const auto &c : s.containers(a.id)) {
                std::printf("    container %s  %s\n", c.name.c_str(), typeName(c.type));
                // The signing pair comes first, then the encryption pair; each has its own key and
                // certificate, and either may be absent.
                for (bool sign : {true, false}) {
                    auto k = s.keyPair(c.id, sign);
                    auto cert = s.certificate(c.id, sign);
                    // The temporary string behind c_str() lives until the end of the whole printf
                    // statement, so its text is still valid when it is printed. Do not move the
                    // expression into a const char variable.
                    std::printf("      %s key: %s", sign ? "signing   " : "encryption",
                                k ? (k->alg == kAlgSm2 ? "SM2" : ("RSA " + std::to_string(k->bits)).c_str()) : "none");
                    if (cert) std::printf("  certificate %zu bytes", cert->size());
                    std::printf("\n");
                }
            }
            for (const auto &f : s.files(a.id, false))
                std::printf("    file %s  %u bytes  read 0x%02X  write 0x%02X\n", f.name.c_str(), f.size, f.readRights,
                            f.writeRights);
        }
    }
}

// Built once and kept until exit, so main may hold a pointer to an entry. The help lists the
// commands in this order, and a command missing here cannot be run.
const std::vector<Command> &commands() {
    static const std::vector<Command> cmds = {
        {"create-device", "create a device",
         "create-device --name NAME [--label TEXT] [--serial TEXT] [--dev-auth-key HEX32] [--provider-type N]\n"
         "              [--no-dev-auth]\n"
         "  The device authentication key defaults to the store setting devauth.default_key\n"
         "  (hex; unset: the ASCII bytes \"1234567812345678\").  --no-dev-auth lets\n"
         "  SKF_CreateApplication and SKF_DeleteApplication run without SKF_DevAuth.",
         {"name", "label", "serial", "dev-auth-key", "provider-type"},
         {"no-dev-auth"},
         cmdCreateDevice},
        {"delete-device", "delete a device and everything on it", "delete-device --device NAME", {"device"}, {},
         cmdDeleteDevice},
        {"plug", "mark a device plugged in", "plug --device NAME", {"device"}, {},
         [](Store &s, const Options &o) { cmdPlug(s, o, true); }},
        {"unplug", "mark a device unplugged (not enumerated; its handles fail as removed)", "unplug --device NAME",
         {"device"}, {}, [](Store &s, const Options &o) { cmdPlug(s, o, false); }},
        {"init-app", "create an application with its PINs",
         "init-app --device NAME --app NAME --admin-pin PIN --user-pin PIN [--admin-retry N] [--user-retry N]\n"
         "         [--file-rights N]\n"
         "  Retry counts default to 10; file-creation rights to 0xFF (anyone).",
         {"device", "app", "admin-pin", "user-pin", "admin-retry", "user-retry", "file-rights"},
         {},
         cmdInitApp},
        {"create-container", "create an empty container",
         "create-container --device NAME --app NAME --user-pin PIN --container NAME",
         {"device", "app", "user-pin", "container"},
         {},
         cmdCreateContainer},
        {"gen-key", "generate a key pair in a container",
         "gen-key --device NAME --app NAME --user-pin PIN --container NAME --alg sm2|rsa1024|rsa2048\n"
         "        [--usage sign|enc]",
         {"device", "app", "user-pin", "container", "alg", "usage"},
         {},
         cmdGenKey},
        {"import-key", "import an SM2 or RSA private key (PEM or DER) into a container",
         "import-key --device NAME --app NAME --user-pin PIN --container NAME --file PATH [--usage sign|enc]",
         {"device", "app", "user-pin", "container", "file", "usage"},
         {},
         cmdImportKey},
        {"import-cert", "import a certificate (PEM or DER) into a container",
         "import-cert --device NAME --app NAME --user-pin PIN --container NAME --file PATH [--usage sign|enc]",
         {"device", "app", "user-pin", "container", "file", "usage"},
         {},
         cmdImportCert},
        {"setting", "show or change a store setting",
         "setting --key NAME [--value TEXT]\n"
         "  Settings: devauth.default_key (hex, 16 bytes), pin.iterations (PBKDF2\n"
         "  iterations of PIN records written from now on: 600000 or more),\n"
         "  device.total_space (bytes), application.max_containers.",
         {"key", "value"},
         {},
         cmdSetting},
        {"list", "list devices, applications, containers and files", "list", {}, {}, cmdList},
    };
    return cmds;
}

void printHelp() {
    std::printf("usage: softskf-util [--store DIR] COMMAND [OPTIONS]\n\n"
                "The store is DIR, else $SOFTSKF_STORE, else $XDG_DATA_HOME/softskf\n"
                "(else ~/.local/share/softskf); it is its owner's alone (folders made\n"
                "0700, files 0600), and a folder that its group or others can write is\n"
                "refused.  Every command is one transaction: a command that fails\n"
                "changes nothing.\n\n%s\nCommands:\n",
                kPinFdHelp);
    // The column of 17 fits the longest name, create-container with 16 characters; a longer name
    // needs a wider column.
    for (const auto &c : commands()) std::printf("  %-17s %s\n", c.name, c.summary);
    std::printf("\nsoftskf-util COMMAND --help describes a command; softskf-util --version\n"
                "gives the version.\n");
}

int descriptorNumber(const std::string &option, const std::string &text) {
    char *end = nullptr;
    // strtol reports an overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    long fd = std::strtol(text.c_str(), &end, 10);
    // Empty text must be refused explicitly: strtol turns it into 0, which would mean standard
    // input. The INT_MAX test keeps the cast below from changing the number.
    if (text.empty() || *end || errno || fd < 0 || fd > INT_MAX)
        throw UsageError("--" + option + " needs a file descriptor number");
    return static_cast<int>(fd);
}

// PIN options read from descriptors are read here, in the order given.
Options parse(const Command &cmd, int argc, char **argv, int first) {
    Options o;
    // PIN options already seen, in either form. Other value options may be repeated, and the last
    // one wins.
    std::set<std::string> pins;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) throw UsageError("unexpected argument \"" + a + "\"");
        std::string name = a.substr(2);
        // "user-pin-fd" loses its last 3 characters and leaves "user-pin", a PIN option.
        // "label-fd" leaves "label", which is not, so it keeps its full name and ends as unknown.
        const bool fromFd = name.size() > 3 && name.compare(name.size() - 3, 3, "-fd") == 0 &&
                            isPinOption(name.substr(0, name.size() - 3));
        const std::string option = fromFd ? name.substr(0, name.size() - 3) : name;
        bool isValue = false, isFlag = false;
        for (const auto &v : cmd.valueOptions) isValue |= v == option;
        // The fromFd test keeps a descriptor form from ever being taken as a flag.
        for (const auto &f : cmd.flagOptions) isFlag |= !fromFd && f == option;
        if (isFlag) {
            o.flags.push_back(name);
        } else if (isValue) {
            // The next argument is taken as the value whatever it looks like, even with leading
            // dashes.
            if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
            // Checked before the descriptor is read, so a repeated option does not use up a line
            // meant for another PIN.
            if (isPinOption(option) && !pins.insert(option).second)
                throw UsageError("give --" + option + " or --" + option + "-fd once");
            // Both forms store under the plain name. With --admin-pin-fd 0 --user-pin-fd 0 the
            // first line of standard input becomes the admin PIN and the second the user PIN.
            o.values[option] = fromFd ? softskf::util::readPinFrom(descriptorNumber(name, argv[i + 1])) : argv[i + 1];
            ++i;
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
    return o;
}

}  // namespace

// Returns 0 on success, 1 when a command fails and 2 when the command line is wrong. Help and
// version are answered before any store is opened.
int main(int argc, char **argv) {
    int i = 1;
    std::string storeDir;
    // Accepted only in front of the command; after it, parse rejects --store as an unknown option.
    if (i < argc && std::strcmp(argv[i], "--store") == 0) {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "softskf-util: --store needs a folder\n");
            return 2;
        }
        storeDir = argv[i + 1];
        i += 2;
    }
    if (i < argc && std::strcmp(argv[i], "--version") == 0) {
        std::printf("softskf-util (tevo_client_saf) %s\n", TEVO_VERSION);
        return 0;
    }
    // Help that was asked for counts as success, while a call without a command prints the same
    // text but returns 2.
    if (i >= argc || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
        std::strcmp(argv[i], "help") == 0) {
        printHelp();
        return i >= argc ? 2 : 0;
    }
    const Command *cmd = nullptr;
    for (const auto &c : commands())
        if (c.name == std::string(argv[i])) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "softskf-util: unknown command \"%s\" (see softskf-util --help)\n", argv[i]);
        return 2;
    }
    // Searched before parse, so asking for help works without the required options and reads no
    // PIN.
    for (int j = i + 1; j < argc; ++j) {
        if (std::strcmp(argv[j], "--help") == 0 || std::strcmp(argv[j], "-h") == 0) {
            std::printf("usage: softskf-util [--store DIR] %s\n\n%s.\n", cmd->usage, cmd->summary);
            if (takesPins(*cmd)) std::printf("\n%s", kPinFdHelp);
            return 0;
        }
    }
    try {
        // Comes before the store is opened, so waiting for a PIN on a descriptor holds up no
        // transaction, and a mistyped option does not touch the store.
        Options o = parse(*cmd, argc, argv, i + 1);
        Store store;
        store.open(storeDir.empty() ? storeFolderFor(std::string()) : storeDir);
        // An exception from run leaves this block before commit, which is what undoes a command
        // that fails halfway.
        WriteTx tx(store.db());
        cmd->run(store, o);
        tx.commit();
        return 0;
    } catch (const UsageError &e) {
        // This handler has to stand before the one for std::exception, which would catch a
        // UsageError too. Options found missing while the command runs also end here.
        std::fprintf(stderr, "softskf-util %s: %s\nusage: softskf-util [--store DIR] %s\n", cmd->name, e.what(),
                     cmd->usage);
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "softskf-util %s: %s (nothing changed)\n", cmd->name, e.what());
        return 1;
    }
}
