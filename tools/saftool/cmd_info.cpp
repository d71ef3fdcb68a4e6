// list, export-cert, cert-info, hash, random.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_io.h"
#include "commands.h"
#include "hashing.h"
#include "help_text.h"
#include "library_limits.h"
#include "session.h"

namespace saftool {
namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are (certificate texts are ASCII or GBK as the library gives
// them).
std::string jsonString(const std::string &text) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, GBK bytes from 0x80 up would be negative,
    // pass the test for less than 0x20 and be escaped as control characters.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(ch));
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out.push_back(static_cast<char>(ch));
        }
    }
    return out + "\"";
}

// One JSON array of the containers: name, key type (its number and name)
// and the certificates by usage with serial, subject, issuer and validity.
void printListJson(Session &s, const std::vector<Container> &all) {
    // The separators are printed ahead of each element, so no comma trails the last one. Two
    // containers give "[", newline and object, then comma, newline and object; an empty list gives
    // "[]".
    std::printf("[");
    for (size_t i = 0; i < all.size(); ++i) {
        const Container &c = all[i];
        std::printf("%s\n  {\"name\": %s, \"keyType\": %u, \"keyTypeName\": %s, \"certificates\": [", i ? "," : "",
                    jsonString(c.name).c_str(), c.keyType, jsonString(keyTypeName(c.keyType)).c_str());
        // Tracks whether a certificate has been printed, not the loop position: a container with
        // only an encryption certificate skips the signing turn, and its first entry still goes
        // without a comma.
        bool first = true;
        for (bool signing : {true, false}) {
            const Bytes &cert = signing ? c.signCert : c.encCert;
            if (cert.empty()) continue;
            // The numbers 2, 7, 5 and 6 are the field types for serial, subject, issuer and
            // validity, as in kFields below. The temporary strings behind the c_str() pointers
            // live until the whole printf statement ends, so they are valid while it prints.
            std::printf("%s\n    {\"usage\": \"%s\", \"serial\": %s, \"subject\": %s, \"issuer\": %s, \"validity\": %s}",
                        first ? "" : ",", signing ? "sign" : "enc", jsonString(certificateText(s, cert, 2)).c_str(),
                        jsonString(certificateText(s, cert, 7)).c_str(), jsonString(certificateText(s, cert, 5)).c_str(),
                        jsonString(certificateText(s, cert, 6)).c_str());
            first = false;
        }
        // The closing bracket gets its own line only after an entry; a container without
        // certificates prints "certificates": [].
        std::printf("%s]}", first ? "" : "\n  ");
    }
    std::printf("%s]\n", all.empty() ? "" : "\n");
}

int runList(const Options &o) {
    Session s;
    // Collected before anything is printed, so a failure to list the containers leaves no
    // half-written JSON array.
    std::vector<Container> all = listContainers(s);
    if (o.flag("json")) {
        printListJson(s, all);
        return 0;
    }
    for (const Container &c : all) {
        std::printf("container %s  %s\n", c.name.c_str(), keyTypeName(c.keyType));
        for (bool signing : {true, false}) {
            const Bytes &cert = signing ? c.signCert : c.encCert;
            if (cert.empty()) continue;
            // Both usage words are padded to ten characters so that the serial numbers line up.
            std::printf("  %s certificate  serial %s  subject %s\n", signing ? "signing   " : "encryption",
                        certificateText(s, cert, 2).c_str(), certificateText(s, cert, 7).c_str());
        }
    }
    // Only the plain form says this; with --json an empty store is the empty array.
    if (all.empty()) std::printf("no containers\n");
    return 0;
}

// One field that cert-info can show: the name is both the printed label and the word --field
// takes, the type is the number passed to certificateInfo, and binary marks a value to be shown as
// hex.
struct Field {
    const char *name;
    uint32_t type;
    bool binary;
};
// The order here is the order of printing. Numbers used elsewhere in these commands, such as 8 for
// the public key in runHash, must agree with this table.
constexpr Field kFields[] = {
    {"version", 1, false},  {"serial", 2, false},  {"signature-algorithm", 4, false},
    {"issuer", 5, false},   {"validity", 6, false}, {"subject", 7, false},
    {"public-key", 8, true},
};

int runCertInfo(const Options &o) {
    Session s;
    // Left unset without --alg, so that chooseCertificate can tell no preference from a chosen
    // algorithm.
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    // The test is on --usage being given, not on its value, because the default "sign" set below
    // would otherwise clash with every --cert.
    if (o.has("cert") && o.has("usage"))
        throw UsageError("--usage picks a container's certificate; --cert names the certificate itself");
    const std::string usage = o.get("usage", "sign");
    if (usage != "sign" && usage != "enc") throw UsageError("--usage is sign or enc");
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), alg, usage == "sign");
    const std::string only = o.get("field", "");
    // Tells an unknown --field name from a known one after the loop. With an unknown name each row
    // is skipped, so nothing has been printed when the error is thrown.
    bool found = false;
    for (const Field &f : kFields) {
        if (!only.empty() && only != f.name) continue;
        found = true;
        Bytes v = certificateInfo(s, cert, f.type);
        std::string text = f.binary ? toHex(v) : std::string(v.begin(), v.end());
        // Keeps each value on one line: "a", line feed, "b" becomes "a; b". The replacement holds
        // no line feed, so every turn removes one and the loop ends.
        for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
        // With all fields shown, the names are padded to 20 columns, one more than the longest,
        // signature-algorithm. A single field is printed without its label, so the output is the
        // bare value.
        if (only.empty())
            std::printf("%-20s %s\n", f.name, text.c_str());
        else
            std::printf("%s\n", text.c_str());
    }
    if (!found) throw UsageError("unknown --field " + only);
    return 0;
}

// The names must match exactly, in lower case; anything else is a usage error, with no fallback to
// a default algorithm.
uint32_t hashId(const std::string &name) {
    if (name == "sm3") return kHashSm3;
    if (name == "sha1") return kHashSha1;
    if (name == "sha256") return kHashSha256;
    throw UsageError("--alg is sm3, sha1 or sha256");
}

int runHash(const Options &o) {
    const ProgressMode mode = progressMode(o);
    const Format format = parseFormat(o.get("format", "hex"));
    // The signer ID and the public key start empty, which means a plain digest; the block below
    // fills both when a signer is named.
    DigestRequest request{hashId(o.get("alg", "sm3")), {}, {}};
    if (o.has("cert") || o.has("container")) {
        // Z belongs to the SM2 signature scheme, which is defined over SM3, so the other hashes
        // are refused before a session is opened.
        if (request.alg != kHashSm3) throw UsageError("the signer's Z value goes with --alg sm3 only");
        request.signerId = o.get("id", kDefaultSignerId);
        if (request.signerId.size() > kMaxSignerIdLen) throw UsageError("--id is 1 to 16 bytes");
        // The session lasts for this block only. The public key is copied into the request, so
        // hashing the input does not depend on the session staying open.
        Session s;
        Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), std::nullopt, true);
        // The certificate may come from a file or a container, so its key type is known only now;
        // an RSA key has no Z value.
        if (certificateAlg(s, cert) != KeyAlg::Sm2)
            throw UsageError("Z is the digest of an SM2 signer: " + o.get("cert", o.get("container", "")) +
                             " has an RSA key");
        request.publicKey = certificateInfo(s, cert, 8);
    } else if (o.has("id")) {
        // Without a signer the ID would have no effect on the digest, so it is refused rather than
        // dropped silently.
        throw UsageError("--id goes with --cert or --container (the signer of Z)");
    }
    InputFile in(o.get("in"));
    Bytes digest;
    {
        // The braces end the progress display before the digest is written, so the two do not mix
        // on a terminal.
        Progress progress(mode, "saftool hash", in.size());
        digest = digestOf(in, request, progress);
    }
    writeOutput(o.get("out"), digest, format);
    return 0;
}

int runExportCert(const Options &o) {
    const std::string usage = o.get("usage", "sign");
    // Usage and format are checked before the session is opened, so a mistyped option fails
    // without reaching the library.
    if (usage != "sign" && usage != "enc") throw UsageError("--usage is sign or enc");
    const std::string format = o.get("format", "pem");
    if (format != "pem" && format != "der") throw UsageError("--format is pem or der");
    Session s;
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    // Picks the container first and looks at its certificates afterwards, so a container lacking
    // the wanted usage is an error and not a reason to try the next one.
    Container c = pickContainer(s, o.get("container"), alg);
    const Bytes &cert = usage == "sign" ? c.signCert : c.encCert;
    if (cert.empty())
        throw std::runtime_error("container " + c.name + " has no " + (usage == "sign" ? "signing" : "encryption") +
                                 " certificate");
    // CERTIFICATE is the label that PEM puts in the BEGIN and END lines of an X.509 certificate;
    // DER is written as the raw bytes.
    writeOutput(o.get("out"), cert, format == "pem" ? Format::Pem : Format::Binary, "CERTIFICATE");
    return 0;
}

int runRandom(const Options &o) {
    if (o.positional().size() != 1) throw UsageError("give the number of bytes");
    const std::string &arg = o.positional()[0];
    char *end = nullptr;
    // The end pointer shows where parsing stopped: for "12x" it points at the x, so the next test
    // rejects the text instead of taking 12.
    unsigned long n = std::strtoul(arg.c_str(), &end, 10);
    // The minus sign has its own test because strtoul accepts it and wraps the value: "-1" would
    // become the largest unsigned long.
    if (arg.empty() || *end != '\0' || n == 0 || arg[0] == '-') throw UsageError("the length is a positive number");
    // Tested before the buffer is allocated, so a huge number cannot ask for huge memory. It also
    // catches overflow, where strtoul gives the largest unsigned long, and it keeps the cast to
    // SGD_UINT32 below from losing bits.
    if (n > kMaxRandomLen)
        throw UsageError("at most " + std::to_string(kMaxRandomLen) + " bytes at a time (one SAF_GenRandom call)");
    Bytes out(n);
    check(SAF_GenRandom(static_cast<SGD_UINT32>(n), out.data()), "SAF_GenRandom");
    writeOutput(o.get("out"), out, parseFormat(o.get("format", "hex")));
    return 0;
}

}  // namespace

// The table is built at the first call and lives as long as the program, so the reference stays
// valid. In each entry the first option list holds those that take a value, read with get, and the
// second the bare flags, such as json, read with flag. An option that a handler reads has to be in
// the right list.
const std::vector<Command> &infoCommands() {
    static const std::vector<Command> cmds = {
        {"list", "list the containers with their certificates",
         "saftool list [--json]\n"
         "  Every container the library reaches, by the name the other commands\n"
         "  take, with its key type and the serial number and subject of its\n"
         "  signing and encryption certificates.  --json: one JSON array of\n"
         "  {name, keyType, keyTypeName, certificates: [{usage, serial, subject,\n"
         "  issuer, validity}]}.",
         {}, {"json"}, runList},
        {"export-cert", "write a container's certificate to a file",
         "saftool export-cert [--container NAME | --alg sm2|rsa] [--usage sign|enc] [--out FILE]\n"
         "                    [--format pem|der]\n" SAFTOOL_CONTAINER_HELP
         "  --usage           the signing certificate (sign, the default) or the\n"
         "                    encryption one (enc)\n"
         "  --out FILE        where it goes (default: standard output)\n"
         "  --format          pem (the default) or der",
         {"container", "alg", "usage", "out", "format"}, {}, runExportCert},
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
         "             [--cert FILE | --container NAME] [--id ID] [--progress | --no-progress]\n"
         "  --in FILE         the data (default: standard input).  SHA-1, SHA-256 and\n"
         "                    SM3 with Z take any length, none included (the library's\n"
         "                    hash object, in pieces); SM3 without Z is one SAF_Hash\n"
         "                    call: 1 to 1879048192 bytes (0x70000000), read whole\n"
         "  --out FILE        where the digest goes (default: standard output)\n"
         "  --format          hex (default) or bin\n"
         "  --cert, --container  SM3 over Z || data, Z the SM2 signer digest of the\n"
         "                    certificate's key and the signer ID (--id, default\n"
         "                    1234567812345678): the digest an SM2 signature signs\n" SAFTOOL_PROGRESS_HELP,
         {"alg", "in", "out", "format", "cert", "container", "id"}, {"progress", "no-progress"}, runHash},
        {"random", "random bytes",
         "saftool random N [--out FILE] [--format hex|bin]\n"
         "  N bytes, 1 to 983039 (one SAF_GenRandom call), from the library's\n"
         "  generator in software; hex (default) or binary.",
         {"out", "format"}, {}, runRandom, 1},
    };
    return cmds;
}

}  // namespace saftool
