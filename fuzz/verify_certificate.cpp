// Chain and CRL verification: SAF_VerifyCertificate and
// SAF_VerifyCertificateByCrl on input split into user certificate, CA
// certificate, root certificate and CRL (see splitParts).  The handle comes
// from SAF_Initialize over a signed configuration without drivers; the CA
// and root parts become its trust lists for each input.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <unistd.h>

#include "fuzz_util.h"
#include "services/context/app_handle.h"
#include "services/context/context.h"

using namespace tevo::fuzz;

namespace {

// Set once by LLVMFuzzerInitialize and then used for every input, so whatever one input changes in
// it is still there for the next.
SGD_HANDLE gApp = nullptr;

[[noreturn]] void setupFailed(const std::string &what) {
    std::fprintf(stderr, "fuzz_verify_certificate: set-up failed: %s\n", what.c_str());
    std::abort();
}

// A failed open also leaves the stream in a failed state, so the one test after the write covers
// both.
void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) setupFailed("cannot write " + path);
}

// RSA PKCS#1 v1.5 with SHA-1 over the file's bytes, as saf-config-sign signs.
Bytes signWithDevelopmentKey(const Bytes &text) {
    std::FILE *f = std::fopen(TEVO_FUZZ_SIGNING_KEY, "rb");
    if (!f) setupFailed("cannot open " TEVO_FUZZ_SIGNING_KEY);
    EVP_PKEY *key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    size_t n = 0;
    Bytes sig;
    // A null key or context ends the chain before it is used. The first EVP_DigestSign has no
    // output buffer and only reports the largest signature size in n. pctx belongs to ctx and is
    // not freed separately.
    if (key && ctx && EVP_DigestSignInit(ctx, &pctx, EVP_sha1(), nullptr, key) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestSign(ctx, nullptr, &n, text.data(), text.size()) == 1) {
        sig.resize(n);
        // The second call sets n to the length really written, hence the second resize. An empty
        // sig marks failure, tested only after both objects are freed.
        if (EVP_DigestSign(ctx, sig.data(), &n, text.data(), text.size()) == 1) sig.resize(n);
        else sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (sig.empty()) setupFailed("cannot sign with " TEVO_FUZZ_SIGNING_KEY);
    return sig;
}

std::string base64(const Block &der) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // appends: 5 bytes need 8 + 1 = 9. The returned count leaves the NUL out, so the resize drops
    // it; an empty part gives an empty string.
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tevo-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so dir holds the real folder name from here on.
    if (!mkdtemp(dir.data())) setupFailed("cannot create a folder under " + dir);
    const std::string cfg = dir + "/fuzz.xml", sig = dir + "/sig_fuzz.xml";
    const std::string xml = "<config>\n  <deviceLibNum>0</deviceLibNum>\n</config>\n";
    const Bytes text(xml.begin(), xml.end());
    writeFile(cfg, text);
    writeFile(sig, signWithDevelopmentKey(text));
    // The files are removed before rv is tested because setupFailed aborts and would leave them
    // behind. The folder goes last, since rmdir needs it empty.
    const uint32_t rv = SAF_Initialize(&gApp, const_cast<char *>(cfg.c_str()));
    ::unlink(cfg.c_str());
    ::unlink(sig.c_str());
    ::rmdir(dir.c_str());
    if (rv != SAR_Ok) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", rv);
        setupFailed(std::string("SAF_Initialize ") + code +
                    " (the library must be built with the development configuration-signing certificate)");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x10000) return 0;
    const std::vector<Block> parts = splitParts(data, size, 4);
    const Block &user = parts[0], &ca = parts[1], &root = parts[2], &crl = parts[3];

    tevo::services::SafAppHandle *h = tevo::services::currentApp();  // the record of gApp
    // assign replaces the whole list, so no certificate of an earlier input stays trusted and a
    // finding depends less on the order of inputs.
    h->CAs.assign(1, base64(ca));
    h->rootCAs.assign(1, base64(root));
    // Both return codes are ignored, as arbitrary parts may be accepted or refused; only a crash
    // or a sanitizer report counts.
    SAF_VerifyCertificate(gApp, uc(user), user.len());
    SAF_VerifyCertificateByCrl(gApp, uc(user), user.len(), uc(crl), crl.len());
    return 0;
}
