// Child process of the reliability tests.  It loads the driver as the suite
// does and runs one job, reporting progress one line at a time on stdout:
//
//   write DEVICE APP PIN_A PIN_B        state-changing loop, until killed:
//                                       change the user PIN A<->B, rewrite the
//                                       file "state" with one byte value,
//                                       create container c<i> with an SM2 key
//                                       and delete c<i-1>; prints "i" per round
//   sign DEVICE APP PIN CONTAINER N     N signatures under SKF_LockDev, one
//                                       line "e-hex r||s-hex" each
//   hold-lock DEVICE                    locks the device, prints "locked",
//                                       unlocks when stdin closes
//   wrong-pin DEVICE APP                one wrong user PIN; prints the retry
//                                       count reported, then waits for stdin
//                                       to close
//
// Exit status 0 when every call succeeded, else 1 (after a message on stderr).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "openssl_peer.h"
#include "skf_api.h"

using namespace skfconf;

namespace {

const SkfApi *skf = nullptr;

bool ok(ULONG rv, const char *what) {
    if (rv == SAR_OK) return true;
    std::fprintf(stderr, "worker: %s failed: 0x%08X\n", what, rv);
    return false;
}

void line(const std::string &s) {
    std::fputs((s + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool openApp(const std::string &devName, const std::string &appName, DEVHANDLE *dev, HAPPLICATION *app) {
    std::string d = devName, a = appName;
    return ok(skf->ConnectDev(d.data(), dev), "SKF_ConnectDev") &&
           ok(skf->OpenApplication(*dev, a.data(), app), "SKF_OpenApplication");
}

int writeLoop(char **argv) {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    if (!openApp(argv[2], argv[3], &dev, &app)) return 1;
    std::string pins[2] = {argv[4], argv[5]};
    ULONG retry = 0;
    int cur = 0;
    if (skf->VerifyPIN(app, USER_TYPE, pins[0].data(), &retry) != SAR_OK) {
        cur = 1;
        if (!ok(skf->VerifyPIN(app, USER_TYPE, pins[1].data(), &retry), "SKF_VerifyPIN")) return 1;
    }
    // Continue the container numbering where an earlier writer stopped.
    ULONG size = 0;
    if (!ok(skf->EnumContainer(app, nullptr, &size), "SKF_EnumContainer")) return 1;
    std::string list(size + 2, '\0');
    if (!ok(skf->EnumContainer(app, list.data(), &size), "SKF_EnumContainer")) return 1;
    int next = 0;
    for (const char *p = list.c_str(); *p; p += std::strlen(p) + 1)
        if (p[0] == 'c') next = std::max(next, std::atoi(p + 1) + 1);

    std::string file = "state";
    for (int i = next;; ++i) {
        if (!ok(skf->ChangePIN(app, USER_TYPE, pins[cur].data(), pins[1 - cur].data(), &retry), "SKF_ChangePIN"))
            return 1;
        cur = 1 - cur;
        Bytes content(8192, static_cast<uint8_t>(i));
        if (!ok(skf->WriteFile(app, file.data(), 0, content.data(), static_cast<ULONG>(content.size())),
                "SKF_WriteFile"))
            return 1;
        std::string name = "c" + std::to_string(i), prev = "c" + std::to_string(i - 1);
        HCONTAINER c = nullptr;
        ECCPUBLICKEYBLOB pub{};
        if (!ok(skf->CreateContainer(app, name.data(), &c), "SKF_CreateContainer") ||
            !ok(skf->GenECCKeyPair(c, SGD_SM2_1, &pub), "SKF_GenECCKeyPair"))
            return 1;
        skf->CloseContainer(c);
        if (i > next && !ok(skf->DeleteContainer(app, prev.data()), "SKF_DeleteContainer")) return 1;
        line(std::to_string(i));
    }
}

int signLoop(char **argv) {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    if (!openApp(argv[2], argv[3], &dev, &app)) return 1;
    std::string pin = argv[4], container = argv[5];
    int count = std::atoi(argv[6]);
    ULONG retry = 0;
    HCONTAINER c = nullptr;
    if (!ok(skf->VerifyPIN(app, USER_TYPE, pin.data(), &retry), "SKF_VerifyPIN") ||
        !ok(skf->OpenContainer(app, container.data(), &c), "SKF_OpenContainer"))
        return 1;
    for (int i = 0; i < count; ++i) {
        Bytes e = digest("SM3", toBytes("message " + std::to_string(::getpid()) + " " + std::to_string(i)));
        ECCSIGNATUREBLOB sig{};
        if (!ok(skf->LockDev(dev, 0xFFFFFFFF), "SKF_LockDev")) return 1;
        ULONG rv = skf->ECCSignData(c, e.data(), 32, &sig);
        ULONG unlock = skf->UnlockDev(dev);
        if (!ok(rv, "SKF_ECCSignData") || !ok(unlock, "SKF_UnlockDev")) return 1;
        Bytes rs(64);
        std::memcpy(rs.data(), sig.r + 32, 32);
        std::memcpy(rs.data() + 32, sig.s + 32, 32);
        line(hex(e) + " " + hex(rs));
    }
    skf->CloseContainer(c);
    skf->CloseApplication(app);
    return ok(skf->DisConnectDev(dev), "SKF_DisConnectDev") ? 0 : 1;
}

int holdLock(char **argv) {
    DEVHANDLE dev = nullptr;
    std::string d = argv[2];
    if (!ok(skf->ConnectDev(d.data(), &dev), "SKF_ConnectDev") || !ok(skf->LockDev(dev, 0xFFFFFFFF), "SKF_LockDev"))
        return 1;
    line("locked");
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    int rc = ok(skf->UnlockDev(dev), "SKF_UnlockDev") ? 0 : 1;
    skf->DisConnectDev(dev);
    return rc;
}

int wrongPin(char **argv) {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    if (!openApp(argv[2], argv[3], &dev, &app)) return 1;
    std::string wrong = "certainly-wrong";
    ULONG retry = 0;
    ULONG rv = skf->VerifyPIN(app, USER_TYPE, wrong.data(), &retry);
    if (rv != SAR_PIN_INCORRECT) return ok(rv == SAR_OK ? SAR_FAIL : rv, "SKF_VerifyPIN") ? 0 : 1;
    line(std::to_string(retry));
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        skf = &Driver::api();
        std::string job = argc > 1 ? argv[1] : "";
        if (job == "write" && argc == 6) return writeLoop(argv);
        if (job == "sign" && argc == 7) return signLoop(argv);
        if (job == "hold-lock" && argc == 3) return holdLock(argv);
        if (job == "wrong-pin" && argc == 4) return wrongPin(argv);
        std::fprintf(stderr, "usage: see the head of worker.cpp\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "worker: %s\n", e.what());
        return 1;
    }
}
