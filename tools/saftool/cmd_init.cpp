// saftool init: a ready-to-use store from nothing.
//
//   DIR/softskf/               the software token's store: device SAFTOOL-1,
//                              application SAFTOOL, containers DEMO_SM2 and
//                              DEMO_RSA_2048, each with a signing and an
//                              encryption key pair and their certificates
//   DIR/certs/                 the demo CA and user certificates (PEM)
//   DIR/TEVO/config/saftool.xml and sig_saftool.xml
//                              the configuration naming the token's driver,
//                              signed with the development key
//   DIR/TEVO/keyhistory        the device history the companion
//                              libKeyHistory.so answers from
//   DIR/TEVO/log/              the library's diagnostic logs
//
// The folders init makes are the owner's alone (the token refuses a store
// folder that others can write), and the PINs reach softskf-util on its
// standard input, never on a command line.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "commands.h"
#include "demo_ca.h"
#include "gm_tsp_config.h"
#include "pin_input.h"
#include "session.h"
#include "store_home.h"
#include "tool_layout.h"
#include "tool_runner.h"

namespace saftool {

namespace {

namespace fs = std::filesystem;

constexpr const char *kDevice = "SAFTOOL-1";
constexpr const char *kApp = "SAFTOOL";
// The library takes configured driver paths of at most this many characters.
constexpr size_t kMaxDriverPath = 63;

// DIR, else the store every command uses (store_home.h).
fs::path chooseFolder(const Options &o) {
    if (o.positional().empty()) {
        if (storeFolder().empty()) throw std::runtime_error("no folder given, and $HOME is not set");
        return storeFolder();
    }
    const fs::path dir = fs::absolute(o.positional()[0]);
    if (storeFromOption() && fs::weakly_canonical(dir) != fs::weakly_canonical(storeFolder()))
        throw UsageError("--home " + storeFolder() + " and the folder " + o.positional()[0] + " differ: give one");
    return dir;
}

void checkPinRules(const std::string &pin, const char *what) {
    bool ok = pin.size() >= 6 && pin.size() <= 16;
    for (char c : pin) ok = ok && std::isalnum(static_cast<unsigned char>(c));
    if (!ok) throw std::runtime_error(std::string(what) + " must be 6 to 16 letters or digits");
}

void writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Creates the missing folders of `path` with mode 0700 whatever the umask.
void createPrivateFolders(const fs::path &path) {
    fs::path prefix;
    for (const fs::path &part : path) {
        prefix /= part;
        if (!prefix.has_relative_path()) continue;  // the root ("/", "C:\")
        if (fs::create_directory(prefix)) fs::permissions(prefix, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Removes `path` and what it holds.  On Windows a file the tools wrote (the
// log) may still be held for a moment after they exit -- its deletion then
// waits for that, and the folder is not empty yet -- so the removal is tried
// again a few times.
void removeTree(const fs::path &path) {
    std::error_code ec;
    fs::remove_all(path, ec);
#if defined(_WIN32)
    for (int i = 0; i < 50 && fs::exists(path, ec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::remove_all(path, ec);
    }
#endif
}

// The PINs one per line, as softskf-util reads them with --X-pin-fd 0.
Pin pinLines(std::initializer_list<const Pin *> pins) {
    size_t size = 0;
    for (const Pin *p : pins) size += p->text().size() + 1;
    Pin lines;
    lines.reserve(size);
    for (const Pin *p : pins) {
        for (char c : p->text()) lines.append(c);
        lines.append('\n');
    }
    return lines;
}

struct ContainerPlan {
    const char *name;
    bool sm2;
};

}  // namespace

int runInit(const Options &o) {
    const fs::path dir = chooseFolder(o);
    if (fs::exists(dir / "TEVO/config" / kConfigName) || fs::exists(dir / "softskf"))
        throw std::runtime_error(dir.string() + " holds a store already (remove it or choose another folder)");

    const fs::path lib = libraryFolder();
    const std::string driver = (lib / driverFileName()).string();
    const std::string util = programPath("softskf-util"), signer = programPath("saf-config-sign");
    for (const std::string &p : {driver, util, signer})
        if (!fs::exists(p)) throw std::runtime_error("missing " + p + " (build the project first)");
    // A path too long to configure is named by its file name alone and
    // found on LD_LIBRARY_PATH (saftool puts lib/ there; on Windows PATH,
    // or the folder of the program that loads the library).
    const std::string configuredDriver = driver.size() <= kMaxDriverPath ? driver : driverFileName();

    // The GM timestamp service, checked before anything is made.
    const std::optional<std::string> gmTsp = o.get("gm-tsp");
    if (gmTsp) checkGmTspEndpoint(*gmTsp, "--gm-tsp");
    if (o.has("gm-tsp-timeout") && !gmTsp) throw UsageError("--gm-tsp-timeout goes with --gm-tsp");
    const unsigned gmTspTimeout =
        o.has("gm-tsp-timeout") ? parseGmTspTimeout(*o.get("gm-tsp-timeout"), "--gm-tsp-timeout") : 0;

    Pin userPin = readNewPin(o.get("pin"), "SAFTOOL_PIN", "new user PIN");
    checkPinRules(userPin.text(), "the user PIN");
    Pin adminPin = readNewPin(o.get("admin-pin"), "SAFTOOL_ADMIN_PIN", "new administrator PIN");
    checkPinRules(adminPin.text(), "the administrator PIN");

    const fs::path store = dir / "softskf", certs = dir / "certs", config = dir / "TEVO/config",
                   work = dir / ".init";
    // A failed init leaves nothing behind: the folder when it made it, else
    // what it put in it.  The work folder (key files on their way into the
    // token) goes in every case.
    struct Cleanup {
        std::vector<fs::path> paths;
        bool done = false;
        ~Cleanup() {
            for (size_t i = done ? paths.size() - 1 : 0; i < paths.size(); ++i) removeTree(paths[i]);
        }
    } cleanup;
    if (!fs::exists(dir)) {
        cleanup.paths.push_back(dir);
    } else {
        for (const fs::path &p : {store, certs, dir / "TEVO"})
            if (!fs::exists(p)) cleanup.paths.push_back(p);
    }
    cleanup.paths.push_back(work);
    for (const fs::path &p : {store, certs, config, dir / "TEVO/log", work}) createPrivateFolders(p);
    const std::string log = (work / "tool.log").string();

    std::printf("creating the software token in %s\n", store.string().c_str());
    auto softskf = [&](std::vector<std::string> args, const Pin &pins) {
        const std::string what = "softskf-util " + args.front();
        args.insert(args.begin(), {util, "--store", store.string()});
        runTool(args, what, log, pins.text());
    };
    softskf({"create-device", "--name", kDevice, "--label", "saftool demo token"}, Pin());
    softskf({"init-app", "--device", kDevice, "--app", kApp, "--admin-pin-fd", "0", "--user-pin-fd", "0"},
            pinLines({&adminPin, &userPin}));
    const Pin userPinLine = pinLines({&userPin});

    std::printf("minting the demo CA (SM2 and RSA) in %s\n", certs.string().c_str());
    demo::KeyPtr sm2CaKey = demo::generateSm2(), rsaCaKey = demo::generateRsa(2048);
    demo::CertPtr sm2Ca = demo::makeCa(sm2CaKey.get(), "saftool demo SM2 CA");
    demo::CertPtr rsaCa = demo::makeCa(rsaCaKey.get(), "saftool demo RSA CA");
    demo::writeCertificate((certs / "ca-sm2.pem").string(), sm2Ca.get());
    demo::writeCertificate((certs / "ca-rsa.pem").string(), rsaCa.get());

    for (const ContainerPlan &c : {ContainerPlan{"DEMO_SM2", true}, ContainerPlan{"DEMO_RSA_2048", false}}) {
        std::printf("container %s: %s signing and encryption keys and certificates\n", c.name,
                    c.sm2 ? "SM2" : "RSA 2048");
        const std::vector<std::string> where = {"--device", kDevice, "--app", kApp, "--user-pin-fd", "0",
                                                "--container", c.name};
        auto withWhere = [&](std::vector<std::string> head, std::vector<std::string> tail) {
            head.insert(head.end(), where.begin(), where.end());
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        softskf(withWhere({"create-container"}, {}), userPinLine);
        for (bool signing : {true, false}) {
            const char *usage = signing ? "sign" : "enc";
            demo::KeyPtr key = c.sm2 ? demo::generateSm2() : demo::generateRsa(2048);
            demo::CertPtr cert = demo::issue(key.get(), std::string(c.name) + (signing ? " sign" : " enc"),
                                             c.sm2 ? sm2Ca.get() : rsaCa.get(), c.sm2 ? sm2CaKey.get() : rsaCaKey.get(),
                                             signing);
            const std::string keyFile = (work / "key.pem").string();
            const std::string certFile = (certs / (std::string(c.name) + "-" + usage + ".pem")).string();
            demo::writePrivateKey(keyFile, key.get());
            demo::writeCertificate(certFile, cert.get());
            softskf(withWhere({"import-key"}, {"--file", keyFile, "--usage", usage}), userPinLine);
            fs::remove(keyFile);
            softskf(withWhere({"import-cert"}, {"--file", certFile, "--usage", usage}), userPinLine);
        }
    }

    std::printf("writing the signed configuration %s\n", (config / kConfigName).string().c_str());
    writeText((config / kConfigName).string(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <deviceLibNum>1</deviceLibNum>\n"
              "  <deviceLib1 flag=\"1\" ca=\"0\">" +
                  configuredDriver + "</deviceLib1>\n" + gmTspElements(gmTsp, gmTspTimeout) + "</config>\n");
    runTool({signer, (config / kConfigName).string()}, "saf-config-sign", log);
    writeText((dir / "TEVO/keyhistory").string(),
              "# Device history: one device per line, \"type mask\", the last device first.\n20 0\n");
    cleanup.done = true;

    if (!storeFromOption() && fs::weakly_canonical(dir) == fs::weakly_canonical(storeFolder()))
        std::printf("\nready.  It is the default store: saftool COMMAND ... uses it.\n");
    else
        std::printf("\nready.  Use it with   saftool --home %s COMMAND ...\n", dir.string().c_str());
    std::printf("Other programs (and saftool without --home) use it with this environment:\n");
#if defined(_WIN32)
    std::printf("  set TEVO_COMMON_APPDATA=%s\n", dir.string().c_str());
    std::printf("  set SOFTSKF_STORE=%s\n", store.string().c_str());
    std::printf("  set PATH=%s;%s;%%PATH%%\n", companionFolder().c_str(), lib.string().c_str());
#else
    std::printf("  export TEVO_COMMON_APPDATA=%s\n", dir.c_str());
    std::printf("  export SOFTSKF_STORE=%s\n", store.c_str());
    std::printf("  export LD_LIBRARY_PATH=%s:%s${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\n", companionFolder().c_str(),
                lib.c_str());
#endif
    return 0;
}

const Command &initCommand() {
    static const Command cmd = {
        "init", "create a ready-to-use store: token, keys, demo CA, certificates, configuration",
        "saftool init [DIR] [--pin PIN] [--admin-pin PIN] [--gm-tsp URL [--gm-tsp-timeout SECONDS]]\n"
        "  DIR (default: the store every command uses: --home, else\n"
        "  $TEVO_COMMON_APPDATA, else $XDG_DATA_HOME/saftool, else\n"
        "  ~/.local/share/saftool) receives a software token (softskf/) with one\n"
        "  device, application SAFTOOL and the containers DEMO_SM2 and DEMO_RSA_2048,\n"
        "  each with signing and encryption keys whose certificates a demo CA made\n"
        "  with OpenSSL issued (certs/), the configuration naming the token's driver,\n"
        "  signed with the development key (TEVO/config/saftool.xml), and the device\n"
        "  history (TEVO/keyhistory).\n"
        "  --pin PIN         the new user PIN (else $SAFTOOL_PIN, else asked twice)\n"
        "  --admin-pin PIN   the new administrator PIN (else $SAFTOOL_ADMIN_PIN, else\n"
        "                    asked twice); PINs are 6 to 16 letters or digits\n"
        "  --gm-tsp URL      the GM timestamp service of saftool gm-tsp (tsp_endpoint):\n"
        "                    one http:// or https:// URL of at most 255 characters\n"
        "                    (later: saftool gm-tsp endpoint URL)\n"
        "  --gm-tsp-timeout SECONDS  its time limits, 1 to 3600 (default: 30)",
        {"pin", "admin-pin", "gm-tsp", "gm-tsp-timeout"}, {}, runInit, 1};
    return cmd;
}

}  // namespace saftool
