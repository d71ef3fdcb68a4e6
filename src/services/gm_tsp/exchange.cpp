// The GetTime, SealTimeStamp and VerifyTimeStamp exchanges: one request
// each, on a context of its own that is released on every path.
#include "services/gm_tsp/exchange.h"

#include <exception>
#include <string>

#include "base/log.h"
#include "platform/sigpipe.h"
#include "saf.h"
#include "services/gm_tsp/soap_session.h"

namespace tevo::services::gmtsp {
namespace {

// Sends the request `send` makes on the session, then reads the reply.  The
// runtime and the generated code may throw (allocation); nothing escapes.
template <class Send>
uint32_t call(Op op, const Target &t, uint8_t *out, uint32_t *outLen, Send send) {
    const OpNames &n = namesOf(op);
    try {
        const platform::SigpipeBlock noSigpipe;
        Session s;
        if (!s.configure(t.endpoints, t.timeoutSeconds, n)) return n.failure;
        if (const int rv = send(s); rv != SOAP_OK) {
            s.logRuntimeError(n, rv);
            return n.failure;
        }
        return readReply(op, s, out, outLen) ? SAR_Ok : n.failure;
    } catch (const std::exception &e) {
        TEVO_LOG_ERR("%s, %s exception%s%s\n", n.routine, n.op, n.exceptionSep, e.what());
    } catch (...) {
        TEVO_LOG_ERR("%s, %s exception%s%s\n", n.routine, n.op, n.exceptionSep, "(unknown)");
    }
    return n.failure;
}

// The caller's bytes as the runtime's Base64 member (not copied: the
// request is sent before the call returns).
xsd__base64Binary base64Of(const uint8_t *data, uint32_t len) {
    xsd__base64Binary b;
    b.__ptr = const_cast<uint8_t *>(data);
    b.__size = static_cast<int>(len);  // callers pass at most 0x70000000
    return b;
}

}  // namespace

uint32_t getTime(const Target &t, uint8_t *out, uint32_t *outLen) {
    return call(Op::GetTime, t, out, outLen, [](Session &s) {
        _ns1__GetTime req;
        return s.proxy().send_GetTime(s.endpoint(), nullptr, &req);
    });
}

uint32_t sealTimeStamp(const Target &t, const char *alg, const uint8_t *data, uint32_t dataLen, uint8_t *out,
                       uint32_t *outLen) {
    return call(Op::SealTimeStamp, t, out, outLen, [&](Session &s) {
        std::string algText = alg;
        xsd__base64Binary orgData = base64Of(data, dataLen);
        ns2__SeStampReq body;
        body.algType = &algText;
        body.orgData = &orgData;
        _ns1__SealTimeStamp req;
        req.req = &body;
        return s.proxy().send_SealTimeStamp(s.endpoint(), nullptr, &req);
    });
}

uint32_t verifyTimeStamp(const Target &t, const uint8_t *orgData, uint32_t orgDataLen, const uint8_t *sealData,
                         uint32_t sealDataLen, const uint8_t *tsaCert, uint32_t tsaCertLen, uint8_t *out,
                         uint32_t *outLen) {
    return call(Op::VerifyTimeStamp, t, out, outLen, [&](Session &s) {
        xsd__base64Binary data = base64Of(orgData, orgDataLen);
        std::string seal(reinterpret_cast<const char *>(sealData), sealDataLen);
        std::string cert = tsaCertLen ? std::string(reinterpret_cast<const char *>(tsaCert), tsaCertLen) : "";
        ns2__VeStampReq body;
        body.orgData = &data;
        body.sealData = &seal;
        body.tsaCert = &cert;
        _ns1__VerifyTimeStamp req;
        req.req = &body;
        return s.proxy().send_VerifyTimeStamp(s.endpoint(), nullptr, &req);
    });
}

}  // namespace tevo::services::gmtsp
