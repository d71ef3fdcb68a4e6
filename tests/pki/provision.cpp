/*
 * Fills a software token store with devices, applications, containers, keys and certificates for
 * tests. provisionStore drives it: it makes one CA chain per key type, creates the devices with
 * the command line tool, points the driver at the store, and then opens each device and
 * application and provisions its containers through the SKF functions. A container needs its
 * signing key first, because the encryption key pair is wrapped for that key. Failed steps throw,
 * so a store is returned only when complete.
 */
#include "pki/provision.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "pki/key_envelope.h"
#include "softskf_test.h"
#include "support/test_env.h"

namespace tevo::pki {

namespace {

#if defined(_WIN32)
// The command interpreter's quoting (test names and paths hold no '"').
std::string shellQuote(const std::string &s) { return "\"" + s + "\""; }
#else
// Inside single quotes the shell treats everything literally except the quote itself, which has to
// close the string, appear escaped and open it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}
#endif

// Options given in the spec are used whole, without merging in the defaults below. The default
// subject ends in "sign" or "enc", so a container's two certificates can be told apart.
CertOptions certOptionsFor(const ContainerSpec &want, bool sign) {
    const std::optional<CertOptions> &given = sign ? want.signCert : want.encCert;
    if (given) return *given;
    CertOptions o;
    o.subject = Name{{"C", "CN", StringType::Printable},
                     {"O", "Tevo Test", StringType::Utf8},
                     {"CN", want.name + (sign ? " sign" : " enc"), StringType::Utf8}};
    o.ca = false;
    // Signing and encryption certificates get separate usages. Key agreement is added for SM2
    // encryption keys but not for RSA ones.
    if (sign) o.keyUsage = ku::DigitalSignature | ku::NonRepudiation;
    else if (want.type == KeyType::Sm2) o.keyUsage = ku::KeyEncipherment | ku::DataEncipherment | ku::KeyAgreement;
    else o.keyUsage = ku::KeyEncipherment | ku::DataEncipherment;
    return o;
}

void importCertificate(const TokenDriver &driver, HCONTAINER c, bool sign, const Certificate &cert) {
    Bytes der = cert.der();
    checkSar(requireEntry(driver.SKF_ImportCertificate, "SKF_ImportCertificate")(c, sign ? TRUE : FALSE, der.data(),
                                                                                  static_cast<ULONG>(der.size())),
             "SKF_ImportCertificate");
}

}  // namespace

std::string storeVariableFor(const std::string &driverPath) {
#if defined(_WIN32)
    std::string file = driverPath.substr(driverPath.find_last_of("/\\") + 1);
#else
    // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so a bare file name
    // is kept whole.
    std::string file = driverPath.substr(driverPath.find_last_of('/') + 1);
#endif
    // Cuts at the first dot, which drops version suffixes too: "/opt/libmy-skf.so.1" gives
    // "libmy-skf" and then SOFTSKF_STORE_LIBMY_SKF.
    file = file.substr(0, file.find('.'));
    std::string var = "SOFTSKF_STORE_";
    for (char ch : file) {
        // The character functions need a value in the unsigned char range. The test against 0x80
        // turns non-ASCII bytes into underscores whatever the locale.
        auto c = static_cast<unsigned char>(ch);
        var.push_back(std::isalnum(c) && c < 0x80 ? static_cast<char>(std::toupper(c)) : '_');
    }
    return var;
}

// The variable belongs to the whole process, so the choice outlasts this call until another one
// for a driver of the same file name replaces it.
void useStore(const TokenDriver &driver, const std::string &storeDir) {
    ::setenv(storeVariableFor(driver.path()).c_str(), storeDir.c_str(), 1);
    // The variable is set before the reset is called. A driver that does not export the function
    // just gets the variable.
    if (auto reset = reinterpret_cast<PFN_SOFTSKF_Reset>(driver.symbol("SOFTSKF_Reset")))
        checkSar(reset(), "SOFTSKF_Reset");
}

// The store and tool paths are quoted here, but args goes in as it is, so callers must quote the
// values inside it. The tool's error text is merged into the output for use in exceptions.
int runUtil(const std::string &storeDir, const std::string &args, std::string *output, const std::string &utilPath) {
    std::string command = shellQuote(utilPath) + " --store " + shellQuote(storeDir) + " " + args + " 2>&1";
#if defined(_WIN32)
    // cmd /c drops the first and the last quote of a line that starts with
    // one: a pair around the whole line keeps the program's own quotes.
    command = "\"" + command + "\"";
#endif
    return tevo::test::runCommand(command, output);
}

void createDevice(const std::string &storeDir, const DeviceSpec &device, const std::string &utilPath) {
    std::string out;
    int rc = runUtil(storeDir,
                     "create-device --name " + shellQuote(device.name) + " --label " + shellQuote(device.label) +
                         " --serial " + shellQuote(device.serial),
                     &out, utilPath);
    if (rc != 0) throw PkiError("test PKI: softskf-util create-device failed: " + out);
}

Bytes defaultDevAuthKey() {
    const std::string k = "1234567812345678";
    return Bytes(k.begin(), k.end());
}

// Answers the device's challenge: 8 random bytes fill the first half of a 16-byte block whose rest
// stays zero, and the block encrypted under the authentication key is sent back. The challenge has
// to come from the same device handle that is then authenticated.
void authenticateDevice(const TokenDriver &driver, DEVHANDLE dev, const Bytes &authKey) {
    Bytes challenge(16, 0);
    checkSar(requireEntry(driver.SKF_GenRandom, "SKF_GenRandom")(dev, challenge.data(), 8), "SKF_GenRandom");
    Bytes response = sm4EcbEncrypt(authKey, challenge, false);
    checkSar(requireEntry(driver.SKF_DevAuth, "SKF_DevAuth")(dev, response.data(), static_cast<ULONG>(response.size())),
             "SKF_DevAuth");
}

// Returns an application handle with the user PIN already verified, which the caller must close.
// Device authentication is done only when the application has to be created, so devAuthKey plays
// no part for an existing one.
HAPPLICATION openOrCreateApplication(const TokenDriver &driver, DEVHANDLE dev, const ApplicationSpec &want,
                                     const Bytes &devAuthKey) {
    // The SKF functions take non-const character pointers, so names and PINs are passed from local
    // copies.
    std::string name = want.name;
    HAPPLICATION app = nullptr;
    ULONG rv = requireEntry(driver.SKF_OpenApplication, "SKF_OpenApplication")(dev, name.data(), &app);
    if (rv == SAR_APPLICATION_NOT_EXISTS) {
        authenticateDevice(driver, dev, devAuthKey);
        std::string admin = want.adminPin, user = want.userPin;
        rv = requireEntry(driver.SKF_CreateApplication, "SKF_CreateApplication")(
            dev, name.data(), admin.data(), want.adminRetry, user.data(), want.userRetry, want.createFileRights, &app);
        checkSar(rv, "SKF_CreateApplication");
    } else {
        checkSar(rv, "SKF_OpenApplication");
    }
    std::string pin = want.userPin;
    ULONG retry = 0;
    rv = requireEntry(driver.SKF_VerifyPIN, "SKF_VerifyPIN")(app, USER_TYPE, pin.data(), &retry);
    if (rv != SAR_OK) {
        // Closed here because checkSar throws next and the caller would never receive the handle.
        if (driver.SKF_CloseApplication) driver.SKF_CloseApplication(app);
        checkSar(rv, "SKF_VerifyPIN");
    }
    return app;
}

void importKeyWithUtil(const UtilTarget &t, const std::string &container, const Key &keyPair, bool sign) {
    std::string dir = tevo::test::makeTempDir("pkikey");
    std::string file = dir + "/key.pem";
    tevo::test::writeFile(file, keyPair.privatePem(), 0600);
    std::string out;
    int rc = runUtil(t.storeDir,
                     "import-key --device " + shellQuote(t.device) + " --app " + shellQuote(t.app) + " --user-pin " +
                         shellQuote(t.userPin) + " --container " + shellQuote(container) + " --file " +
                         shellQuote(file) + " --usage " + (sign ? "sign" : "enc"),
                     &out, t.utilPath);
    // Removed before the result is checked, so a failed import does not leave the private key on
    // disk either. The file goes first because a directory must be empty to be removed.
    std::remove(file.c_str());
    std::remove(dir.c_str());
    if (rc != 0) throw PkiError("test PKI: softskf-util import-key failed: " + out);
}

ProvisionedContainer provisionContainer(const TokenDriver &driver, HAPPLICATION app, const ContainerSpec &want,
                                        const Issuer &issuer, const UtilTarget *util) {
    // Checked before the container is created, so a spec refused here leaves nothing behind in the
    // application.
    if (want.signKeyPair && (!util || want.signKeyPair->type() != want.type))
        throw PkiError("test PKI: importing a signing key needs softskf-util and a key of the container's type");
    std::string name = want.name;
    HCONTAINER raw = nullptr;
    checkSar(requireEntry(driver.SKF_CreateContainer, "SKF_CreateContainer")(app, name.data(), &raw),
             "SKF_CreateContainer");
    if (want.signKeyPair) {
        // The tool writes the store directly; the container is reopened
        // afterwards so the driver sees the imported key.
        requireEntry(driver.SKF_CloseContainer, "SKF_CloseContainer")(raw);
        importKeyWithUtil(*util, want.name, *want.signKeyPair, true);
        raw = nullptr;
        checkSar(requireEntry(driver.SKF_OpenContainer, "SKF_OpenContainer")(app, name.data(), &raw),
                 "SKF_OpenContainer");
    }
    // Wrapped only after the possible reopening, so the holder gets the handle that stays in use.
    ContainerHandle c(driver, raw);

    // An imported key is known in full, while for a generated one the driver hands out just the
    // public half. That half is enough for the certificate and for wrapping the encryption key.
    std::optional<Key> signPublic;
    if (want.signKeyPair) {
        signPublic = *want.signKeyPair;
    } else if (want.type == KeyType::Sm2) {
        ECCPUBLICKEYBLOB blob{};
        checkSar(requireEntry(driver.SKF_GenECCKeyPair, "SKF_GenECCKeyPair")(c.get(), SGD_SM2_1, &blob),
                 "SKF_GenECCKeyPair");
        signPublic = keyFromEccPublicBlob(blob);
    } else {
        RSAPUBLICKEYBLOB blob{};
        checkSar(requireEntry(driver.SKF_GenRSAKeyPair, "SKF_GenRSAKeyPair")(c.get(),
                                                                              static_cast<ULONG>(want.rsaBits), &blob),
                 "SKF_GenRSAKeyPair");
        signPublic = keyFromRsaPublicBlob(blob);
    }
    Certificate signCert = issue(*signPublic, issuer.cert, issuer.key, certOptionsFor(want, true));
    // The certificate is issued and returned even when it is not imported, so a test can import it
    // later or check that it is absent.
    if (want.importSignCert) importCertificate(driver, c.get(), true, signCert);

    // The signing key pair stays empty for a key generated by the driver, and the encryption
    // fields stay empty unless filled in below.
    ProvisionedContainer out{want.name, want.type, *signPublic, signCert, want.signKeyPair, std::nullopt, std::nullopt};
    if (!want.withEncryptionKeyPair) return out;

    // This pair is made outside the token, so its private key is known to the test. It enters the
    // container encrypted for the signing key, whose private half must already be there to unwrap
    // it.
    Key enc = Key::generate(want.type, want.rsaBits);
    if (want.type == KeyType::Sm2) {
        EnvelopedKey env = envelopeSm2KeyPair(enc, *signPublic);
        checkSar(requireEntry(driver.SKF_ImportECCKeyPair, "SKF_ImportECCKeyPair")(c.get(), env.blob()),
                 "SKF_ImportECCKeyPair");
    } else {
        WrappedRsaKeyPair w = wrapRsaKeyPair(enc, *signPublic);
        checkSar(requireEntry(driver.SKF_ImportRSAKeyPair, "SKF_ImportRSAKeyPair")(
                     c.get(), w.symAlgId, w.wrappedKey.data(), static_cast<ULONG>(w.wrappedKey.size()),
                     w.encryptedKeyPair.data(), static_cast<ULONG>(w.encryptedKeyPair.size())),
                 "SKF_ImportRSAKeyPair");
    }
    Certificate encCert = issue(enc, issuer.cert, issuer.key, certOptionsFor(want, false));
    if (want.importEncCert) importCertificate(driver, c.get(), false, encCert);
    out.encKeyPair = enc;
    out.encCert = encCert;
    return out;
}

// One device with an SM2 and an RSA container; whatever is not set here keeps the defaults of the
// spec types.
std::vector<DeviceLayout> standardLayout() {
    DeviceLayout d;
    ContainerSpec sm2;
    sm2.name = "TEVO_SM2";
    sm2.type = KeyType::Sm2;
    ContainerSpec rsa;
    rsa.name = "TEVO_RSA";
    rsa.type = KeyType::Rsa;
    d.containers = {sm2, rsa};
    return {d};
}

ProvisionedStore provisionStore(const TokenDriver &driver, const std::string &storeDir,
                                const std::vector<DeviceLayout> &layout) {
    auto chainOf = [](KeyType type) {
        ChainOptions o = ChainOptions::defaultsFor(type);
        o.withEncryptionCert = false;
        return makeChain(o);
    };
    ProvisionedStore out{storeDir, chainOf(KeyType::Sm2), chainOf(KeyType::Rsa), {}};
    // All devices are created by the tool before useStore points the driver at the store, so they
    // exist when the driver opens them by name.
    for (const DeviceLayout &d : layout) createDevice(storeDir, d.device);
    useStore(driver, storeDir);
    const Issuer sm2Issuer{out.sm2Chain.ca, out.sm2Chain.caKey};
    const Issuer rsaIssuer{out.rsaChain.ca, out.rsaChain.caKey};
    for (const DeviceLayout &d : layout) {
        // The application handle is declared after the device handle, so it is destroyed first at
        // the end of each round.
        DeviceHandle dev(driver, d.device.name);
        ApplicationHandle app(driver, openOrCreateApplication(driver, dev.get(), d.app));
        ProvisionedDevice pd{d.device, d.app, {}};
        const UtilTarget util{storeDir, d.device.name, d.app.name, d.app.userPin};
        for (const ContainerSpec &want : d.containers)
            pd.containers.push_back(provisionContainer(driver, app.get(), want,
                                                       want.type == KeyType::Sm2 ? sm2Issuer : rsaIssuer, &util));
        out.devices.push_back(std::move(pd));
    }
    return out;
}

}  // namespace tevo::pki
