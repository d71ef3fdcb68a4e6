// file: enveloped files -- a file of any size up to the format's 4 GiB
// turned into a PKCS#7 (RSA recipient) or GM (SM2 recipient) envelope and
// back by the library, streamed from file to file, never held in memory.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "help_text.h"
#include "login.h"
#include "session.h"

namespace saftool {
namespace {

constexpr SGD_UINT32 kEncryptionKey = 1;
// The longest path the library takes, in GBK bytes.
constexpr size_t kMaxPathBytes = 8184;

SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// The library takes paths as GBK (code page 936) bytes; saftool's are UTF-8.
Bytes gbkPath(const std::string &path, const std::string &option) {
    bool ascii = true;
    for (unsigned char c : path) ascii = ascii && c < 0x80;
    Bytes out;
    if (ascii) {
        out.assign(path.begin(), path.end());
    } else {
        iconv_t cd = iconv_open("GBK", "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-8 to GBK conversion on this system");
        out.resize(path.size() * 2 + 4);
        char *in = const_cast<char *>(path.data()), *to = reinterpret_cast<char *>(out.data());
        size_t inLeft = path.size(), outLeft = out.size();
        const size_t rv = iconv(cd, &in, &inLeft, &to, &outLeft);
        iconv_close(cd);
        if (rv == static_cast<size_t>(-1))
            throw UsageError(option + " " + path + ": the library takes GBK paths, and this one has no GBK form");
        out.resize(out.size() - outLeft);
    }
    if (out.size() > kMaxPathBytes)
        throw UsageError(option + " is " + std::to_string(out.size()) + " bytes: the library takes paths of at most " +
                         std::to_string(kMaxPathBytes));
    return out;
}

struct Paths {
    Bytes in, out;
    std::string inName, outName;
};

// --in and --out, both files: the library reads and writes them itself.
Paths filePaths(const Options &o) {
    if (!o.has("in") || !o.has("out")) throw UsageError("--in FILE and --out FILE are both required");
    Paths p{{}, {}, *o.get("in"), *o.get("out")};
    if (p.inName == "-" || p.outName == "-")
        throw UsageError("the library reads and writes the files itself: no standard input or output");
    std::error_code ec;
    if (std::filesystem::exists(p.outName, ec) && std::filesystem::equivalent(p.inName, p.outName, ec))
        throw UsageError("--in and --out are the same file");
    p.in = gbkPath(p.inName, "--in");
    p.out = gbkPath(p.outName, "--out");
    return p;
}

// SAR_FileErr is every file problem; say which ones saftool can see.
SafError fileError(const char *call, uint32_t rv, const Paths &p) {
    if (rv != SAR_FileErr) return SafError(call, rv);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p.inName, ec))
        return SafError(call, rv, " (" + p.inName + " is not a file that can be read)");
    const auto size = std::filesystem::file_size(p.inName, ec);
    if (!ec && size == 0) return SafError(call, rv, " (" + p.inName + " is empty)");
    return SafError(call, rv,
                    " (" + p.inName + " cannot be read whole, or " + p.outName +
                        " cannot be written; an input of 4 GiB or more does not fit the format; an enveloped "
                        "file cut short inside its content)");
}

int runEncrypt(const Options &o) {
    Paths p = filePaths(o);
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), alg, false);
    const bool sm2 = certificateAlg(s, cert) == KeyAlg::Sm2;
    SGD_UINT32 cipher = sm2 ? 0x401 : 0x2002;
    if (auto c = o.get("cipher")) {
        if (*c == "sm4-ecb")
            cipher = 0x401;
        else if (*c == "3des")
            cipher = 0x2002;
        else
            throw UsageError("--cipher is sm4-ecb or 3des");
    }
    const uint32_t rv = SAF_Ext_EncodeEnvelopedFile(s.handle(), p.in.data(), len32(p.in.size()), cert.data(),
                                                    len32(cert.size()), cipher, 0, p.out.data(), len32(p.out.size()));
    if (rv != SAR_Ok) throw fileError("SAF_Ext_EncodeEnvelopedFile", rv, p);
    return 0;
}

int runDecrypt(const Options &o) {
    Paths p = filePaths(o);
    std::optional<KeyAlg> alg;
    if (auto a = o.get("alg")) alg = parseAlg(*a);
    Session s;
    Container c = pickContainer(s, o.get("container"), alg);
    Login login(s, c, o);
    Bytes name(c.name.begin(), c.name.end());
    const uint32_t rv = SAF_Ext_DecodeEnvelopedFile(s.handle(), name.data(), len32(name.size()), kEncryptionKey,
                                                    o.flag("on-device") ? 0 : 1, p.in.data(), len32(p.in.size()),
                                                    p.out.data(), len32(p.out.size()));
    if (rv != SAR_Ok) throw fileError("SAF_Ext_DecodeEnvelopedFile", rv, p);
    return 0;
}

const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"encrypt", {"cert", "container", "alg", "cipher", "in", "out"}, runEncrypt},
        {"decrypt", {"container", "alg", "in", "out", "on-device", "pin"}, runDecrypt},
    };
    return all;
}

int runFile(const Options &o) { return runAction("file", actions(), o); }

}  // namespace

const std::vector<Command> &fileCommands() {
    static const std::vector<Command> cmds = {
        {"file",
         "enveloped files of any size (up to 4 GiB), streamed by the library",
         "saftool file encrypt [--cert FILE | --container NAME | --alg sm2|rsa] [--cipher sm4-ecb|3des]\n"
         "                     --in FILE --out FILE\n"
         "       saftool file decrypt [--container NAME | --alg sm2|rsa] [--on-device] --in FILE --out FILE\n"
         "                     [--pin PIN]\n"
         "  The library reads --in and writes --out itself, in pieces (memory stays\n"
         "  flat), so both are files, not standard streams.  --out appears only when\n"
         "  the whole operation succeeded.\n"
         "  encrypt           --in (1 byte to just under 4 GiB) becomes the DER envelope\n"
         "                    for the recipient --cert FILE (DER or PEM), else the\n"
         "                    encryption certificate of --container / --alg: PKCS#7\n"
         "                    enveloped data for an RSA recipient, GM enveloped data for\n"
         "                    an SM2 one, the whole file the encrypted content.\n"
         "                    --cipher sm4-ecb (the default for SM2) or 3des (the\n"
         "                    default for RSA; a 1024-bit RSA recipient always gets it).\n"
         "                    In software: no device, no PIN\n"
         "  decrypt           opens such an envelope with the container's encryption\n"
         "                    key: the device unwraps the content key and the content\n"
         "                    is decrypted in software, or on the device with\n"
         "                    --on-device (slower)\n" SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  Paths reach the library as GBK bytes (at most 8184).",
         {"cert", "container", "alg", "cipher", "in", "out", "pin"},
         {"on-device"},
         runFile,
         1},
    };
    return cmds;
}

}  // namespace saftool
