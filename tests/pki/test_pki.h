// Everything of the test PKI library in one include.
#pragma once

#include "pki/certificate.h"
#include "pki/chain.h"
#include "pki/crl.h"
#include "pki/key_envelope.h"
#include "pki/keys.h"
#include "pki/names.h"
#include "pki/provision.h"
#include "pki/token_driver.h"
