// The GM timestamp web-service client against a gSOAP service on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pki/test_pki.h"
#include "saf.h"
#include "services/config/config_test_util.h"
#include "services/context/context.h"
#include "support/config_signature.h"
#include "support/test_env.h"
#include "tsp_test_service.h"

namespace tevo::test {
namespace {

constexpr uint32_t kSgdRsa = 0x00010000;
constexpr uint32_t kSgdSm2_1 = 0x00020100;
// 0x00020200 is 131584 in decimal, the form in which the refusal log prints it.
constexpr uint32_t kSgdSm2_2 = 0x00020200;

const std::string kData = "data to stamp \xE6\x97\xB6\x00\x01\xFF";

#if defined(_WIN32)
// The Windows tests run no saf-config-sign through a shell: the same
// signature, made in the test process.
void writeSignedConfig(const std::string &folder, const std::string &name, const std::string &text) {
    // The text has to be on disk first, because signConfigFile is given a path and not the text.
    writeFile(folder + name, text);
    signConfigFile(folder + name, devKeyPath());
}
#else
void writeSignedConfig(const std::string &folder, const std::string &name, const std::string &text) {
    writeSigned(folder + name, text);
}
#endif

// Content-Length is computed from the body passed in, so even a damaged body arrives as a complete
// HTTP message: "plain words" is announced as 11 bytes. A test that needs a false length writes
// its headers by hand.
std::string soapReply(const std::string &contentType, const std::string &body, const std::string &status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Outcome of one library call. The text is filled only when rv is SAR_Ok; len is whatever the call
// left in its length argument, so after a refusal for a short buffer it holds the size that was
// needed.
struct Call {
    uint32_t rv;
    std::string text;
    uint32_t len;
};

// Fixture for one library instance talking to one service. A test constructs its TestTspService
// first, because start() needs the port in its URL, then uses the helpers, which turn the
// library's pointer and length arguments into a Call.
class GmTspTest : public ::testing::Test {
protected:
    // A signed configuration naming `endpoint`, and the library started on it.
    void start(const std::string &endpoint, uint32_t timeout = 5) {
        // The environment comes first because it supplies the folder the configuration is written
        // to, and the signed file must exist before SAF_Initialize is given its name.
        env_ = ConfigEnv::make();
        writeSignedConfig(env_.configFolder, "gmtsp.xml",
                          "<config><tsp_endpoint>" + endpoint + "</tsp_endpoint><tsp_timeout>" +
                              std::to_string(timeout) + "</tsp_timeout></config>");
        char name[] = "gmtsp.xml";
        ASSERT_EQ(SAF_Initialize(&h_, name), SAR_Ok) << env_.logText();
    }
    // Runs after the test body has returned, also when an ASSERT cut it short. The service is a
    // local of that body, so it has already stopped when the handle is finalized.
    void TearDown() override {
        if (h_) SAF_Finalize(h_);
    }

    // The library is told only `capacity`. The extra byte keeps data() non-null when capacity is
    // 0, since a null output would turn the call into a length query. The text is built from the
    // returned length and not up to a terminator, so it may hold any byte.
    Call getTime(uint32_t capacity = 256) {
        std::vector<uint8_t> buf(capacity + 1);
        uint32_t len = capacity;
        const uint32_t rv = SAF_Ext_GM_Tsp_GetTime(h_, buf.data(), &len);
        return {rv, rv == SAR_Ok ? std::string(buf.begin(), buf.begin() + len) : "", len};
    }
    // The default capacity is the 8192 that a length query answers for a stamp. Tests that look at
    // the buffer limit pass their own value.
    Call seal(uint32_t alg, const std::string &data, uint32_t capacity = 8192) {
        std::vector<uint8_t> buf(capacity + 1);
        uint32_t len = capacity;
        const uint32_t rv = SAF_Ext_GM_Tsp_SealTimeStamp(h_, alg, bytes(data), static_cast<uint32_t>(data.size()),
                                                         buf.data(), &len);
        return {rv, rv == SAR_Ok ? std::string(buf.begin(), buf.begin() + len) : "", len};
    }
    // An empty `cert` is handed over as a null pointer with length 0, the form the library takes
    // for "no certificate"; a null pointer with another length is refused as bad input.
    Call verify(const std::string &data, const std::string &stamp, const std::string &cert = "",
                uint32_t capacity = 256) {
        std::vector<uint8_t> buf(capacity + 1);
        uint32_t len = capacity;
        const uint32_t rv = SAF_Ext_GM_Tsp_VerifyTimeStamp(
            h_, bytes(data), static_cast<uint32_t>(data.size()), bytes(stamp), static_cast<uint32_t>(stamp.size()),
            cert.empty() ? nullptr : bytes(cert), static_cast<uint32_t>(cert.size()), buf.data(), &len);
        return {rv, rv == SAR_Ok ? std::string(buf.begin(), buf.begin() + len) : "", len};
    }
    // One well-formed call for each operation, so that tests can loop over kOps. The stamp to
    // verify is computed here with sealOf() instead of being requested, which keeps each run at a
    // single request and independent of the operations before it.
    Call run(TspOp op) {
        switch (op) {
            case TspOp::GetTime: return getTime();
            case TspOp::SealTimeStamp: return seal(kSgdSm2_1, kData);
            case TspOp::VerifyTimeStamp: return verify(kData, TestTspService::sealOf(kData, "sm2"));
        }
        // Reached only by a value outside the enumeration.
        return {};
    }
    // Drops const because the library's parameters are pointers to non-const bytes. The result
    // points into `s`, which must therefore live until the call returns; a temporary bound to a
    // helper's reference parameter does.
    static SGD_UCHAR *bytes(const std::string &s) {
        return reinterpret_cast<SGD_UCHAR *>(const_cast<char *>(s.data()));
    }

    // Holds the folder with the signed configuration and gives access to the log that the tests
    // search.
    ConfigEnv env_;
    // Null until SAF_Initialize sets it, which is how TearDown knows whether there is anything to
    // finalize.
    SGD_HANDLE h_ = nullptr;
};

// These spellings are more than trace labels: the tests build the expected SOAP action, the
// request element and the log lines from them.
const char *opName(TspOp op) {
    return op == TspOp::GetTime ? "GetTime" : op == TspOp::SealTimeStamp ? "SealTimeStamp" : "VerifyTimeStamp";
}

const TspOp kOps[] = {TspOp::GetTime, TspOp::SealTimeStamp, TspOp::VerifyTimeStamp};

// A null output buffer makes the call a length query. The sizes it answers are room for any usual
// reply, not the length of a particular one, which is why no connection is needed and the request
// count stays 0.
TEST_F(GmTspTest, LengthQueriesAnswerWithoutAnyRequest) {
    TestTspService svc;
    start(svc.url());
    uint32_t len = 0;
    EXPECT_EQ(SAF_Ext_GM_Tsp_GetTime(h_, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(SAF_Ext_GM_Tsp_SealTimeStamp(h_, kSgdSm2_1, bytes(kData), 3, nullptr, &len), SAR_Ok);
    EXPECT_EQ(len, 8192u);
    // The data is passed as the stamp as well: a length query gives its answer without having the
    // stamp checked.
    EXPECT_EQ(SAF_Ext_GM_Tsp_VerifyTimeStamp(h_, bytes(kData), 3, bytes(kData), 3, nullptr, 0, nullptr, &len),
              SAR_Ok);
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(svc.seen().requests, 0);
}

// Separates two kinds of refusal. Null pointers and zero lengths give SAR_IndataErr, and a null
// handle belongs to that group; a handle that is not null but was not issued by the library gives
// SAR_ObjErr. Neither kind reaches the service.
TEST_F(GmTspTest, ArgumentsAndHandleAreChecked) {
    TestTspService svc;
    start(svc.url());
    uint8_t out[16];
    uint32_t len = sizeof out;
    SGD_UCHAR *d = bytes(kData);
    EXPECT_EQ(SAF_Ext_GM_Tsp_GetTime(nullptr, out, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_GetTime(h_, out, nullptr), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_SealTimeStamp(h_, kSgdSm2_1, nullptr, 3, out, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_SealTimeStamp(h_, kSgdSm2_1, d, 0, out, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_VerifyTimeStamp(h_, nullptr, 3, d, 3, nullptr, 0, out, &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_VerifyTimeStamp(h_, d, 3, d, 0, nullptr, 0, out, &len), SAR_IndataErr);
    // A null certificate is acceptable only with length 0; here the length claims 5 bytes that are
    // not there.
    EXPECT_EQ(SAF_Ext_GM_Tsp_VerifyTimeStamp(h_, d, 3, d, 3, nullptr, 5, out, &len), SAR_IndataErr);
    // The address of a local serves as a non-null handle that SAF_Initialize never returned.
    int other = 0;
    EXPECT_EQ(SAF_Ext_GM_Tsp_GetTime(&other, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_SealTimeStamp(&other, kSgdSm2_1, d, 3, out, &len), SAR_ObjErr);
    EXPECT_EQ(SAF_Ext_GM_Tsp_VerifyTimeStamp(&other, d, 3, d, 3, nullptr, 0, out, &len), SAR_ObjErr);
    const std::string log = env_.logText();
    EXPECT_NE(log.find("SAF_Ext_GM_Tsp_VerifyTimeStamp indata err \n"), std::string::npos);
    EXPECT_NE(log.find("\"SAF_Ext_GM_Tsp_GetTime\": hAppHandle is invalid!"), std::string::npos);
    EXPECT_EQ(svc.seen().requests, 0);
}

// SOAP 1.2 requests, document/literal, with each operation's action.
TEST_F(GmTspTest, RequestsAreSoap12DocumentLiteral) {
    TestTspService svc;
    start(svc.url());
    for (TspOp op : kOps) {
        SCOPED_TRACE(opName(op));
        ASSERT_EQ(run(op).rv, SAR_Ok) << env_.logText();
        // The service starts a new record for each connection, so this text holds the current
        // operation's request and nothing of the previous ones.
        const std::string req = svc.seen().rawRequest;
        EXPECT_NE(req.find("Content-Type: application/soap+xml; charset=utf-8; action=\"urn:" + std::string(opName(op)) +
                           "\""),
                  std::string::npos)
            << req;
        // This namespace is the SOAP 1.2 one; SOAP 1.1 uses another. Version 1.2 also moves the
        // action into the Content-Type header, which the check above relies on.
        EXPECT_NE(req.find("\"http://www.w3.org/2003/05/soap-envelope\""), std::string::npos);
        EXPECT_NE(req.find("<ns1:" + std::string(opName(op))), std::string::npos);
        // Encoded messages would carry encodingStyle and xsi:type attributes, so their absence
        // shows that the body is literal.
        EXPECT_EQ(req.find("encodingStyle"), std::string::npos);
        EXPECT_EQ(req.find("xsi:type"), std::string::npos);
    }
}

TEST_F(GmTspTest, GetTimeGivesTheServiceTime) {
    TestTspService svc;
    start(svc.url());
    const Call c = getTime();
    ASSERT_EQ(c.rv, SAR_Ok) << env_.logText();
    EXPECT_EQ(c.text, TestTspService::kTime);
    // The returned length counts the text alone, without a terminator.
    EXPECT_EQ(c.len, std::string(TestTspService::kTime).size());
}

TEST_F(GmTspTest, SealSendsTheAlgorithmTextAndTheData) {
    TestTspService svc;
    start(svc.url());
    const struct {
        uint32_t alg;
        const char *text;
    } cases[] = {{kSgdRsa, "rsa"}, {kSgdSm2_1, "sm2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Call r = seal(c.alg, kData);
        ASSERT_EQ(r.rv, SAR_Ok) << env_.logText();
        // The service builds its stamp from the algorithm text and a digest of the bytes it
        // received, so an equal stamp shows that both arrived unchanged and that the stamp came
        // back whole.
        EXPECT_EQ(r.text, TestTspService::sealOf(kData, c.text));
        const TspSeen seen = svc.seen();
        EXPECT_EQ(seen.algType, c.text);
        EXPECT_EQ(seen.orgData, kData);
        EXPECT_NE(seen.rawRequest.find(">sm2<") == std::string::npos && c.alg == kSgdSm2_1, true);
    }
}

// The algorithm is mapped to its text before anything is sent, so an identifier without a mapping
// fails with no request made.
TEST_F(GmTspTest, SealRefusesAnotherAlgorithmWithoutARequest) {
    TestTspService svc;
    start(svc.url());
    EXPECT_EQ(seal(kSgdSm2_2, kData).rv, SAR_UnknownErr);
    EXPECT_EQ(svc.seen().requests, 0);
    const std::string log = env_.logText();
    // Two lines are expected: the inner function reports the identifier in decimal, and the
    // exported one reports the resulting error code in hexadecimal.
    EXPECT_NE(log.find("S_SAF_Ext_GM_Tsp_SealTimeStamp, unsupport algType 131584\n"), std::string::npos);
    EXPECT_NE(log.find("SAF_Ext_GM_Tsp_SealTimeStamp, S_SAF_Ext_GM_Tsp_SealTimeStamp rv = 0x02000002\n"),
              std::string::npos);
}

// Seal, then have the service check what came back.
TEST_F(GmTspTest, SealThenVerifyRoundTrip) {
    TestTspService svc;
    start(svc.url());
    const Call stamp = seal(kSgdSm2_1, kData);
    ASSERT_EQ(stamp.rv, SAR_Ok) << env_.logText();
    const Call checked = verify(kData, stamp.text);
    ASSERT_EQ(checked.rv, SAR_Ok) << env_.logText();
    EXPECT_EQ(checked.text, TestTspService::kTime);
    // The record covers only the latest request, which is the verification; nothing in it is left
    // from the seal call.
    TspSeen seen = svc.seen();
    EXPECT_EQ(seen.orgData, kData);
    EXPECT_EQ(seen.sealData, stamp.text);
    EXPECT_EQ(seen.tsaCert, "");  // an empty element, not a missing one

    // The service stores the certificate text but does not check it, so any text will do to see
    // that it is passed on.
    EXPECT_EQ(verify(kData, stamp.text, "MIIB-certificate-text").rv, SAR_Ok);
    EXPECT_EQ(svc.seen().tsaCert, "MIIB-certificate-text");

    // One more character changes the digest, so the stamp no longer matches and the service
    // answers result 1. The client reports that as a failed call and keeps the value for the log.
    EXPECT_EQ(verify(kData + "!", stamp.text).rv, SAR_UnknownErr);
    EXPECT_NE(env_.logText().find("S_SAF_Ext_GM_Tsp_VerifyTimeStamp, VerifyTimeStamp result = 1\n"),
              std::string::npos);
}

// The caller's buffer: a text one byte longer than it is refused with the
// needed length; one that fits is copied whole.
TEST_F(GmTspTest, BufferOneByteShortGivesTheNeededLength) {
    TestTspService svc;
    start(svc.url());
    // The exact length of the service's time text, the boundary for the two calls below: n - 1
    // must be refused and n must be enough.
    const uint32_t n = static_cast<uint32_t>(std::string(TestTspService::kTime).size());
    Call c = getTime(n - 1);
    EXPECT_EQ(c.rv, SAR_IndataErr);
    // The refused call still writes the needed length back, so a caller can allocate that much and
    // try again.
    EXPECT_EQ(c.len, n);
    EXPECT_NE(env_.logText().find("SAF_Ext_GM_Tsp_GetTime, *pulTimeLen = " + std::to_string(n - 1) +
                                  " bufLen =  " + std::to_string(n) + "\n"),
              std::string::npos);
    c = getTime(n);
    EXPECT_EQ(c.rv, SAR_Ok);
    EXPECT_EQ(c.text, TestTspService::kTime);

    // A stamp longer than the size a length query answers is still delivered
    // whole to a buffer that takes it.
    const std::string longSeal(8192, 's');
    svc.setReply(TspOp::SealTimeStamp, {true, 0, longSeal});
    // The same boundary for a stamp: 8192 bytes do not fit into 8191 but do fit into 8192, so no
    // room for a terminator is asked for.
    EXPECT_EQ(seal(kSgdRsa, kData, 8191).rv, SAR_IndataErr);
    c = seal(kSgdRsa, kData, 8192);
    EXPECT_EQ(c.rv, SAR_Ok);
    EXPECT_EQ(c.text, longSeal);
}

// Any result other than 0 fails every operation; the value is only logged.
TEST_F(GmTspTest, ServiceResultsOtherThanSuccessFail) {
    TestTspService svc;
    start(svc.url());
    for (TspOp op : kOps) {
        for (int result : {1, 2, -1, 100}) {
            SCOPED_TRACE(std::string(opName(op)) + " result " + std::to_string(result));
            // The reply is complete apart from its result, so the result alone must cause the
            // failure.
            svc.setReply(op, {true, result, "text"});
            EXPECT_EQ(run(op).rv, SAR_UnknownErr);
            // The line searched for names both the operation and the value, and ends after the
            // number. An earlier round cannot satisfy it: "result = 100" does not match a search
            // for "result = 1" followed by a line break.
            EXPECT_NE(env_.logText().find(std::string(", ") + opName(op) + " result = " + std::to_string(result) +
                                          "\n"),
                      std::string::npos);
        }
    }
}

// Replies the service sends but the client cannot use.
TEST_F(GmTspTest, UnusableRepliesFail) {
    TestTspService svc;
    start(svc.url());
    // Each row spoils one layer of the reply: the return element, the result inside it, the text
    // inside it, and the length of that text. The third message is cut after "without " because
    // the missing member has a different name in each operation. The last text is one byte over
    // the limit of 8192, which holds for every operation, including those called with a 256-byte
    // buffer.
    const struct {
        const char *what;
        TspReply reply;
        const char *logged;
    } cases[] = {
        {"no return element", {false, 0, "x"}, "reply without return"},
        {"no result", {true, std::nullopt, "x"}, "reply without result"},
        {"no text member", {true, 0, std::nullopt}, "reply without "},
        {"text over the scratch", {true, 0, std::string(8193, 'a')}, " too long, length = 8193, limit = 8192\n"},
    };
    for (TspOp op : kOps) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(opName(op)) + ": " + c.what);
            svc.setReply(op, c.reply);
            EXPECT_EQ(run(op).rv, SAR_UnknownErr);
            EXPECT_NE(env_.logText().find(c.logged), std::string::npos);
        }
    }
    // An empty text is a text of length 0.
    svc.setReply(TspOp::GetTime, {true, 0, ""});
    // Unlike the missing text in the table, an empty one is a valid answer: the call succeeds and
    // sets the length to 0.
    const Call c = getTime();
    EXPECT_EQ(c.rv, SAR_Ok);
    EXPECT_EQ(c.len, 0u);
}

TEST_F(GmTspTest, SoapFaultFails) {
    TestTspService svc;
    // In this mode the service answers every operation with a SOAP fault instead of a response.
    svc.setMode(TspMode::Fault);
    start(svc.url());
    for (TspOp op : kOps) {
        SCOPED_TRACE(opName(op));
        EXPECT_EQ(run(op).rv, SAR_UnknownErr);
        const std::string log = env_.logText();
        // Both the runtime's error number and the fault's own text must reach the log.
        EXPECT_NE(log.find(std::string(opName(op)) + " rv = 2\n"), std::string::npos) << log;  // SOAP_SVR_FAULT
        EXPECT_NE(log.find("The service failed"), std::string::npos);
    }
}

// Raw replies: a SOAP 1.1 envelope is understood; broken ones fail.
TEST_F(GmTspTest, RawReplies) {
    TestTspService svc;
    start(svc.url());
    // The prefixes `ns`, `ax` and `soapenv` are not the ones the client writes, so the reply can
    // be understood only through the namespaces they stand for. The envelope namespace is the SOAP
    // 1.1 one, although the request was SOAP 1.2.
    const std::string ok11 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
        "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
        "<ns:GetTimeResponse xmlns:ns=\"http://tsp.tevo.example\"><ns:return xmlns:ax=\"http://tsp.tevo.example/xsd\">"
        "<ax:dateTimeString>2030-01-02 \xE6\x97\xB6</ax:dateTimeString><ax:result>0</ax:result></ns:return>"
        "</ns:GetTimeResponse></soapenv:Body></soapenv:Envelope>";
    svc.setRaw(soapReply("text/xml; charset=UTF-8", ok11));
    Call c = getTime();
    ASSERT_EQ(c.rv, SAR_Ok) << env_.logText();
    EXPECT_EQ(c.text, "2030-01-02 \xE6\x97\xB6");  // UTF-8 passed through

    // Rows made with soapReply() have a Content-Length that fits their body, so they fail on what
    // they contain and not on a short read. The rows that test the length itself spell out their
    // headers.
    const struct {
        const char *what;
        std::string bytes;
    } broken[] = {
        {"malformed XML", soapReply("text/xml", ok11.substr(0, ok11.size() / 2) + "<<>")},
        {"not XML", soapReply("text/xml", "plain words")},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n"},
        {"HTTP error page", soapReply("text/html", "<html>busy</html>", "503 Service Unavailable")},
        {"wrong element", soapReply("text/xml", "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
                                                "envelope/\"><soapenv:Body><x/></soapenv:Body></soapenv:Envelope>")},
        {"nothing", ""},
        // The runtime would allocate what an error page announces before
        // reading it: a length beyond the reply cap is refused at the header.
        {"error page announcing 32 TB", "HTTP/1.1 390 X\r\nContent-Length: 32000000000006\r\n\r\n<x/>"},
        {"the same with another separator", "HTTP/1.1 390 X\r\nContent_Length: 32000000000006\r\n\r\n<x/>"},
        {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 12x\r\n\r\n<x/>"},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.what);
        // The service closes the connection after each reply, so every row gets a fresh one and
        // cannot be disturbed by bytes left from the row before.
        svc.setRaw(b.bytes);
        EXPECT_EQ(getTime().rv, SAR_UnknownErr);
    }
    EXPECT_NE(env_.logText().find("S_SAF_GM_TSP_GetTime, GetTime rv = "), std::string::npos);
}

// A reply over the runtime's limit (1 MiB) is not read whole.
TEST_F(GmTspTest, HugeReplyFails) {
    TestTspService svc;
    start(svc.url());
    // 2u << 20 is 2097152 bytes, twice the limit, so the reply is over it whatever the envelope
    // adds.
    svc.setReply(TspOp::SealTimeStamp, {true, 0, std::string(2u << 20, 'z')});
    EXPECT_EQ(seal(kSgdSm2_1, kData).rv, SAR_UnknownErr);
    // Only the presence of an error number is checked, not which one it is.
    EXPECT_NE(env_.logText().find("SealTimeStamp rv = "), std::string::npos);
}

TEST_F(GmTspTest, ReplyThatNeverComesEndsAtTheTimeLimit) {
    // The service accepts the connection and reads the request but sends nothing, so only the
    // client's own limit of 1 second can end the call. The count of 1 shows that a timeout is not
    // followed by a second attempt.
    TestTspService svc;
    svc.setMode(TspMode::Silent);
    start(svc.url(), 1);
    EXPECT_EQ(getTime().rv, SAR_UnknownErr);
    EXPECT_EQ(svc.seen().requests, 1);
    EXPECT_NE(env_.logText().find("S_SAF_GM_TSP_GetTime, GetTime rv = "), std::string::npos);
}

// Several endpoints: a refused connection moves on to the next one.  (The
// configuration removes blanks from its texts, so the list is set on the
// handle.)
TEST_F(GmTspTest, RefusedEndpointMovesToTheNext) {
    TestTspService svc;
    start(svc.url());
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/tsp";
    // The endpoints are separated by a blank and tried from left to right. The handle's text is
    // consulted at each call, so a change takes effect without a new SAF_Initialize.
    services::currentApp()->gmTspEndpoint = refused + " " + svc.url();
    Call c = getTime();
    EXPECT_EQ(c.rv, SAR_Ok) << env_.logText();
    EXPECT_EQ(c.text, TestTspService::kTime);
    // The refused attempt never reached this service, so its count shows one request.
    EXPECT_EQ(svc.seen().requests, 1);

    // With no endpoint left to try, the call fails with the connection error.
    services::currentApp()->gmTspEndpoint = refused + " " + refused;
    EXPECT_EQ(getTime().rv, SAR_UnknownErr);
    EXPECT_NE(env_.logText().find("GetTime rv = 28\n"), std::string::npos);  // SOAP_TCP_ERROR
}

// https: the server's certificate checked against $SSL_CERT_FILE.
class GmTspTlsTest : public GmTspTest {
protected:
    // Makes the key material before the test body runs, since the service reads server.pem in its
    // constructor. trusted.pem holds the root that issued the server's certificate, other.pem one
    // that did not.
    void SetUp() override {
        dir_ = makeTempDir("gmtsp-tls");
        pki::CertOptions rootOpts;
        rootOpts.subject = pki::Name::common("GM TSP Test Root");
        rootOpts.ca = true;
        rootOpts.keyUsage = pki::ku::KeyCertSign | pki::ku::CrlSign;
        const pki::Key rootKey = pki::Key::generateRsa(2048), otherKey = pki::Key::generateRsa(2048);
        // Both roots are made from the same options and so share a subject name. Only the key
        // differs, which means that a check by issuer name alone would accept the wrong root.
        const pki::Certificate root = pki::selfSigned(rootKey, rootOpts), other = pki::selfSigned(otherKey, rootOpts);
        pki::CertOptions leaf;
        leaf.subject = pki::Name::common("localhost");
        leaf.keyUsage = pki::ku::DigitalSignature | pki::ku::KeyEncipherment;
        // subjectAltName: dNSName "localhost"
        leaf.extensions.push_back({"subjectAltName", {0x30, 0x0B, 0x82, 0x09, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't'}});
        const pki::Key serverKey = pki::Key::generateRsa(2048);
        // Private key and certificate go into one file because the service is given a single PEM
        // path.
        writeFile(dir_ + "/server.pem", serverKey.privatePem() + pki::issue(serverKey, root, rootKey, leaf).pem());
        writeFile(dir_ + "/trusted.pem", root.pem());
        writeFile(dir_ + "/other.pem", other.pem());
        // Kept in DER for the Windows test, which adds the root to the system store in that form.
        rootDer_ = root.der();
    }
    std::string dir_;
    std::vector<uint8_t> rootDer_;
};

TEST_F(GmTspTlsTest, CertificateAndHostNameAreVerified) {
    TestTspService svc(dir_ + "/server.pem");
    // The endpoint uses the host name and not the address, because "localhost" is the only name in
    // the certificate.
    start(svc.url("localhost"));
    setenv("SSL_CERT_FILE", (dir_ + "/trusted.pem").c_str(), 1);
    Call c = getTime();
    ASSERT_EQ(c.rv, SAR_Ok) << env_.logText();
    EXPECT_EQ(c.text, TestTspService::kTime);

    // Each row breaks one condition and keeps the other: first the right name with the wrong root,
    // then the right root with a name the certificate does not carry.
    const struct {
        const char *what;
        std::string trust;
        std::string endpoint;
    } refused[] = {
        {"untrusted issuer", dir_ + "/other.pem", svc.url("localhost")},
        {"name not in the certificate", dir_ + "/trusted.pem", svc.url("127.0.0.1")},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        // Changed while the library is already running; the refusals below show that the trust
        // file is looked up for a new connection and not only at start.
        setenv("SSL_CERT_FILE", r.trust.c_str(), 1);
        services::currentApp()->gmTspEndpoint = r.endpoint;
        // Taken before the call, because a connection that completes the handshake is counted even
        // if no request follows.
        const int before = svc.seen().requests;
        EXPECT_EQ(getTime().rv, SAR_UnknownErr);
        EXPECT_NE(env_.logText().find("GetTime rv = 30\n"), std::string::npos);  // SOAP_SSL_ERROR
        // No request reached the service: none over the refused connection
        // (the client checks the name after the handshake, then leaves),
        // none over plain HTTP.
        const TspSeen after = svc.seen();
        EXPECT_TRUE(after.requests == before || after.rawRequest.empty()) << after.rawRequest;
    }
}

#if defined(_WIN32)
// With no SSL_CERT_FILE, the system's Root store is the trust (OpenSSL's
// default paths mean nothing there).
TEST_F(GmTspTlsTest, WithoutCertFileTheSystemRootStoreIsTrusted) {
    TestTspService svc(dir_ + "/server.pem");
    start(svc.url("localhost"));
    // A test that ran earlier in this process may have set the variable.
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(getTime().rv, SAR_UnknownErr);  // the test root is not in the store yet
    EXPECT_NE(env_.logText().find("GetTime rv = 30\n"), std::string::npos);
    {
        // The root is trusted only inside this block; the destructor removes it before the last
        // call below.
        const ScopedSystemRoot trusted(rootDer_);
        ASSERT_TRUE(trusted.added());
        const Call c = getTime();
        ASSERT_EQ(c.rv, SAR_Ok) << env_.logText();
        EXPECT_EQ(c.text, TestTspService::kTime);
    }
    EXPECT_EQ(getTime().rv, SAR_UnknownErr);  // and no longer once it is taken out
}
#endif

}  // namespace
}  // namespace tevo::test
