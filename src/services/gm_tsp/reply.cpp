// The replies: the runtime's reading of the envelope, then our checks of
// the return element and the bounded copy of its text.
#include <cstring>
#include <string>

#include "base/log.h"
#include "services/gm_tsp/soap_session.h"

namespace tevo::services::gmtsp {
namespace {

struct ReplyFields {
    bool hasReturn;
    const int *result;
    const std::string *text;
    const char *textName;
};

template <class Return>
ReplyFields fieldsOf(const Return *r, std::string *Return::*text, const char *textName) {
    return {r != nullptr, r ? r->result : nullptr, r ? r->*text : nullptr, textName};
}

// A reply without its return element, its result or its text member is
// unusable, as is a text longer than the room given: it is refused, never
// cut.  An empty text is a text of length 0.
bool accept(const OpNames &n, const ReplyFields &f, uint8_t *out, uint32_t *outLen) {
    if (!f.hasReturn) {
        TEVO_LOG_ERR("%s, %s reply without return\n", n.routine, n.op);
        return false;
    }
    if (!f.result) {
        TEVO_LOG_ERR("%s, %s reply without result\n", n.routine, n.op);
        return false;
    }
    if (*f.result != 0) {
        TEVO_LOG_ERR("%s, %s result = %d\n", n.routine, n.op, *f.result);
        return false;
    }
    if (!f.text) {
        TEVO_LOG_ERR("%s, %s reply without %s\n", n.routine, n.op, f.textName);
        return false;
    }
    if (f.text->size() > *outLen) {
        TEVO_LOG_ERR("%s, %s %s too long, length = %zu, limit = %u\n", n.routine, n.op, f.textName, f.text->size(),
                     *outLen);
        return false;
    }
    if (!f.text->empty()) std::memcpy(out, f.text->data(), f.text->size());
    *outLen = static_cast<uint32_t>(f.text->size());
    return true;
}

}  // namespace

bool readReply(Op op, Session &s, uint8_t *out, uint32_t *outLen) {
    const OpNames &n = namesOf(op);
    int rv = SOAP_OK;
    ReplyFields f{};
    switch (op) {
        case Op::GetTime: {
            _ns1__GetTimeResponse r;
            rv = s.proxy().recv_GetTime(r);
            f = fieldsOf(r.return_, &ns2__TimeResp::dateTimeString, "dateTimeString");
            break;
        }
        case Op::SealTimeStamp: {
            _ns1__SealTimeStampResponse r;
            rv = s.proxy().recv_SealTimeStamp(r);
            f = fieldsOf(r.return_, &ns2__SeStampResp::sealData, "sealData");
            break;
        }
        case Op::VerifyTimeStamp: {
            _ns1__VerifyTimeStampResponse r;
            rv = s.proxy().recv_VerifyTimeStamp(r);
            f = fieldsOf(r.return_, &ns2__VeStampResp::sealStampDate, "sealStampDate");
            break;
        }
    }
    // The fields point into the context's data, which lives until the
    // session ends.
    if (rv != SOAP_OK) {
        s.logRuntimeError(n, rv);
        return false;
    }
    return accept(n, f, out, outLen);
}

}  // namespace tevo::services::gmtsp
