// file: files of any size that the library reads (and writes) itself by
// path, in pieces, never held in memory: enveloped files (a PKCS#7 envelope
// for an RSA recipient, a GM one for SM2, up to the format's 4 GiB), file
// signatures, and files encrypted with a clear symmetric key.
#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "hashing.h"
#include "help_text.h"
#include "login.h"
#include "session.h"

namespace saftool {
namespace {

// Passes file names instead of file contents to the library, which then envelopes, opens, signs,
// verifies, encrypts or decrypts the files itself. Each action first turns its options into a
// Paths value, with the names converted to GBK, and a certificate, container or clear key; then it
// makes the library call and maps the result code. Only signatures, certificates and key files are
// read into memory here. Opening an envelope and signing need a login, the other actions do not.
// Failures with files end in fileError, which looks at the input again to word the message.
constexpr SGD_UINT32 kEncryptionKey = 1;
// The longest path the library takes, in GBK bytes.
constexpr size_t kMaxPathBytes = 8184;
// Counts signature bytes after decoding, so hexadecimal text given with --hex-sig may be more than
// twice as long.
constexpr uint64_t kMaxSignatureFile = 8192;
// A key file holds hexadecimal text: a 24-byte key with room for spacing.
constexpr uint64_t kMaxKeyFile = 4096;
// Continues a sentence that fileError has begun inside parentheses, hence the leading semicolon
// and the missing end.
constexpr const char *kEnvelopeLimits =
    "; an input of 4 GiB or more does not fit the format; an enveloped file cut short inside its content";

// The lengths passed here are those of paths, names, keys, certificates and signatures; the size
// of a processed file never goes through this cast.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }
// The pointer is into `s` itself, so the string has to outlive the library call.
SGD_UCHAR *bytesOf(const std::string &s) { return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data())); }

// Leaves the result empty when the user named no algorithm, as opposed to picking one.
std::optional<KeyAlg> algOption(const Options &o) {
    if (auto a = o.get("alg")) return parseAlg(*a);
    return std::nullopt;
}

// The library takes paths as GBK (code page 936) bytes; saftool's are UTF-8
// (on Windows in the ANSI code page, as the system passes arguments).
Bytes gbkPath(const std::string &path, const std::string &option) {
    // ASCII characters have the same bytes in GBK, so such a path is copied as it is. That also
    // keeps plain paths working where no converter is installed. One byte of 0x80 or above sends
    // the whole path through the conversion.
    bool ascii = true;
    for (unsigned char c : path) ascii = ascii && c < 0x80;
    Bytes out;
    if (ascii) {
        out.assign(path.begin(), path.end());
    } else {
#if defined(_WIN32)
        const int inLen = static_cast<int>(path.size());
        // Decoding yields at most one wide character for each input byte, so a buffer of the
        // path's length is enough.
        std::wstring wide(path.size(), L'\0');
        // MB_ERR_INVALID_CHARS makes an invalid byte fail with 0 instead of being replaced; that 0
        // skips the second step and ends in the error below.
        const int wideLen = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), inLen, wide.data(), inLen);
        BOOL lossy = FALSE;
        out.resize(path.size() * 2 + 4);
        // The two-byte form is the longest in code page 936, so twice the length is enough. A
        // character without a GBK form must not be swapped for a similar or default one, since the
        // path would then name another file: the flag rules out the similar one, and `lossy`
        // reports the default one.
        const int n = wideLen > 0 ? WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), wideLen,
                                                        reinterpret_cast<char *>(out.data()),
                                                        static_cast<int>(out.size()), nullptr, &lossy)
                                  : 0;
        if (n <= 0 || lossy)
            throw UsageError(option + " " + path + ": the library takes GBK paths, and this one has no GBK form");
        out.resize(static_cast<size_t>(n));
#else
        // iconv_open takes the target encoding first and the source second.
        iconv_t cd = iconv_open("GBK", "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-8 to GBK conversion on this system");
        out.resize(path.size() * 2 + 4);
        char *in = const_cast<char *>(path.data()), *to = reinterpret_cast<char *>(out.data());
        size_t inLeft = path.size(), outLeft = out.size();
        // iconv advances both pointers and counts both lengths down, which is why it works on
        // copies and not on the vector's own size.
        const size_t rv = iconv(cd, &in, &inLeft, &to, &outLeft);
        // Closed before the result is tested, so the descriptor is also released when the throw
        // below is taken.
        iconv_close(cd);
        if (rv == static_cast<size_t>(-1))
            throw UsageError(option + " " + path + ": the library takes GBK paths, and this one has no GBK form");
        // What was written is the buffer less what is left. Two Chinese characters of three UTF-8
        // bytes each and ".bin" make 10 bytes: the buffer has 24, the GBK form takes 8, 16 remain,
        // and 24 - 16 gives 8.
        out.resize(out.size() - outLeft);
#endif
    }
    // The limit applies to the converted form, which can be shorter than the path as typed.
    if (out.size() > kMaxPathBytes)
        throw UsageError(option + " is " + std::to_string(out.size()) + " bytes: the library takes paths of at most " +
                         std::to_string(kMaxPathBytes));
    return out;
}

// Keeps each path twice: the GBK bytes go to the library, the names as typed serve the checks
// through std::filesystem and the messages.
struct Paths {
    Bytes in, out;
    std::string inName, outName;  // outName empty: the library writes no file
};

// --in FILE alone, read by the library itself.
Paths inputPath(const Options &o) {
    // Leaves `out` and `outName` empty, which fileError takes as a sign not to blame an output
    // file.
    if (!o.has("in")) throw UsageError("--in FILE is required");
    Paths p{{}, {}, *o.get("in"), {}};
    if (p.inName == "-") throw UsageError("the library reads --in itself: a file, not standard input");
    p.in = gbkPath(p.inName, "--in");
    return p;
}

// --in and --out, both files: the library reads and writes them itself.
Paths filePaths(const Options &o) {
    if (!o.has("in") || !o.has("out")) throw UsageError("--in FILE and --out FILE are both required");
    Paths p{{}, {}, *o.get("in"), *o.get("out")};
    // "-" means a standard stream elsewhere in saftool, so it is refused here instead of being
    // passed on as a file name.
    if (p.inName == "-" || p.outName == "-")
        throw UsageError("the library reads and writes the files itself: no standard input or output");
    std::error_code ec;
    // Compares the files and not the spelling, so a link or a detour through another directory is
    // caught too. The output has to exist for that; one that does not exist yet cannot be the
    // input. An error in either test counts as "not the same" and leaves the complaint to the
    // library.
    if (std::filesystem::exists(p.outName, ec) && std::filesystem::equivalent(p.inName, p.outName, ec))
        throw UsageError("--in and --out are the same file");
    p.in = gbkPath(p.inName, "--in");
    p.out = gbkPath(p.outName, "--out");
    return p;
}

// SAR_FileErr is every file problem; say which ones saftool can see.
// `limits` adds what else the operation refuses as a file problem.
SafError fileError(const char *call, uint32_t rv, const Paths &p, const std::string &limits = "") {
    // Builds the exception and returns it; the callers throw it. Codes other than SAR_FileErr pass
    // through without a guess about files.
    if (rv != SAR_FileErr) return SafError(call, rv);
    std::error_code ec;
    // The questions go from the plainest cause to the vaguest: no regular file, an empty file, and
    // then what is left. They are asked after the failure, so they describe the input as it is
    // now. The error_code overloads keep a failing query from throwing in place of the real error.
    if (!std::filesystem::is_regular_file(p.inName, ec))
        return SafError(call, rv, " (" + p.inName + " is not a file that can be read)");
    const auto size = std::filesystem::file_size(p.inName, ec);
    if (!ec && size == 0) return SafError(call, rv, " (" + p.inName + " is empty)");
    std::string what = " (" + p.inName + " cannot be read whole";
    // Signing and verifying have no output path, so only the input is named for them.
    if (!p.outName.empty()) what += ", or " + p.outName + " cannot be written";
    return SafError(call, rv, what + limits + ")");
}

// Resolves the recipient like the encrypt command, but needs no length query and writes nothing
// itself, since the library creates the output file. The paths are checked first, before a session
// is opened.
int runEncrypt(const Options &o) {
    Paths p = filePaths(o);
    Session s;
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), false);
    const bool sm2 = certificateAlg(s, cert) == KeyAlg::Sm2;
    // The default follows the recipient's key: 0x401 for SM2, 0x2002 for RSA. --cipher overrides
    // it with one of the same two values, a shorter choice than envelope seal offers.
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
    if (rv != SAR_Ok)
        throw fileError("SAF_Ext_EncodeEnvelopedFile", rv, p, kEnvelopeLimits);
    return 0;
}

int runDecrypt(const Options &o) {
    Paths p = filePaths(o);
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    // Stays in force until the function returns, so it covers the whole decoding, content included
    // when --on-device is given.
    Login login(s, c, o);
    Bytes name(c.name.begin(), c.name.end());
    // The argument after the key usage is the reverse of the flag: 1, the default, decrypts the
    // content in software, and 0 leaves it to the device.
    const uint32_t rv = SAF_Ext_DecodeEnvelopedFile(s.handle(), name.data(), len32(name.size()), kEncryptionKey,
                                                    o.flag("on-device") ? 0 : 1, p.in.data(), len32(p.in.size()),
                                                    p.out.data(), len32(p.out.size()));
    if (rv != SAR_Ok)
        throw fileError("SAF_Ext_DecodeEnvelopedFile", rv, p, kEnvelopeLimits);
    return 0;
}

// What a file signature is over: SM3 with Z (the signer ID) for SM2 keys,
// SHA-256 or SHA-1 for RSA keys.
struct FileDigest {
    SGD_UINT32 hash;
    std::string id;  // SM2 only
};

// Shared by sign and verify, so both sides fall back to the same signer ID or hash; a differing
// default would make signatures fail to verify. An option that does not belong to the key type is
// refused instead of ignored. `who` only fills the messages.
FileDigest fileDigest(const Options &o, bool sm2, const std::string &who) {
    if (sm2) {
        if (o.has("hash")) throw UsageError("--hash is for RSA keys (" + who + " is SM2: it signs SM3 with Z)");
        std::string id = o.get("id", kDefaultSignerId);
        // The size is counted in bytes, so an ID with non-ASCII characters reaches the limit
        // earlier than its length in characters suggests.
        if (id.size() > kMaxSignerIdLen) throw UsageError("--id is 1 to 16 bytes");
        return {SGD_SM3, id};
    }
    if (o.has("id")) throw UsageError("--id is for SM2 keys (" + who + " is RSA)");
    const std::string h = o.get("hash", "sha256");
    // The empty ID marks an RSA key for the callers, which then pass a null pointer and length 0.
    if (h == "sha256") return {SGD_SHA256, {}};
    if (h == "sha1") return {SGD_SHA1, {}};
    throw UsageError("--hash is sha256 or sha1");
}

// Takes the usual two calls, a length query and then the signature, and is the one action here
// whose result is written by saftool, which is why it can go to standard output and in several
// formats.
int runSign(const Options &o) {
    const Format format = parseEncodedFormat(o.get("format", "der"));
    Paths p = inputPath(o);
    Session s;
    Container c = pickContainer(s, o.get("container"), algOption(o));
    // Stops a container without a signing certificate before the login.
    if (c.signCert.empty()) throw std::runtime_error("container " + c.name + " has no signing certificate");
    FileDigest d = fileDigest(o, c.alg() == KeyAlg::Sm2, c.name);
    // Points into `d`, which has to live until the second call is done.
    SGD_UCHAR *id = d.id.empty() ? nullptr : bytesOf(d.id);
    // Comes before the length query already, unlike in the decrypt command, so both calls run
    // under it.
    Login login(s, c, o);
    SGD_UINT32 len = 0;
    check(SAF_Ext_SignFile(s.handle(), bytesOf(c.name), len32(c.name.size()), d.hash, id, len32(d.id.size()),
                           p.in.data(), len32(p.in.size()), nullptr, &len),
          "SAF_Ext_SignFile");
    Bytes sig(len);
    const uint32_t rv = SAF_Ext_SignFile(s.handle(), bytesOf(c.name), len32(c.name.size()), d.hash, id,
                                         len32(d.id.size()), p.in.data(), len32(p.in.size()), sig.data(), &len);
    // Uses fileError where the length query has check(), so that a problem with the input file is
    // explained.
    if (rv != SAR_Ok) throw fileError("SAF_Ext_SignFile", rv, p);
    sig.resize(len);
    writeOutput(o.get("out"), sig, format, "SIGNATURE");
    return 0;
}

// Works with a certificate alone and needs no login. Success is the plain return of 0; a signature
// that does not verify and every other failure leave by exception.
int runVerify(const Options &o) {
    if (!o.has("sig")) throw UsageError("--sig FILE is required");
    Paths p = inputPath(o);
    Session s;
    // The true asks for the signing certificate when there is no --cert; the encrypting actions
    // pass false.
    Bytes cert = chooseCertificate(s, o.get("cert"), o.get("container"), algOption(o), true);
    const std::string who = o.has("cert") ? *o.get("cert") : "the certificate";
    // The certificate's key type, not an option, decides whether --id or --hash is allowed.
    FileDigest d = fileDigest(o, certificateAlg(s, cert) == KeyAlg::Sm2, who);
    Bytes sig = readInput(o.get("sig"), o.flag("hex-sig"), kMaxSignatureFile,
                          "a signature is at most " + std::to_string(kMaxSignatureFile) + " bytes");
    // An empty file passes the size limit of readInput, so it is caught here with a message of its
    // own.
    if (sig.empty()) throw std::runtime_error("the signature " + *o.get("sig") + " is empty");
    const uint32_t rv = SAF_Ext_VerifySignFileByCert(d.hash, cert.data(), len32(cert.size()),
                                                     d.id.empty() ? nullptr : bytesOf(d.id), len32(d.id.size()),
                                                     p.in.data(), len32(p.in.size()), sig.data(), len32(sig.size()));
    // These three codes are reported alike, as a signature that does not match the file and key.
    // What remains goes to fileError, which explains file problems and passes other codes on.
    if (rv == SAR_CertVerifyErr || rv == SAR_HashNotEqualErr || rv == SAR_RsaDecErr)
        throw SafError::explained("SAF_Ext_VerifySignFileByCert", rv,
                                  "the signature does not verify over " + p.inName + " with this key");
    if (rv != SAR_Ok) throw fileError("SAF_Ext_VerifySignFileByCert", rv, p);
    std::printf("signature verified\n");
    return 0;
}

// Describes a cipher well enough to check key and IV before the library sees them. Both lengths
// are in bytes, and `cbc` tells whether an IV is allowed at all.
struct Cipher {
    const char *name;
    SGD_UINT32 id;
    size_t keyLen, blockLen;
    bool cbc;
};

// A key length of 24 occurs only in the triple DES rows, and symmKey relies on that to allow the
// 16-byte short form. A new cipher with 24-byte keys would be given the same expansion.
constexpr Cipher kCiphers[] = {
    {"sm4-ecb", 0x401, 16, 16, false},    {"sm4-cbc", 0x402, 16, 16, true},  {"aes128-ecb", 0x4001, 16, 16, false},
    {"aes128-cbc", 0x4002, 16, 16, true}, {"3des-ecb", 0x2001, 24, 8, false}, {"3des-cbc", 0x2002, 24, 8, true},
};

// The reference is into the constant table and stays valid for the whole run. There is no default,
// so the user always names cipher and mode.
const Cipher &symmCipher(const Options &o) {
    const auto name = o.get("cipher");
    if (!name) throw UsageError("--cipher is required");
    for (const Cipher &c : kCiphers)
        if (*name == c.name) return c;
    throw UsageError("--cipher is sm4-ecb, sm4-cbc, aes128-ecb, aes128-cbc, 3des-ecb or 3des-cbc");
}

// Turns the decoder's error into a UsageError that says where the bad text came from, since a key
// may come from three places.
Bytes hexOf(const std::string &text, const std::string &source) {
    try {
        return fromHex(text);
    } catch (const std::runtime_error &e) {
        throw UsageError(source + ": " + e.what());
    }
}

// --key HEX, else --key-file FILE, else $SAFTOOL_SYMM_KEY.
Bytes symmKey(const Options &o, const Cipher &c) {
    // Only the two options exclude each other. The environment variable may be set all the time:
    // it is looked at last, and either option overrides it.
    o.exclusive("key", "key-file", "give one key");
    std::string source;
    Bytes key;
    if (auto k = o.get("key")) {
        source = "--key";
        key = hexOf(*k, source);
    } else if (auto f = o.get("key-file")) {
        source = "--key-file " + *f;
        // Read as plain bytes although it holds hexadecimal text, so the limit counts characters
        // and not key bytes. The decoding is left to hexOf, which puts the name of the file into
        // its error.
        const Bytes text = readInput(f, false, kMaxKeyFile,
                                     "a key file is hexadecimal text of at most " + std::to_string(kMaxKeyFile) + " bytes");
        key = hexOf(std::string(text.begin(), text.end()), source);
    } else if (const char *env = std::getenv("SAFTOOL_SYMM_KEY")) {
        source = "$SAFTOOL_SYMM_KEY";
        key = hexOf(env, source);
    } else {
        throw UsageError("give the key: --key HEX, --key-file FILE or $SAFTOOL_SYMM_KEY");
    }
    // Two-key triple DES: K1 K2 K1.
    if (c.keyLen == 24 && key.size() == 16) {
        // The first 8 bytes are copied out because a vector must not be given iterators into
        // itself to insert from. The 16 bytes K1 K2 become 24.
        const Bytes first(key.begin(), key.begin() + 8);
        key.insert(key.end(), first.begin(), first.end());
    }
    // Checked after the expansion: 3des-cbc with 16 bytes has 24 by now and passes, with 20 it is
    // refused, and sm4-ecb takes nothing but 16. The message gives the number of bytes found, not
    // the key.
    if (key.size() != c.keyLen)
        throw UsageError(source + " holds " + std::to_string(key.size()) + " bytes: " + c.name + " takes " +
                         (c.keyLen == 24 ? "24 (or 16)" : "16") + " bytes in hexadecimal digits");
    return key;
}

// --iv HEX, one block, for the CBC modes; none: zero bytes.  The library
// takes an IV of the key's length and uses its first block.
Bytes symmIv(const Options &o, const Cipher &c) {
    const auto text = o.get("iv");
    // The empty result becomes a null pointer in runSymm, the library's case for an IV of zero
    // bytes.
    if (!text) return {};
    // Refused instead of ignored, so nobody takes an ECB result for one that used the IV.
    if (!c.cbc) throw UsageError(std::string(c.name) + " takes no IV (--iv is for the CBC modes)");
    Bytes iv = hexOf(*text, "--iv");
    if (iv.size() != c.blockLen)
        throw UsageError("--iv holds " + std::to_string(iv.size()) + " bytes: " + c.name + " takes " +
                         std::to_string(c.blockLen));
    // Pads with zero bytes up to the key's length: for 3des-cbc the 8 bytes grow to 24, for the
    // 16-byte ciphers nothing changes. The length has to be checked before this, as any size would
    // look right afterwards.
    iv.resize(c.keyLen);
    return iv;
}

// Serves both directions, which differ only in the function called and in how one error code is
// read. The cipher comes first because the checks of key and IV depend on it, and all options are
// settled before a file is touched by the library.
int runSymm(const Options &o, bool encrypt) {
    const Cipher &c = symmCipher(o);
    Bytes key = symmKey(o, c);
    Bytes iv = symmIv(o, c);
    Paths p = filePaths(o);
    const char *call = encrypt ? "SAF_Ext_SymmEncryptFile" : "SAF_Ext_SymmDecryptFile";
    // Works because both library functions have the same signature; the call below then exists
    // only once.
    auto *fn = encrypt ? SAF_Ext_SymmEncryptFile : SAF_Ext_SymmDecryptFile;
    const uint32_t rv = fn(c.id, iv.empty() ? nullptr : iv.data(), len32(iv.size()), key.data(), len32(key.size()),
                           p.in.data(), len32(p.in.size()), p.out.data(), len32(p.out.size()));
    // When decrypting, this code is explained as a wrong key, IV or input. When encrypting, that
    // explanation would make no sense, so it falls through to fileError and is reported as it is.
    if (rv == SAR_SymmEncryptErr && !encrypt)
        throw SafError::explained(call, rv,
                                  std::string("the content does not decrypt: not ") + c.name +
                                      " ciphertext under this key" + (c.cbc ? " and IV" : ""));
    if (rv != SAR_Ok) throw fileError(call, rv, p, "; the input holds at most 4 GiB - 16 bytes");
    return 0;
}

// These two give runSymm the one-argument form that the action table stores.
int runSymmEncrypt(const Options &o) { return runSymm(o, true); }
int runSymmDecrypt(const Options &o) { return runSymm(o, false); }

// Options and flags share one list here, for example "on-device" and "hex-sig", while
// fileCommands() keeps them apart. Those two lists together hold exactly what the actions name, so
// an addition has to be made in both places.
const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"encrypt", {"cert", "container", "alg", "cipher", "in", "out"}, runEncrypt},
        {"decrypt", {"container", "alg", "in", "out", "on-device", "pin"}, runDecrypt},
        {"sign", {"container", "alg", "in", "out", "hash", "id", "format", "pin"}, runSign},
        {"verify", {"cert", "container", "alg", "in", "sig", "hex-sig", "hash", "id"}, runVerify},
        {"symm-encrypt", {"cipher", "key", "key-file", "iv", "in", "out"}, runSymmEncrypt},
        {"symm-decrypt", {"cipher", "key", "key-file", "iv", "in", "out"}, runSymmDecrypt},
    };
    return all;
}

// Passes the word "file" along with the table to runAction.
int runFile(const Options &o) { return runAction("file", actions(), o); }

}  // namespace

// Initialized on the first call and shared after that. The text states limits that are constants
// in the code above, such as 8192 bytes for a signature and 8184 for a path, so they have to be
// changed together.
const std::vector<Command> &fileCommands() {
    static const std::vector<Command> cmds = {
        {"file",
         "files of any size, read and written by the library: envelopes, signatures, clear-key encryption",
         "saftool file encrypt [--cert FILE | --container NAME | --alg sm2|rsa] [--cipher sm4-ecb|3des]\n"
         "                     --in FILE --out FILE\n"
         "       saftool file decrypt [--container NAME | --alg sm2|rsa] [--on-device] --in FILE --out FILE\n"
         "                     [--pin PIN]\n"
         "       saftool file sign [--container NAME | --alg sm2|rsa] --in FILE [--out FILE]\n"
         "                     [--hash sha256|sha1] [--id ID] [--format der|hex|base64|pem] [--pin PIN]\n"
         "       saftool file verify (--cert FILE | --container NAME | --alg sm2|rsa) --in FILE --sig FILE\n"
         "                     [--hex-sig] [--hash sha256|sha1] [--id ID]\n"
         "       saftool file symm-encrypt|symm-decrypt --cipher CIPHER [--key HEX | --key-file FILE]\n"
         "                     [--iv HEX] --in FILE --out FILE\n"
         "  The library reads --in (and writes --out) itself, in pieces (memory stays\n"
         "  flat), so --in is a file, not standard input; an --out of encrypt, decrypt\n"
         "  and symm-* appears only when the whole operation succeeded.\n"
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
         "                    --on-device (slower)\n"
         "  sign              signs --in with the container's signing key: SM2 as DER\n"
         "                    SEQUENCE { r, s } over SM3(Z || file) with signer ID --id\n"
         "                    (1 to 16 bytes, default 1234567812345678); RSA as PKCS#1\n"
         "                    v1.5 over --hash (default sha256).  --out FILE the\n"
         "                    signature (default: standard output), --format der (the\n"
         "                    default; also bin), hex, base64 or pem (\"SIGNATURE\")\n"
         "  verify            checks --sig FILE (binary; --hex-sig: hexadecimal text; at\n"
         "                    most 8192 bytes) over --in with the key of --cert FILE (DER\n"
         "                    or PEM), else of the signing certificate of --container /\n"
         "                    --alg; --hash and --id as for sign.  Exit code 0 when it\n"
         "                    verifies, 1 (with the library's code) when not\n"
         "  symm-encrypt      encrypts --in into --out with a clear key, PKCS#7 padding;\n"
         "  symm-decrypt      and back (a wrong key or IV: exit code 1, no --out).\n"
         "                    --cipher sm4-ecb, sm4-cbc, aes128-ecb, aes128-cbc (16-byte\n"
         "                    key), 3des-ecb or 3des-cbc (24-byte key; 16 bytes is\n"
         "                    two-key triple DES, K1 K2 K1).  --iv HEX: the CBC modes'\n"
         "                    IV, one block (16 bytes, 3DES 8), default zero bytes.\n"
         "                    The key, in hexadecimal digits: --key HEX, else --key-file\n"
         "                    FILE (hexadecimal text; - for standard input), else\n"
         "                    $SAFTOOL_SYMM_KEY -- the last two keep it out of the\n"
         "                    command line (and of the process list).  No device, no PIN\n"
         SAFTOOL_CONTAINER_HELP SAFTOOL_PIN_HELP
         "  Paths reach the library as GBK bytes (at most 8184).",
         {"cert", "container", "alg", "cipher", "in", "out", "pin", "sig", "hash", "id", "format", "key", "key-file",
          "iv"},
         {"on-device", "hex-sig"},
         runFile,
         1},
    };
    return cmds;
}

}  // namespace saftool
