// Test double of libTEVO_API.so, the legacy key library: one legacy key with
// an RSA key pair, its signing and encryption certificates under their
// labels, a user PIN with a retry counter, user data files and the
// timestamp services.  Behaviour and controls: see doubles_control.h.
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "double_recorder.h"

#include "double_export.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Results of the double (0 is success throughout).
constexpr int32_t kLocked = -1;            // TEVO_Login: the counter reached 0 with this attempt
constexpr int32_t kStillLocked = -2;       // TEVO_Login: the PIN was locked before
// Answered until TEVO_Initialize has succeeded, and by TEVO_Initialize itself while no device type
// is set.
constexpr int32_t kNotInitialized = -3;
constexpr int32_t kBadArgument = -4;
// Covers a missing label, user data file or path, and also private-key work without an identity or
// with the wrong label.
constexpr int32_t kNotFound = -5;
// The needed length has been stored when this is answered, so the caller can repeat the call with
// enough room.
constexpr int32_t kTooSmall = -6;
constexpr int32_t kNotLoggedIn = -7;
constexpr int32_t kWrongKeyCode = -8;
constexpr int32_t kCryptoFailed = -9;
constexpr int32_t kWrongAppCode = -10;
constexpr int32_t kStampMismatch = -11;
constexpr int32_t kWrongPin = -12;         // TEVO_ChangePin / a user-data login: wrong PIN, none left

constexpr uint32_t kUserPinType = 2;
constexpr uint32_t kAppCode = 0x54534100;  // the application code of the timestamp services
constexpr uint32_t kFileSize = 4096;       // every user data file holds this many bytes
constexpr char kSignLabel[] = "LAB_USERCERT_SIG";
constexpr char kEncLabel[] = "LAB_USERCERT_ENC";
constexpr char kStampTag[] = "TSTAMP1";

// Deleters that let unique_ptr own the OpenSSL objects, so the early returns below release what
// was already made.
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct X509Free {
    void operator()(X509 *p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
struct Pkcs7Free {
    void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
};

struct State {
    doubles::Recorder rec{"TEVO_API"};
    std::map<std::string, int32_t> failures;  // function name → forced result
    // 0 stands for not set; the accepted types start at 10.
    uint32_t deviceType = 0;
    bool initialized = false;
    bool loggedIn = false;
    std::string pin = "12345678";
    int32_t maxRetries = 8;
    // Tries left, shared by the user login, the file logins and the PIN change. At 0 or below all
    // three are refused, even with the right PIN.
    int32_t remaining = 8;
    std::map<uint32_t, bool> fileWriteLogin;  // file id → a login for writing it succeeded
    // Keyed by label text and label type together: the right text under another type is not found.
    std::map<std::pair<std::string, uint32_t>, Bytes> labels;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> files;  // (file id, type) → kFileSize bytes
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::string time = "20240102030405Z";
    bool envLoaded = false;
};
doubles::Lazy<State> g_state;
State &st() { return g_state.get(); }
__attribute__((destructor)) void unload() { g_state.release(); }

// Stores a file of exactly 4096 bytes, padding short data with zeros and cutting long data. The
// bounds checks of the read and write calls rely on that size. An existing file is replaced whole.
void putFile(State &s, uint32_t fileId, uint32_t type, const uint8_t *data, size_t len) {
    Bytes f(kFileSize, 0);
    std::memcpy(f.data(), data, std::min<size_t>(len, kFileSize));
    s.files[{fileId, type}] = std::move(f);
}

// A file that can't be opened gives the same empty result as an empty one; the caller finds out
// when it parses the bytes.
Bytes readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool setIdentity(State &s, const Bytes &sig, const Bytes &enc, const Bytes &key) {
    const unsigned char *p = key.data();
    // The key is parsed before anything is stored, so a bad key leaves the former identity whole.
    // The certificates are stored unparsed: a bad encryption certificate shows only when an
    // envelope is opened.
    EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size()));
    if (!k) return false;
    // The State takes ownership of the new key and frees the one it held.
    s.key.reset(k);
    s.labels[{kSignLabel, 7}] = sig;
    s.labels[{kEncLabel, 8}] = enc;
    return true;
}

// The serial in file 0xFFEA, and the identity named by $TEVO_API_KEY_DIR
// (sign_cert.der, enc_cert.der, key.der), on first use.
State &state() {
    // The functions below come through here and not through st(), so the serial and the
    // environment's identity are in place before any call is answered.
    State &s = st();
    if (!s.envLoaded) {
        s.envLoaded = true;
        const char sn[] = "TEVO-LEGACY-0001";
        // The 16 characters go in without their terminator; the rest of the file is zeros.
        putFile(s, 0xFFEA, 1, reinterpret_cast<const uint8_t *>(sn), sizeof sn - 1);
        if (const char *dir = std::getenv("TEVO_API_KEY_DIR"); dir && *dir) {
            const std::string d(dir);
            // The result is not looked at: with unusable files the double runs on without a key,
            // and private-key calls answer kNotFound.
            setIdentity(s, readWhole(d + "/sign_cert.der"), readWhole(d + "/enc_cert.der"), readWhole(d + "/key.der"));
        }
    }
    return s;
}

// The forced result of `fn`, if any.
bool forced(const char *fn, int32_t *rv) {
    auto it = state().failures.find(fn);
    if (it == state().failures.end()) return false;
    *rv = it->second;
    return true;
}
// Returns from the function that uses it. It stands after the recording and before the function's
// own checks, so a forced call is still logged but changes no login, counter or file.
#define TEVO_FORCED(fn)                    \
    do {                                   \
        int32_t forced_rv_ = 0;            \
        if (forced(fn, &forced_rv_)) return forced_rv_; \
    } while (0)

// Without a key this is 0, which fits no key code.
int keyBits() { return state().key ? EVP_PKEY_get_bits(state().key.get()) : 0; }

// Key codes: 4 / 14 sign with the 1024 / 2048-bit key, 5 / 15 decrypt with it.
bool keyCodeFits(uint32_t keyCode, bool signing) {
    const int bits = keyBits();
    const uint32_t base = signing ? 4 : 5;
    // For the 2048-bit key signing takes 4 + 10 = 14 and decryption 5 + 10 = 15. A key of any
    // other size fits no code at all.
    return (bits == 1024 && keyCode == base) || (bits == 2048 && keyCode == base + 10);
}

bool labelIs(const char *label, uint32_t len, const char *want) {
    // The length must be that of the text without its terminator: 16 for the signing label, so 17
    // is refused.
    return label && len == std::strlen(want) && std::memcmp(label, want, len) == 0;
}

// Copies `data` into out / *outLen (capacity in, length out).
int32_t give(const Bytes &data, uint8_t *out, uint32_t *outLen) {
    if (!outLen) return kBadArgument;
    // The capacity has to be read before the needed length overwrites it.
    const uint32_t room = *outLen;
    *outLen = static_cast<uint32_t>(data.size());
    // A null buffer is answered like a short one, which makes it a way to ask for the size. With
    // room for 128 bytes and a 256-byte signature, the length becomes 256 and the answer is -6.
    if (!out || room < data.size()) return kTooSmall;
    if (!data.empty()) std::memcpy(out, data.data(), data.size());
    return 0;
}

// The common gate of the private-key calls. The first failed check decides the answer, so a wrong
// key code is reported even to a caller who has not logged in. 0 means go on.
int32_t privateKeyReady(const char *label, uint32_t labelLen, const char *want, uint32_t keyCode, bool signing) {
    State &s = state();
    if (!s.initialized) return kNotInitialized;
    if (!s.key) return kNotFound;
    if (!labelIs(label, labelLen, want)) return kNotFound;
    if (!keyCodeFits(keyCode, signing)) return kWrongKeyCode;
    if (!s.loggedIn) return kNotLoggedIn;
    return 0;
}

// Signs or decrypts with PKCS #1 v1.5 padding. No digest is set, so signing pads the input as
// given; a caller who wants a standard signature over a hash passes the complete DigestInfo. An
// empty result means failure.
Bytes rsaOperation(bool sign, const uint8_t *in, uint32_t inLen) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(state().key.get(), nullptr));
    if (!ctx) return {};
    if ((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1) return {};
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return {};
    size_t n = 0;
    // The first pass, with a null output, only asks how large the buffer must be.
    if ((sign ? EVP_PKEY_sign(ctx.get(), nullptr, &n, in, inLen)
              : EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, inLen)) != 1)
        return {};
    Bytes out(n);
    if ((sign ? EVP_PKEY_sign(ctx.get(), out.data(), &n, in, inLen)
              : EVP_PKEY_decrypt(ctx.get(), out.data(), &n, in, inLen)) != 1)
        return {};
    // The size asked for is an upper bound. Decrypting with a 2048-bit key reserves 256 bytes, and
    // a 16-byte plaintext is cut to 16 here.
    out.resize(n);
    return out;
}

std::unique_ptr<X509, X509Free> encCert() {
    // Looking up a missing label this way leaves an empty entry behind; TEVO_ReadLabel treats an
    // empty entry as not found, so callers see no difference.
    const Bytes &der = state().labels[{kEncLabel, 8}];
    const unsigned char *p = der.data();
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

Bytes bioBytes(BIO *b) {
    char *data = nullptr;
    // The pointer goes into memory the BIO owns, so the bytes are copied while it is still alive.
    long n = BIO_get_mem_data(b, &data);
    return n > 0 ? Bytes(data, data + n) : Bytes{};
}

std::string sha256Hex(const Bytes &data) {
    uint8_t md[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), md);
    return doubles::hex(md, sizeof md);
}

// With the default time a stamp is 88 characters: 7 for the tag, a bar, 15 for the time, a bar and
// 64 hex digits.
std::string stampOver(const Bytes &data) { return std::string(kStampTag) + "|" + state().time + "|" + sha256Hex(data); }

Bytes textBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The verify calls pass addresses and lengths as plain integers; these two helpers turn a pair
// back into a value, and address 0 into an empty one.
std::string argText(uintptr_t p, uintptr_t len) {
    return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(len)) : std::string();
}
Bytes argBytes(uintptr_t p, uintptr_t len) {
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    return b ? Bytes(b, b + len) : Bytes{};
}

// a1, a2 the stamp; `content` what it must cover: the stamp's time, or an
// error.
int32_t verifyStamp(uintptr_t a1, uintptr_t a2, const Bytes &content, std::string *time) {
    const std::string stamp = argText(a1, a2);
    // The bar belongs to the head, so a tag that merely begins with the same letters is refused.
    const std::string head = std::string(kStampTag) + "|";
    if (stamp.compare(0, head.size(), head) != 0) return kStampMismatch;
    // The time ends at the first bar after the head, so the time text itself must hold none. With
    // the default time the head is 8 characters, the bar is at 23 and the time is the 15
    // characters between.
    const size_t bar = stamp.find('|', head.size());
    if (bar == std::string::npos) return kStampMismatch;
    // The digest is worked out again from the content and must match to the last character;
    // anything after it is a mismatch. The time is not compared with the double's current one, so
    // older stamps still verify after the time is changed.
    if (stamp.substr(bar + 1) != sha256Hex(content)) return kStampMismatch;
    *time = stamp.substr(head.size(), bar - head.size());
    return 0;
}

bool appCodeFits(uint32_t code) { return code == kAppCode; }

}  // namespace

// ---- the key ----

EXPORT int32_t TEVO_SetDeviceType(uint32_t deviceType) {
    state().rec.record("TEVO_SetDeviceType(%u)", deviceType);
    TEVO_FORCED("TEVO_SetDeviceType");
    if (deviceType < 10 || deviceType > 17) return kBadArgument;
    state().deviceType = deviceType;
    return 0;
}

EXPORT int32_t TEVO_Initialize() {
    state().rec.record("TEVO_Initialize()");
    TEVO_FORCED("TEVO_Initialize");
    // The device type has to come first. It survives TEVO_Finalize, so the key can be initialized
    // again without setting it anew.
    if (state().deviceType == 0) return kNotInitialized;
    state().initialized = true;
    return 0;
}

EXPORT int32_t TEVO_Finalize() {
    state().rec.record("TEVO_Finalize()");
    TEVO_FORCED("TEVO_Finalize");
    state().initialized = false;
    // Logins end with the session, while the PIN, its counter, the files and the identity remain.
    state().loggedIn = false;
    state().fileWriteLogin.clear();
    return 0;
}

// PIN type 2 logs the user in; type fileId * 256 + 2 allows writing that user
// data file.  Both count against the one retry counter.
EXPORT int32_t TEVO_Login(uint32_t pinType, const uint8_t *pin, uint32_t pinLen) {
    const std::string given = pin ? std::string(reinterpret_cast<const char *>(pin), pinLen) : std::string();
    state().rec.record("TEVO_Login(%u,%s)", pinType, given.c_str());
    TEVO_FORCED("TEVO_Login");
    State &s = state();
    if (!s.initialized) return kNotInitialized;
    // Only the low byte must be 2; the rest is the file id. Type 258 is 1 * 256 + 2, the write
    // login for file 1.
    if ((pinType & 0xFF) != kUserPinType || !pin) return kBadArgument;
    if (s.remaining <= 0) return kStillLocked;
    if (given != s.pin) {
        // A wrong user PIN also ends a user login that was in force; a wrong PIN for a file leaves
        // it alone.
        if (pinType == kUserPinType) s.loggedIn = false;
        // From 8 tries, the first wrong PIN answers 7 and the seventh 1; the eighth answers
        // kLocked and the ninth kStillLocked. Positive answers are failures too, so a caller must
        // compare with 0.
        if (--s.remaining == 0) return kLocked;
        return s.remaining;
    }
    // Either kind of login refills the shared counter.
    s.remaining = s.maxRetries;
    if (pinType == kUserPinType)
        s.loggedIn = true;
    else
        s.fileWriteLogin[pinType >> 8] = true;
    return 0;
}

EXPORT int32_t TEVO_ChangePin(uint32_t pinType, const uint8_t *oldPin, uint32_t oldLen, const uint8_t *newPin,
                              uint32_t newLen) {
    const std::string oldText = oldPin ? std::string(reinterpret_cast<const char *>(oldPin), oldLen) : std::string();
    const std::string newText = newPin ? std::string(reinterpret_cast<const char *>(newPin), newLen) : std::string();
    state().rec.record("TEVO_ChangePin(%u,%s,%s)", pinType, oldText.c_str(), newText.c_str());
    TEVO_FORCED("TEVO_ChangePin");
    State &s = state();
    if (!s.initialized) return kNotInitialized;
    // No login is needed, since the old PIN is the proof. File PIN types are refused: there is one
    // PIN for all.
    if (pinType != kUserPinType || !oldPin || !newPin || newLen == 0) return kBadArgument;
    if (s.remaining <= 0) return kStillLocked;
    if (oldText != s.pin) {
        // The last try answers kWrongPin here, where TEVO_Login answers kLocked; before that both
        // give the tries left.
        if (--s.remaining == 0) return kWrongPin;
        return s.remaining;
    }
    // The login state is left as it is, so a user who was logged in stays so under the new PIN.
    s.pin = newText;
    s.remaining = s.maxRetries;
    return 0;
}

EXPORT int32_t TEVO_Logout() {
    state().rec.record("TEVO_Logout()");
    TEVO_FORCED("TEVO_Logout");
    if (!state().initialized) return kNotInitialized;
    state().loggedIn = false;
    // Write logins go together with the user login, so each file needs a new one afterwards.
    state().fileWriteLogin.clear();
    return 0;
}

EXPORT int32_t TEVO_isLogin(uint32_t pinType) {
    state().rec.record("TEVO_isLogin(%u)", pinType);
    TEVO_FORCED("TEVO_isLogin");
    if (!state().initialized) return kNotInitialized;
    if (pinType != kUserPinType) return kBadArgument;
    // 1 says not logged in; errors are negative. Write logins for files don't count here.
    return state().loggedIn ? 0 : 1;
}

EXPORT int32_t TEVO_ReadLabel(const char *label, uint32_t labelLen, uint32_t labelType, uint8_t *out,
                              uint32_t *outLen) {
    // The label comes with a length and need not be terminated.
    const std::string name = label ? std::string(label, labelLen) : std::string();
    state().rec.record("TEVO_ReadLabel(%s,%u,%u,%u)", name.c_str(), labelLen, labelType, outLen ? *outLen : 0);
    TEVO_FORCED("TEVO_ReadLabel");
    if (!state().initialized) return kNotInitialized;
    auto it = state().labels.find({name, labelType});
    // An entry without bytes counts as missing, which is how tapi_double_set_label with null data
    // takes a label away.
    if (it == state().labels.end() || it->second.empty()) return kNotFound;
    return give(it->second, out, outLen);
}

EXPORT int32_t TEVO_ReadUsrDataFile(uint32_t fileId, uint32_t type, uint32_t offset, uint32_t len, uint8_t *out) {
    state().rec.record("TEVO_ReadUsrDataFile(0x%04X,%u,%u,%u)", fileId, type, offset, len);
    TEVO_FORCED("TEVO_ReadUsrDataFile");
    if (!state().initialized) return kNotInitialized;
    auto it = state().files.find({fileId, type});
    if (it == state().files.end()) return kNotFound;
    // The room is worked out by subtraction because offset + len could wrap in 32 bits: 16 +
    // 0xFFFFFFF0 gives 0. The offset is checked first so that the subtraction can't wrap either.
    // At offset 4000, up to 96 bytes are allowed.
    if (!out || offset > kFileSize || len > kFileSize - offset) return kBadArgument;
    std::memcpy(out, it->second.data() + offset, len);
    return 0;
}

// Writing needs the login for the file (TEVO_Login with fileId * 256 + 2);
// a file that does not exist yet is made.
EXPORT int32_t TEVO_WriteUsrDataFile(uint32_t fileId, uint32_t type, uint32_t offset, uint32_t len,
                                     const uint8_t *data) {
    state().rec.record("TEVO_WriteUsrDataFile(0x%04X,%u,%u,%u,%s)", fileId, type, offset, len,
                       doubles::hex(data, data ? len : 0).c_str());
    TEVO_FORCED("TEVO_WriteUsrDataFile");
    State &s = state();
    if (!s.initialized) return kNotInitialized;
    // The login is per file id and covers every type of that file. For file 0xFFEA it is made with
    // PIN type 0xFFEA02. A user login alone does not allow writing.
    if (!s.fileWriteLogin[fileId]) return kNotLoggedIn;
    if (!data || offset > kFileSize || len > kFileSize - offset) return kBadArgument;
    // Reached only after the checks, so a refused write makes no file.
    Bytes &f = s.files[{fileId, type}];
    // A new file gets its full size at once, and the bytes outside the written range read as
    // zeros.
    if (f.empty()) f.assign(kFileSize, 0);
    std::memcpy(f.data() + offset, data, len);
    return 0;
}

// ---- private-key work ----

EXPORT int32_t TEVO_Pkcs1RsaSign(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *in,
                                 uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // The temporary strings live until the whole record call is over, so the pointers passed on
    // stay valid.
    state().rec.record("TEVO_Pkcs1RsaSign(%s,%u,%u,%s,%u)", label ? std::string(label, labelLen).c_str() : "",
                       labelLen, keyCode, doubles::hex(in, in ? inLen : 0).c_str(), outLen ? *outLen : 0);
    TEVO_FORCED("TEVO_Pkcs1RsaSign");
    // Signing accepts only the signing label; the decrypt and envelope calls accept only the
    // encryption label.
    if (int32_t rv = privateKeyReady(label, labelLen, kSignLabel, keyCode, true)) return rv;
    if (!in || !inLen) return kBadArgument;
    Bytes sig = rsaOperation(true, in, inLen);
    if (sig.empty()) return kCryptoFailed;
    // Asking for the size takes the same path, so it needs the login too and computes the
    // signature before the length is known.
    return give(sig, out, outLen);
}

EXPORT int32_t TEVO_Pkcs1RsaDecrypt(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *in,
                                    uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // Only the length of the ciphertext is recorded, unlike the signing call, which logs its input
    // in hex.
    state().rec.record("TEVO_Pkcs1RsaDecrypt(%s,%u,%u,%u,%u)", label ? std::string(label, labelLen).c_str() : "",
                       labelLen, keyCode, inLen, outLen ? *outLen : 0);
    TEVO_FORCED("TEVO_Pkcs1RsaDecrypt");
    if (int32_t rv = privateKeyReady(label, labelLen, kEncLabel, keyCode, false)) return rv;
    if (!in || !inLen) return kBadArgument;
    Bytes plain = rsaOperation(false, in, inLen);
    // An empty result is the failure sign, so a ciphertext of zero-length content is answered as
    // failed too.
    if (plain.empty()) return kCryptoFailed;
    return give(plain, out, outLen);
}

// The whole DER envelope is opened with the key and the encryption
// certificate; the content comes out.
EXPORT int32_t TEVO_OpenPkcs7Envelope(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *env,
                                      uint32_t envLen, uint8_t *out, uint32_t *outLen) {
    state().rec.record("TEVO_OpenPkcs7Envelope(%s,%u,%u,%u,%u)", label ? std::string(label, labelLen).c_str() : "",
                       labelLen, keyCode, envLen, outLen ? *outLen : 0);
    TEVO_FORCED("TEVO_OpenPkcs7Envelope");
    if (int32_t rv = privateKeyReady(label, labelLen, kEncLabel, keyCode, false)) return rv;
    if (!env || !envLen) return kBadArgument;
    // The parser moves the pointer it is given, so it gets a copy.
    const unsigned char *p = env;
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, envLen));
    auto cert = encCert();
    std::unique_ptr<BIO, BioFree> plain(BIO_new(BIO_s_mem()));
    // The certificate picks the recipient entry meant for this key, so it has to belong to the key
    // pair. A parse failure, a missing certificate and a failed decryption all give the same
    // answer.
    if (!p7 || !cert || !plain || PKCS7_decrypt(p7.get(), state().key.get(), cert.get(), plain.get(), 0) != 1)
        return kCryptoFailed;
    return give(bioBytes(plain.get()), out, outLen);
}

EXPORT int32_t TEVO_OpenCMSEnvelope(const char *label, uint32_t labelLen, uint32_t keyCode, const uint8_t *env,
                                    uint32_t envLen, uint8_t *out, uint32_t *outLen) {
    state().rec.record("TEVO_OpenCMSEnvelope(%s,%u,%u,%u,%u)", label ? std::string(label, labelLen).c_str() : "",
                       labelLen, keyCode, envLen, outLen ? *outLen : 0);
    TEVO_FORCED("TEVO_OpenCMSEnvelope");
    if (int32_t rv = privateKeyReady(label, labelLen, kEncLabel, keyCode, false)) return rv;
    if (!env || !envLen) return kBadArgument;
    const unsigned char *p = env;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, envLen));
    auto cert = encCert();
    std::unique_ptr<BIO, BioFree> plain(BIO_new(BIO_s_mem()));
    // The null argument is for detached content; here the encrypted content is taken from the
    // envelope itself.
    if (!cms || !cert || !plain ||
        CMS_decrypt(cms.get(), state().key.get(), cert.get(), nullptr, plain.get(), 0) != 1)
        return kCryptoFailed;
    return give(bioBytes(plain.get()), out, outLen);
}

// ---- timestamp services ----

EXPORT int32_t DO_AppGetTime(uint32_t appCode, uint8_t *answer, uint32_t *answerLen) {
    state().rec.record("DO_AppGetTime(0x%08X,%u)", appCode, answerLen ? *answerLen : 0);
    TEVO_FORCED("DO_AppGetTime");
    // The timestamp services ask for the application code alone: they work without TEVO_Initialize
    // and without a login.
    if (!appCodeFits(appCode)) return kWrongAppCode;
    // The text goes out without a terminator, 15 bytes for the default time.
    return give(textBytes(state().time), answer, answerLen);
}

EXPORT int32_t DO_AppGetStamp(uint32_t appCode, const uint8_t *data, uint32_t len, uint8_t *answer,
                              uint32_t *answerLen) {
    state().rec.record("DO_AppGetStamp(0x%08X,%s,%u)", appCode, doubles::hex(data, data ? len : 0).c_str(),
                       answerLen ? *answerLen : 0);
    TEVO_FORCED("DO_AppGetStamp");
    if (!appCodeFits(appCode)) return kWrongAppCode;
    // Empty data is refused, while an empty file can be stamped by DO_AppGetFileStamp.
    if (!data || !len) return kBadArgument;
    return give(textBytes(stampOver(Bytes(data, data + len))), answer, answerLen);
}

// a1, a2: the stamp; a3, a4: the data; a5, a6: the signer's certificate.
EXPORT int32_t DO_AppVerifyStamp(uint32_t appCode, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5, uintptr_t a6, uint8_t *answer, uint32_t *answerLen) {
    // Of the certificate only the length is recorded; it must be present, but its content plays no
    // part in the answer.
    state().rec.record("DO_AppVerifyStamp(0x%08X,%s,%s,%zu,%u)", appCode, argText(a1, a2).c_str(),
                       doubles::hex(reinterpret_cast<const void *>(a3), a3 ? a4 : 0).c_str(),
                       static_cast<size_t>(a6), answerLen ? *answerLen : 0);
    TEVO_FORCED("DO_AppVerifyStamp");
    if (!appCodeFits(appCode)) return kWrongAppCode;
    // The lengths of the stamp and data are not checked here; a stamp of length 0 fails later as a
    // mismatch.
    if (!a1 || !a3 || !a5 || !a6) return kBadArgument;
    std::string time;
    if (int32_t rv = verifyStamp(a1, a2, argBytes(a3, a4), &time)) return rv;
    return give(textBytes(time), answer, answerLen);
}

// The file argument is a path (not terminated) whose content is stamped.
EXPORT int32_t DO_AppGetFileStamp(uint32_t appCode, const uint8_t *file, uint32_t len, uint8_t *answer,
                                  uint32_t *answerLen) {
    // The stream needs a terminated path, so one is built from the bytes and the length. A null
    // path becomes an empty one, which fails to open and gives kNotFound.
    const std::string path = file ? std::string(reinterpret_cast<const char *>(file), len) : std::string();
    state().rec.record("DO_AppGetFileStamp(0x%08X,%s,%u)", appCode, path.c_str(), answerLen ? *answerLen : 0);
    TEVO_FORCED("DO_AppGetFileStamp");
    if (!appCodeFits(appCode)) return kWrongAppCode;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kNotFound;
    return give(textBytes(stampOver(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))),
                answer, answerLen);
}

// a1, a2: the stamp; a3, a4: the file's path; a5, a6: the signer's certificate.
EXPORT int32_t DO_AppVerifyFileStamp(uint32_t appCode, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                     uintptr_t a5, uintptr_t a6, uint8_t *answer, uint32_t *answerLen) {
    // Taken before the null checks because the recording needs it; a null address gives an empty
    // text.
    const std::string path = argText(a3, a4);
    state().rec.record("DO_AppVerifyFileStamp(0x%08X,%s,%s,%zu,%u)", appCode, argText(a1, a2).c_str(), path.c_str(),
                       static_cast<size_t>(a6), answerLen ? *answerLen : 0);
    TEVO_FORCED("DO_AppVerifyFileStamp");
    if (!appCodeFits(appCode)) return kWrongAppCode;
    if (!a1 || !a3 || !a5 || !a6) return kBadArgument;
    // The file is opened before the stamp is looked at, so a missing file gives kNotFound even
    // with a bad stamp.
    std::ifstream in(path, std::ios::binary);
    if (!in) return kNotFound;
    std::string time;
    if (int32_t rv = verifyStamp(a1, a2, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                                 &time))
        return rv;
    return give(textBytes(time), answer, answerLen);
}

// ---- controls ----

EXPORT size_t tapi_double_calls(char *buf, size_t cap) { return state().rec.copy(buf, cap); }
EXPORT void tapi_double_reset() {
    // Throws the whole State away, recorded calls included, and makes it again at once, which
    // reads $TEVO_API_KEY_DIR anew. References to the old State are dead after this.
    g_state.release();
    state();
}
EXPORT int32_t tapi_double_set_identity(const uint8_t *signCert, uint32_t signLen, const uint8_t *encCert,
                                        uint32_t encLen, const uint8_t *keyDer, uint32_t keyLen) {
    if (!signCert || !encCert || !keyDer) return kBadArgument;
    // Only the key can make this fail, and the former identity then stays. Logins are not touched.
    return setIdentity(state(), Bytes(signCert, signCert + signLen), Bytes(encCert, encCert + encLen),
                       Bytes(keyDer, keyDer + keyLen))
               ? 0
               : kBadArgument;
}
EXPORT void tapi_double_set_pin(const char *pin, int32_t maxRetries) {
    state().pin = pin ? pin : "";
    state().maxRetries = maxRetries;
    state().remaining = maxRetries;
}
EXPORT int32_t tapi_double_remaining() { return state().remaining; }
// 0 locks the PIN. The maximum stays, so from 1 a right PIN brings the counter back to that
// maximum.
EXPORT void tapi_double_set_remaining(int32_t remaining) { state().remaining = remaining; }
EXPORT void tapi_double_fail(const char *function, int32_t rv) {
    if (!function) return;
    // Since 0 clears the entry, a forced result is never success.
    if (rv == 0)
        state().failures.erase(function);
    else
        state().failures[function] = rv;
}
EXPORT void tapi_double_set_label(const char *label, uint32_t labelType, const uint8_t *data, uint32_t len) {
    if (!label) return;
    // Null data leaves an empty entry, which reads as not found.
    state().labels[{label, labelType}] = data ? Bytes(data, data + len) : Bytes{};
}
EXPORT void tapi_double_set_file(uint32_t fileId, uint32_t type, const uint8_t *data, uint32_t len) {
    if (!data)
        state().files.erase({fileId, type});
    else
        putFile(state(), fileId, type, data, len);
}
EXPORT size_t tapi_double_file(uint32_t fileId, uint32_t type, uint8_t *buf, size_t cap) {
    auto it = state().files.find({fileId, type});
    if (it == state().files.end()) return 0;
    // Copies what fits but answers the full 4096, so a short buffer can be noticed; a null buffer
    // only asks whether the file is there.
    if (buf) std::memcpy(buf, it->second.data(), std::min(cap, it->second.size()));
    return it->second.size();
}
// Applies to later answers and stamps; null gives an empty time.
EXPORT void tapi_double_set_time(const char *text) { state().time = text ? text : ""; }
EXPORT uint32_t tapi_double_app_code() { return kAppCode; }
