// OpenSSL as the other side of signed messages: its command line signs and
// verifies PKCS#7 / CMS, its library checks SM2 and RSA signatures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pki/test_pki.h"

namespace msg_peer {

using Bytes = std::vector<uint8_t>;

// `openssl cms -verify -binary -noverify` on a DER message (detached when
// `content` is given); true when it verifies and the content it gives is
// `expected`.
bool cmsVerifies(const std::string &dir, const Bytes &msg, const Bytes &expected, bool detached);
// `openssl smime -verify -noverify` on a DER message.
bool smimeVerifies(const std::string &dir, const Bytes &msg, const Bytes &expected);
// `openssl <tool> -sign ... -outform DER` with the key and certificate;
// `extra` holds the options that differ (e.g. "-noattr -nodetach -md sha256").
Bytes opensslSign(const std::string &dir, const std::string &tool, const tevo::pki::Key &key,
                  const tevo::pki::Certificate &cert, const Bytes &content, const std::string &extra);

// SM2 signature (DER) over `msg`: SM3 with Z over the key and the default ID.
bool sm2Verifies(const tevo::pki::Key &key, const Bytes &msg, const Bytes &derSig);
// RSA PKCS#1 v1.5 signature over `msg` hashed with `md`.
bool rsaVerifies(const tevo::pki::Key &key, const EVP_MD *md, const Bytes &msg, const Bytes &sig);

Bytes digestOf(const EVP_MD *md, const Bytes &data);

// The certificates of a DER PKCS#7 signed data, in order.
std::vector<Bytes> certificatesOf(const Bytes &pkcs7);
// The dotted OID of the first signer's digest algorithm.
std::string signerDigestOid(const Bytes &pkcs7);

}  // namespace msg_peer
