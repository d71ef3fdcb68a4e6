// Shared pieces of the certificate tests: Base64 trust-list entries, a
// handle holding lists, the library's text outputs as strings, and what the
// openssl command line prints for a certificate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pki/certificate.h"
#include "services/context/app_handle.h"

namespace tevo::test::certs {

using Bytes = std::vector<uint8_t>;

// One-line Base64 of the DER, as the configuration holds it.
std::string base64(const Bytes &der);

// A handle with the given lists (no device).
services::SafAppHandle handleWith(const std::vector<pki::Certificate> &roots, const std::vector<pki::Certificate> &cas);

// SAF_GetCertificateInfo / SAF_GetExtTypeInfo through the exports: the
// result code and the text (length query first, then the call).
struct Answer {
    uint32_t rv = 0;
    std::string text;
};
Answer certInfo(const Bytes &der, uint32_t type);
Answer extInfo(const Bytes &der, uint32_t type, const std::string &oid = "");

// `openssl x509 -inform DER -noout <args>` of the certificate.
std::string opensslX509(const Bytes &der, const std::string &args);

// Options adding a private extension of `padding` bytes, to make a
// certificate larger than a limit.
pki::CertOptions paddedOptions(pki::CertOptions o, size_t padding);

// Upper-case hexadecimal pairs joined by colons.
std::string hexColons(const Bytes &b);

}  // namespace tevo::test::certs
