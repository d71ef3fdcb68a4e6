// Putting test keys and certificates into a software-token store.
//
// Devices are created with softskf-util (the SKF API cannot create one);
// everything inside a device goes through the driver's SKF functions, loaded
// with dlopen as the SAF library loads them:
//   - the signing key pair is generated on the device (SKF_GenECCKeyPair /
//     SKF_GenRSAKeyPair), as GM/T 0016 offers no import of a signing key,
//     and its certificate is minted by the test CA for the exported public
//     key; or, when a test needs the signing private key in hand, a key pair
//     made in software is imported with softskf-util import-key;
//   - the encryption key pair is generated in software and imported under the
//     signing key (SKF_ImportECCKeyPair with an ENVELOPEDKEYBLOB, or
//     SKF_ImportRSAKeyPair), so tests hold its private key too;
//   - certificates go in with SKF_ImportCertificate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pki/certificate.h"
#include "pki/chain.h"
#include "pki/token_driver.h"

namespace tevo::pki {

struct DeviceSpec {
    std::string name = "SOFTSKF-TEST-1";
    std::string label = "Tevo Test Token";
    std::string serial = "TT0000000001";
};

struct ApplicationSpec {
    std::string name = "TEVO_TEST_APP";
    std::string adminPin = "admin1234";
    std::string userPin = "user1234";
    ULONG adminRetry = 10;
    ULONG userRetry = 10;
    ULONG createFileRights = SECURE_ANYONE_ACCOUNT;
};

struct ContainerSpec {
    std::string name = "TEVO_TEST_CONTAINER";
    KeyType type = KeyType::Sm2;
    int rsaBits = 2048;
    // Certificates minted for the container's keys; the subjects default to
    // "CN=<container name> sign" and "CN=<container name> enc".
    std::optional<CertOptions> signCert;
    std::optional<CertOptions> encCert;
    bool importSignCert = true;
    // Imported with softskf-util instead of generated on the device.
    std::optional<Key> signKeyPair;
    bool withEncryptionKeyPair = true;
    bool importEncCert = true;
};

struct Issuer {
    Certificate cert;
    Key key;
};

struct ProvisionedContainer {
    std::string name;
    KeyType type;
    Key signPublic;                       // generated on the device
    Certificate signCert;                 // minted even when not imported
    std::optional<Key> signKeyPair;       // when imported from software
    std::optional<Key> encKeyPair;        // with its private key
    std::optional<Certificate> encCert;
};

// The environment variable that chooses the store of the software token
// loaded from `driverPath`: SOFTSKF_STORE_<NAME>, NAME being the file name up
// to its first '.', upper-cased, other characters than letters and digits
// turned into '_' (libsoftskf.so: SOFTSKF_STORE_LIBSOFTSKF).
std::string storeVariableFor(const std::string &driverPath);

// Points the driver at `storeDir`: sets its store variable (so copies of the
// library under other names keep their own stores, and anything else in the
// process loading the same file sees the same store) and makes a loaded
// driver reopen its store.
void useStore(const TokenDriver &driver, const std::string &storeDir);

// Runs softskf-util with `args` against `storeDir`; returns its exit status
// and output (stdout and stderr).
int runUtil(const std::string &storeDir, const std::string &args, std::string *output = nullptr,
            const std::string &utilPath = defaultUtilPath());

// Creates a device in `storeDir` with softskf-util; throws when it fails.
void createDevice(const std::string &storeDir, const DeviceSpec &device,
                  const std::string &utilPath = defaultUtilPath());

// Device authentication with `authKey` (16-byte SM4 key): SKF_GenRandom
// challenge, SM4-ECB under the key, SKF_DevAuth.
void authenticateDevice(const TokenDriver &driver, DEVHANDLE dev, const Bytes &authKey);

// The device authentication key new devices get (the token's default
// setting), used by the helpers below unless given another.
Bytes defaultDevAuthKey();

// Opens application `app.name` on `dev`, creating it (after device
// authentication) when it is missing, and verifies the user PIN.
HAPPLICATION openOrCreateApplication(const TokenDriver &driver, DEVHANDLE dev, const ApplicationSpec &app,
                                     const Bytes &devAuthKey = defaultDevAuthKey());

// Where softskf-util finds the application (for ContainerSpec::signKeyPair).
struct UtilTarget {
    std::string storeDir;
    std::string device;
    std::string app;
    std::string userPin;
    std::string utilPath = defaultUtilPath();
};

// Creates container `want.name` in the logged-in application and fills it.
// `util` is needed only when want.signKeyPair is set.
ProvisionedContainer provisionContainer(const TokenDriver &driver, HAPPLICATION app, const ContainerSpec &want,
                                        const Issuer &issuer, const UtilTarget *util = nullptr);

// Imports `keyPair` (SM2 or RSA) into an existing container with
// softskf-util import-key, as its signing or encryption key pair.
void importKeyWithUtil(const UtilTarget &target, const std::string &container, const Key &keyPair, bool sign);

// A whole store in one call: the devices, each with one application and
// its containers.  SM2 containers are certified by `sm2Chain`'s CA, RSA
// ones by `rsaChain`'s.
struct DeviceLayout {
    DeviceSpec device;
    ApplicationSpec app;
    std::vector<ContainerSpec> containers;
};

struct ProvisionedDevice {
    DeviceSpec device;
    ApplicationSpec app;
    std::vector<ProvisionedContainer> containers;
};

struct ProvisionedStore {
    std::string storeDir;
    Chain sm2Chain;
    Chain rsaChain;
    std::vector<ProvisionedDevice> devices;
};

ProvisionedStore provisionStore(const TokenDriver &driver, const std::string &storeDir,
                                const std::vector<DeviceLayout> &layout);

// The usual layout: one device holding an SM2 and an RSA (2048) container.
std::vector<DeviceLayout> standardLayout();

}  // namespace tevo::pki
