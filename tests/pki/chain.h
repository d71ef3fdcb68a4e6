// A root -> CA -> user chain in one call, SM2 or RSA, with a signing and an
// encryption user certificate (the two halves of a token container).
#pragma once

#include <string>

#include "pki/certificate.h"

namespace tevo::pki {

struct ChainOptions {
    KeyType keyType = KeyType::Sm2;
    int rsaBits = 2048;
    // Defaults for the three levels; `defaultsFor` fills names, CA flags and
    // key usages from a tag.  Tests adjust the fields they care about.
    CertOptions root, ca, user, userEnc;
    bool withEncryptionCert = true;

    static ChainOptions defaultsFor(KeyType type, const std::string &tag = "Tevo Test");
};

struct Chain {
    Key rootKey, caKey, userKey, userEncKey;
    Certificate root, ca, user, userEnc;  // userEnc is a copy of user when not requested
};

Chain makeChain(const ChainOptions &options);
inline Chain makeChain(KeyType type) { return makeChain(ChainOptions::defaultsFor(type)); }

}  // namespace tevo::pki
