/*
 * Prepares options for a three-level test chain and mints it. defaultsFor fills the names, CA
 * flags, key usages and validity; a test may change them before makeChain generates the keys and
 * issues from the root downwards.
 */
#include "pki/chain.h"

namespace tevo::pki {

ChainOptions ChainOptions::defaultsFor(KeyType type, const std::string &tag) {
    ChainOptions o;
    o.keyType = type;
    const std::string alg = type == KeyType::Sm2 ? " SM2" : " RSA";
    o.root.subject = Name{{"C", "CN", StringType::Printable}, {"O", tag, StringType::Utf8},
                          {"CN", tag + alg + " Root CA", StringType::Utf8}};
    o.root.ca = true;
    o.root.keyUsage = ku::KeyCertSign | ku::CrlSign;
    // Validity periods nest: the root starts two days back, the CA one day, and the user
    // certificates keep the CertOptions default of one hour. The ends, 3650, 1825 and 365 days,
    // shrink likewise.
    o.root.notBefore = fromNow(-2 * kDay);
    o.root.notAfter = fromNow(3650 * kDay);

    o.ca.subject = Name{{"C", "CN", StringType::Printable}, {"O", tag, StringType::Utf8},
                        {"CN", tag + alg + " CA", StringType::Utf8}};
    o.ca.ca = true;
    // Zero allows this CA to issue end-entity certificates but no further CA below it.
    o.ca.pathLen = 0;
    o.ca.keyUsage = ku::KeyCertSign | ku::CrlSign;
    o.ca.notBefore = fromNow(-kDay);
    o.ca.notAfter = fromNow(1825 * kDay);

    o.user.subject = Name{{"C", "CN", StringType::Printable}, {"O", tag, StringType::Utf8},
                          {"CN", tag + alg + " User", StringType::Utf8}};
    o.user.ca = false;
    o.user.keyUsage = ku::DigitalSignature | ku::NonRepudiation;

    // Copied once user is complete, so both share subject and validity; changing user afterwards
    // does not reach userEnc.
    o.userEnc = o.user;
    o.userEnc.keyUsage = type == KeyType::Sm2 ? (ku::KeyEncipherment | ku::DataEncipherment | ku::KeyAgreement)
                                              : (ku::KeyEncipherment | ku::DataEncipherment);
    return o;
}

Chain makeChain(const ChainOptions &o) {
    Key rootKey = Key::generate(o.keyType, o.rsaBits);
    Key caKey = Key::generate(o.keyType, o.rsaBits);
    Key userKey = Key::generate(o.keyType, o.rsaBits);
    // Without an encryption certificate, the encryption slots repeat the signing key and
    // certificate, so all Chain members are filled either way.
    Key userEncKey = o.withEncryptionCert ? Key::generate(o.keyType, o.rsaBits) : userKey;
    Certificate root = selfSigned(rootKey, o.root);
    Certificate ca = issue(caKey, root, rootKey, o.ca);
    Certificate user = issue(userKey, ca, caKey, o.user);
    Certificate userEnc = o.withEncryptionCert ? issue(userEncKey, ca, caKey, o.userEnc) : user;
    return Chain{rootKey, caKey, userKey, userEncKey, root, ca, user, userEnc};
}

}  // namespace tevo::pki
