/*
 * Gives the tests an independent opinion on signed messages by handing them to OpenSSL. Whole
 * messages go through the openssl command: the input is written to a file in the caller's
 * directory, the command runs, and its output file is read back. File names are fixed, so calls
 * sharing a directory must not overlap. A failing command records a test failure with its text,
 * then yields false or empty bytes. Bare signatures, digests and PKCS#7 fields are handled in
 * process and report failure through their return value alone.
 */
#include "services/messages/message_peer.h"

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>

#include <cstdio>

#include "support/test_env.h"

namespace msg_peer {

namespace {

const std::string kId = "1234567812345678";

std::string bytesFile(const std::string &dir, const std::string &name, const Bytes &b) {
    const std::string path = dir + "/" + name;
    tevo::test::writeFile(path, std::string(b.begin(), b.end()));
    return path;
}

Bytes fileBytes(const std::string &path) {
    const std::string s = tevo::test::readFile(path);
    return Bytes(s.begin(), s.end());
}

bool verifyWith(const std::string &dir, const std::string &tool, const Bytes &msg, const Bytes &expected,
                bool detached) {
    const std::string in = bytesFile(dir, "verify-in.der", msg);
    const std::string out = dir + "/verify-out.bin";
    // Without this, output left by an earlier call in the same directory could be compared if the
    // command wrote nothing.
    std::remove(out.c_str());
    std::string cmd = "openssl " + tool + " -verify -binary -noverify -inform DER -in " + in + " -out " + out;
    // For a detached message, expected is both the content the signature is checked against and
    // the bytes the output must equal.
    if (detached) cmd += " -content " + bytesFile(dir, "verify-content.bin", expected);
    std::string text;
    if (tevo::test::runCommand(cmd + " 2>&1", &text) != 0) {
        ADD_FAILURE() << cmd << "\n" << text;
        return false;
    }
    return fileBytes(out) == expected;
}

}  // namespace

bool cmsVerifies(const std::string &dir, const Bytes &msg, const Bytes &expected, bool detached) {
    return verifyWith(dir, "cms", msg, expected, detached);
}

bool smimeVerifies(const std::string &dir, const Bytes &msg, const Bytes &expected) {
    return verifyWith(dir, "smime", msg, expected, false);
}

Bytes opensslSign(const std::string &dir, const std::string &tool, const tevo::pki::Key &key,
                  const tevo::pki::Certificate &cert, const Bytes &content, const std::string &extra) {
    // The private key is written in the clear for the command to read, hence the owner-only mode.
    tevo::test::writeFile(dir + "/signer.key", key.privatePem(), 0600);
    tevo::test::writeFile(dir + "/signer.pem", cert.pem());
    const std::string in = bytesFile(dir, "sign-in.bin", content);
    const std::string out = dir + "/signed.der";
    const std::string cmd = "openssl " + tool + " -sign -binary -outform DER -signer " + dir + "/signer.pem -inkey " +
                            dir + "/signer.key -in " + in + " -out " + out + " " + extra + " 2>&1";
    std::string text;
    if (tevo::test::runCommand(cmd, &text) != 0) {
        ADD_FAILURE() << cmd << "\n" << text;
        return {};
    }
    return fileBytes(out);
}

bool sm2Verifies(const tevo::pki::Key &key, const Bytes &msg, const Bytes &derSig) {
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX_set1_id(pctx, kId.data(), kId.size());
    // The ID has to be set and the context attached before EVP_DigestVerifyInit, because Z is
    // hashed ahead of the message. The digest context does not take ownership of pctx, so both are
    // freed here.
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md, derSig.data(), derSig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

bool rsaVerifies(const tevo::pki::Key &key, const EVP_MD *mdType, const Bytes &msg, const Bytes &sig) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, mdType, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

Bytes digestOf(const EVP_MD *md, const Bytes &data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

std::vector<Bytes> certificatesOf(const Bytes &der) {
    const unsigned char *p = der.data();
    PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
    std::vector<Bytes> out;
    if (p7 && PKCS7_type_is_signed(p7) && p7->d.sign->cert) {
        for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i) {
            X509 *x = sk_X509_value(p7->d.sign->cert, i);
            // The first i2d_X509 call measures the encoding and the second fills it. That call
            // advances q, so b.data() is not passed directly.
            Bytes b(static_cast<size_t>(i2d_X509(x, nullptr)));
            unsigned char *q = b.data();
            i2d_X509(x, &q);
            out.push_back(b);
        }
    }
    PKCS7_free(p7);
    return out;
}

std::string signerDigestOid(const Bytes &der) {
    const unsigned char *p = der.data();
    PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
    std::string out;
    if (p7 && PKCS7_type_is_signed(p7)) {
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
        char text[80] = {0};
        // The final 1 forces dotted digits even for OIDs OpenSSL has a name for. With no signer,
        // text stays empty and so does the result.
        if (si) OBJ_obj2txt(text, sizeof text, si->digest_alg->algorithm, 1);
        out = text;
    }
    PKCS7_free(p7);
    return out;
}

}  // namespace msg_peer
