// The issuer search and the validity check over parsed certificates, so
// that a chain verification parses each certificate once.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "engine/cert/cert_parse.h"
#include "services/certificates/certificates.h"

namespace tevo::services::certs {

struct ListCert {
    CertBytes der;
    engine::cert::X509Ptr x;
};

// findCACert for a parsed certificate; the issuer is returned both ways.
uint32_t findIssuer(const X509 *cert, const std::vector<std::string> &list, ListCert *out);

// verifyCertValidityAt for a parsed certificate.
uint32_t validityAt(const X509 *x, std::time_t now);

}  // namespace tevo::services::certs
