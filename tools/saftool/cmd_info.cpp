// list, cert-info, hash, random.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_io.h"
#include "commands.h"
#include "session.h"

namespace saftool {
namespace {

int runList(const Options &) {
    Session s;
    std::vector<Container> all = listContainers(s);
    for (const Container &c : all) {
        std::printf("container %s  %s\n", c.name.c_str(), keyTypeName(c.keyType));
        for (bool signing : {true, false}) {
            const Bytes &cert = signing ? c.signCert : c.encCert;
            if (cert.empty()) continue;
            std::printf("  %s certificate  serial %s  subject %s\n", signing ? "signing   " : "encryption",
                        certificateText(s, cert, 2).c_str(), certificateText(s, cert, 7).c_str());
        }
    }
    if (all.empty()) std::printf("no containers\n");
    return 0;
}

struct Field {
    const char *name;
    uint32_t type;
    bool binary;
};
constexpr Field kFields[] = {
    {"version", 1, false},  {"serial", 2, false},  {"signature-algorithm", 4, false},
    {"issuer", 5, false},   {"validity", 6, false}, {"subject", 7, false},
    {"public-key", 8, true},
};

int runCertInfo(const Options &o) {
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    const std::string usage = o.get("usage", "sign");
    if (usage != "sign" && usage != "enc") throw UsageError("--usage is sign or enc");
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), alg, usage == "sign");
    const std::string only = o.get("field", "");
    bool found = false;
    for (const Field &f : kFields) {
        if (!only.empty() && only != f.name) continue;
        found = true;
        Bytes v = certificateInfo(s, cert, f.type);
        std::string text = f.binary ? toHex(v) : std::string(v.begin(), v.end());
        for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
        if (only.empty())
            std::printf("%-20s %s\n", f.name, text.c_str());
        else
            std::printf("%s\n", text.c_str());
    }
    if (!found) throw UsageError("unknown --field " + only);
    return 0;
}

uint32_t hashId(const std::string &name) {
    if (name == "sm3") return 1;
    if (name == "sha1") return 2;
    if (name == "sha256") return 4;
    throw UsageError("--alg is sm3, sha1 or sha256");
}

int runHash(const Options &o) {
    const std::string alg = o.get("alg", "sm3");
    const uint32_t id = hashId(alg);
    Bytes data = readInput(o.get("in"));
    Bytes publicKey;
    std::string signerId;
    if (o.has("cert") || o.has("container")) {
        if (id != 1) throw UsageError("the signer's Z value goes with --alg sm3 only");
        Session s;
        Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), KeyAlg::Sm2, true);
        publicKey = certificateInfo(s, cert, 8);
        signerId = o.get("id", kDefaultSignerId);
    }
    Bytes digest(32);
    SGD_UINT32 len = static_cast<SGD_UINT32>(digest.size());
    check(SAF_Hash(id, data.data(), static_cast<SGD_UINT32>(data.size()), publicKey.empty() ? nullptr : publicKey.data(),
                   static_cast<SGD_UINT32>(publicKey.size()),
                   signerId.empty() ? nullptr : reinterpret_cast<SGD_UCHAR *>(signerId.data()),
                   static_cast<SGD_UINT32>(signerId.size()), digest.data(), &len),
          "SAF_Hash");
    digest.resize(len);
    writeOutput(o.get("out"), digest, parseFormat(o.get("format", "hex")));
    return 0;
}

int runRandom(const Options &o) {
    if (o.positional().size() != 1) throw UsageError("give the number of bytes");
    const std::string &arg = o.positional()[0];
    char *end = nullptr;
    unsigned long n = std::strtoul(arg.c_str(), &end, 10);
    if (arg.empty() || *end != '\0' || n == 0 || n > 0xFFFFFFFFul) throw UsageError("the length is a positive number");
    Bytes out(n);
    check(SAF_GenRandom(static_cast<SGD_UINT32>(n), out.data()), "SAF_GenRandom");
    writeOutput(o.get("out"), out, parseFormat(o.get("format", "hex")));
    return 0;
}

}  // namespace

const std::vector<Command> &infoCommands() {
    static const std::vector<Command> cmds = {
        {"list", "list the containers with their certificates",
         "saftool list\n"
         "  Every container the library reaches, by the name the other commands\n"
         "  take, with its key type and the serial number and subject of its\n"
         "  signing and encryption certificates.",
         {}, {}, runList},
        {"cert-info", "show the fields of a certificate",
         "saftool cert-info [--cert FILE | --container NAME | --alg sm2|rsa] [--usage sign|enc]\n"
         "                  [--field NAME]\n"
         "  --cert FILE       a certificate in DER or PEM\n"
         "  --container NAME  a container's certificate (--usage: signing, the default,\n"
         "                    or encryption); --alg picks the first SM2 or RSA container\n"
         "  --field NAME      one of version, serial, signature-algorithm, issuer,\n"
         "                    validity, subject, public-key (hex); default: all",
         {"cert", "container", "alg", "usage", "field"}, {}, runCertInfo},
        {"hash", "hash data with SM3, SHA-1 or SHA-256",
         "saftool hash [--alg sm3|sha1|sha256] [--in FILE] [--out FILE] [--format hex|bin]\n"
         "             [--cert FILE | --container NAME] [--id ID]\n"
         "  --in FILE         the data (default: standard input)\n"
         "  --out FILE        where the digest goes (default: standard output)\n"
         "  --format          hex (default) or bin\n"
         "  --cert, --container  SM3 over Z || data, Z the SM2 signer digest of the\n"
         "                    certificate's key and the signer ID (--id, default\n"
         "                    1234567812345678): the digest an SM2 signature signs",
         {"alg", "in", "out", "format", "cert", "container", "id"}, {}, runHash},
        {"random", "random bytes",
         "saftool random N [--out FILE] [--format hex|bin]\n"
         "  N bytes from the token's generator (in software when no device is\n"
         "  connected); hex (default) or binary.",
         {"out", "format"}, {}, runRandom},
    };
    return cmds;
}

}  // namespace saftool
