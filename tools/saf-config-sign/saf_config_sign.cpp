// saf-config-sign: signs a configuration file for libtevo_client_saf.
//
// Writes "sig_<name>" beside CONFIG: the raw RSA signature (PKCS#1 v1.5,
// SHA-1) over the configuration file's exact bytes.
//
// Exit codes: 0 signed; 1 a file or key could not be used; 2 bad usage.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The library reads at most this many signature bytes.
constexpr size_t kMaxSignatureLen = 1020;

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The path of this program, or empty when the system does not tell.
std::filesystem::path selfPath() {
#if defined(_WIN32)
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // The count excludes the terminator. A path that does not fit is cut and the count equals the
    // buffer size, so n == sizeof path is treated like a failure.
    return n > 0 && n < sizeof path ? std::filesystem::path(path) : std::filesystem::path();
#else
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
#endif
}

// The development key: the installed copy beside an installed tool, else
// the one in the source tree this tool was built from.
std::string defaultKey() {
    std::error_code ec;
    const std::filesystem::path self = selfPath();
    if (!self.empty()) {
        const std::filesystem::path installed = self.parent_path() / TEVO_INSTALLED_DEV_KEY;
        // The error_code overload keeps exists from throwing; a lookup that fails counts as no
        // installed key. lexically_normal folds parts like "a/../" by text alone.
        if (std::filesystem::exists(installed, ec)) return installed.lexically_normal().string();
    }
    return TEVO_DEV_SIGNING_KEY;
}

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: saf-config-sign [--key KEY.pem] CONFIG\n"
                 "\n"
                 "Signs the configuration file CONFIG and writes the signature to\n"
                 "sig_<name of CONFIG> in the same folder (RSA PKCS#1 v1.5 with SHA-1\n"
                 "over the file's exact bytes).\n"
                 "\n"
                 "  --key KEY.pem  RSA private key in PEM (default: the development key\n"
                 "                 %s)\n"
                 "  --help         this text\n"
                 "  --version      the version\n"
                 "\n"
                 "The development key signs test and demo configurations only; a\n"
                 "deployment signs with the key of the certificate its library was built\n"
                 "with.\n",
                 defaultKey().c_str());
}

// Reports the oldest entry in OpenSSL's error queue; when the queue is empty, "no details" stays
// in the buffer.
void opensslError(const char *what) {
    unsigned long e = ERR_get_error();
    char text[256] = "no details";
    if (e) ERR_error_string_n(e, text, sizeof text);
    std::fprintf(stderr, "saf-config-sign: %s: %s\n", what, text);
}

// Binary mode keeps Windows from translating line ends, which would change the bytes being signed.
// An empty file is a success with an empty vector, so main tests for it separately.
bool readAll(const std::string &path, std::vector<unsigned char> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Puts the prefix on the last path component: "conf/a.cfg" gives "conf/sig_a.cfg", and "a.cfg"
// gives "sig_a.cfg". On Windows "C:a.cfg" gives "C:sig_a.cfg".
std::string signaturePath(const std::string &config) {
#if defined(_WIN32)
    size_t slash = config.find_last_of("/\\:");  // either separator, or a drive's "C:"
#else
    size_t slash = config.rfind('/');
#endif
    if (slash == std::string::npos) return "sig_" + config;
    return config.substr(0, slash + 1) + "sig_" + config.substr(slash + 1);
}

std::unique_ptr<EVP_PKEY, PkeyFree> loadKey(const std::string &path) {
    std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        std::fprintf(stderr, "saf-config-sign: cannot open key %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // With no callback and no user data, OpenSSL's default asks on the terminal for the passphrase
    // of an encrypted key.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    if (!key) {
        opensslError(("cannot read a PEM private key from " + path).c_str());
        return nullptr;
    }
    // Stops other key types before sign() sets RSA padding, which they would not take. A key
    // marked for RSA-PSS has another id and is refused too.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        std::fprintf(stderr, "saf-config-sign: %s is not an RSA key\n", path.c_str());
        return nullptr;
    }
    return key;
}

bool sign(EVP_PKEY *key, const std::vector<unsigned char> &data, std::vector<unsigned char> *sig) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;  // owned by ctx
    size_t len = 0;
    // The order matters: the init call fills pctx, which the padding call needs, and
    // EVP_DigestSign with a null buffer only reports the largest size the signature can have.
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1) {
        opensslError("cannot sign");
        return false;
    }
    sig->resize(len);
    if (EVP_DigestSign(ctx.get(), sig->data(), &len, data.data(), data.size()) != 1) {
        opensslError("cannot sign");
        return false;
    }
    // The second call sets len to the bytes really written, so the buffer is cut to that.
    sig->resize(len);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string keyPath = defaultKey();
    std::vector<std::string> files;
    // Cleared by "--"; what follows it is a file name, even if it starts with a dash.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            usage(stdout);
            return kExitOk;
        } else if (options && arg == "--version") {
            std::printf("saf-config-sign (tevo_client_saf) %s\n", TEVO_VERSION);
            return kExitOk;
        } else if (options && arg == "--key") {
            // Steps onto the value, which is taken as it stands even if it starts with a dash. A
            // repeated --key replaces the earlier one.
            if (++i == argc) {
                std::fprintf(stderr, "saf-config-sign: --key needs a file\n");
                return kExitUsage;
            }
            keyPath = argv[i];
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "saf-config-sign: unknown option %s\n", arg.c_str());
            usage(stderr);
            return kExitUsage;
        } else {
            // A lone "-" lands here too and is taken as a file name.
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        if (!files.empty()) std::fprintf(stderr, "saf-config-sign: exactly one configuration file, please\n");
        usage(stderr);
        return kExitUsage;
    }
    const std::string &config = files[0];

    std::vector<unsigned char> data;
    if (!readAll(config, &data)) {
        std::fprintf(stderr, "saf-config-sign: cannot read %s\n", config.c_str());
        return kExitFailure;
    }
    if (data.empty()) {
        std::fprintf(stderr, "saf-config-sign: %s is empty; the library refuses empty configurations\n",
                     config.c_str());
        return kExitFailure;
    }
    auto key = loadKey(keyPath);
    if (!key) return kExitFailure;
    std::vector<unsigned char> sig;
    if (!sign(key.get(), data, &sig)) return kExitFailure;
    // Checked before the output is opened, so a refused signature leaves an existing file as it
    // was. An RSA signature is as long as the modulus: 8160 bits give 1020 bytes and pass, 8192
    // bits give 1024 and do not.
    if (sig.size() > kMaxSignatureLen) {
        std::fprintf(stderr, "saf-config-sign: a %zu-byte signature is longer than the library reads (%zu)\n",
                     sig.size(), kMaxSignatureLen);
        return kExitFailure;
    }

    const std::string out = signaturePath(config);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char *>(sig.data()), static_cast<std::streamsize>(sig.size()));
    // Closing flushes the buffer and sets the fail state if that does not work, so the one test
    // after it covers opening, writing and flushing.
    o.close();
    if (!o) {
        std::fprintf(stderr, "saf-config-sign: cannot write %s\n", out.c_str());
        return kExitFailure;
    }
    // The path is the only standard output of a successful signing, so a script can capture it.
    std::printf("%s\n", out.c_str());
    return kExitOk;
}
