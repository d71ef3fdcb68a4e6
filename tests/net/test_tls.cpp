/*
 * Mints throwaway RSA identities for TLS tests on top of the test PKI. A TlsRoot makes its key and
 * self-signed certificate on construction and signs a new server certificate on each issue call;
 * mintServerTls does both steps at once. Results leave as PEM text and DER bytes, so callers need
 * no PKI types.
 */
#include "net/test_tls.h"

#include "pki/certificate.h"

namespace tevo::test {

const DerBytes kLoopbackNames = {0x30, 0x11, 0x82, 0x09, 'l', 'o', 'c', 'a', 'l', 'h',
                                 'o',  's',  't',  0x87, 0x04, 0x7F, 0x00, 0x00, 0x01};
const DerBytes kOtherName = {0x30, 0x0C, 0x82, 0x0A, 'o', 't', 'h', 'e', 'r', '.', 't', 'e', 's', 't'};

namespace {

// extendedKeyUsage value: SEQUENCE { id-kp-serverAuth }.
const DerBytes kServerAuthEku = {0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01};

}  // namespace

// Member order matters: cert's initializer signs with key, so key must be declared, and thus
// initialized, first.
struct TlsRoot::Keys {
    pki::Key key = pki::Key::generateRsa(2048);
    pki::Certificate cert = [this] {
        pki::CertOptions o;
        o.subject = pki::Name::common("Tevo Test TLS Root");
        o.ca = true;
        o.keyUsage = pki::ku::KeyCertSign | pki::ku::CrlSign;
        return pki::selfSigned(key, o);
    }();
};

// keys_ is declared before pem_ and der_ in the class, so it is already set when their
// initializers read the certificate.
TlsRoot::TlsRoot() : keys_(std::make_unique<Keys>()), pem_(keys_->cert.pem()), der_(keys_->cert.der()) {}

// Defaulted here and not in the header, because unique_ptr can delete Keys only where that type is
// complete.
TlsRoot::~TlsRoot() = default;

// Each call generates a new key pair. The ca option stays unset, so the certificate carries no
// basicConstraints, and sanDer goes in as given, without being parsed.
TlsIdentity TlsRoot::issue(const DerBytes &sanDer) const {
    const pki::Key key = pki::Key::generateRsa(2048);
    pki::CertOptions o;
    o.subject = pki::Name::common("127.0.0.1");
    o.keyUsage = pki::ku::DigitalSignature | pki::ku::KeyEncipherment;
    o.extensions.push_back({"extendedKeyUsage", kServerAuthEku, false});
    o.extensions.push_back({"subjectAltName", sanDer, false});
    const pki::Certificate cert = pki::issue(key, keys_->cert, keys_->key, o);
    return {cert.pem(), key.privatePem()};
}

// The root and its private key are gone on return, so no further certificate can be issued under
// this caPem.
ServerTls mintServerTls(const DerBytes &sanDer) {
    const TlsRoot root;
    return {root.pem(), root.der(), root.issue(sanDer)};
}

}  // namespace tevo::test
