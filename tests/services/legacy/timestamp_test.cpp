// The five timestamp exports over the legacy key's timestamp services.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>
#include <string>

#include "legacy_fixture.h"
#include "support/test_env.h"

namespace legacy_test {
namespace {

// Runs the five SAF_Ext_Tsp exports against a test double of the legacy library. Each export is
// wrapped as a Call that takes just the output buffer and its length, so one table can put all
// five through the same check. answer runs a Call with ample room, stampOf builds the stamp text
// to expect, and doCalls tells whether the legacy library was reached at all. SetUp fills cert_
// and file_, which the Calls use. kTime is the time the double is expected to report; its 15
// characters are the 15 in the length checks below.
constexpr char kTime[] = "20240102030405Z";

// Lower-case hex with the high half of each byte first, so 0xA5 becomes "a5" and the result has 64
// characters.
std::string sha256Hex(const std::string &data) {
    uint8_t md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t *>(data.data()), data.size(), md);
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : md) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

// The verification exports take addresses as integers. The string must outlive the call, since
// nothing but its address is passed on.
uintptr_t p(const std::string &s) { return reinterpret_cast<uintptr_t>(s.data()); }
uintptr_t p(const Bytes &b) { return reinterpret_cast<uintptr_t>(b.data()); }

class LegacyTimestampTest : public LegacyTest {
protected:
    // Starts without logging in. Answers is the one test here that logs in; the others get their
    // stamps or errors without it.
    void SetUp() override {
        start();
        cert_ = id_->signCert.der();
        file_ = tevo::test::makeTempDir("tsp") + "/doc.txt";
        tevo::test::writeFile(file_, fileContent_);
    }
    // Each export as one call: output buffer and its length pointer.
    using Call = std::function<SGD_UINT32(SGD_UCHAR *, SGD_UINT32 *)>;
    Call getTime() {
        return [](SGD_UCHAR *out, SGD_UINT32 *len) { return SAF_Ext_TspGetTime(out, len); };
    }
    // The lambda captures copies, so a Call can stay in a table after its arguments are gone, such
    // as the temporary string made from "OTHER". The pointers handed to the export point into
    // those copies.
    Call getStamp(SGD_HANDLE h, const std::string &container, const std::string &data) {
        return [=](SGD_UCHAR *out, SGD_UINT32 *len) {
            return SAF_Ext_TspGetStamp(h, u(container), static_cast<SGD_UINT32>(container.size()), u(data),
                                       static_cast<SGD_UINT32>(data.size()), out, len);
        };
    }
    Call getFileStamp(SGD_HANDLE h, const std::string &container, const std::string &path) {
        return [=](SGD_UCHAR *out, SGD_UINT32 *len) {
            return SAF_Ext_TspGetFileStamp(h, u(container), static_cast<SGD_UINT32>(container.size()), u(path),
                                           static_cast<SGD_UINT32>(path.size()), out, len);
        };
    }
    Call verifyStamp(const std::string &stamp, const std::string &data) {
        // cert_ is reached through `this` and read when the Call runs, so the Call must not
        // outlive the fixture.
        return [=, this](SGD_UCHAR *out, SGD_UINT32 *len) {
            // Three address and length pairs in fixed order: stamp, data, certificate.
            return SAF_Ext_TspVerifyStamp(p(stamp), stamp.size(), p(data), data.size(), p(cert_), cert_.size(), out,
                                          len);
        };
    }
    Call verifyFileStamp(const std::string &stamp, const std::string &path) {
        return [=, this](SGD_UCHAR *out, SGD_UINT32 *len) {
            return SAF_Ext_TspVerifyFileStamp(p(stamp), stamp.size(), p(path), path.size(), p(cert_), cert_.size(),
                                              out, len);
        };
    }
    // The call's answer, with room for 8192 bytes.
    std::string answer(const Call &call, SGD_UINT32 *rv) {
        Bytes out(8192);
        SGD_UINT32 len = static_cast<SGD_UINT32>(out.size());
        *rv = call(out.data(), &len);
        // Cut to the length the export stored. A failure gives an empty string, so the caller has
        // to look at *rv.
        return *rv == SAR_Ok ? std::string(out.begin(), out.begin() + len) : std::string();
    }
    std::string answerOk(const Call &call) {
        SGD_UINT32 rv = 0;
        std::string a = answer(call, &rv);
        // EXPECT does not stop the test: after a failure the empty answer is returned and the
        // later comparisons run on it.
        EXPECT_EQ(rv, SAR_Ok) << env_->logText();
        return a;
    }
    // The double's stamp is plain text: "TSTAMP1|", the time, "|" and the hash, which makes 8 + 15
    // + 1 + 64 = 88 characters.
    std::string stampOf(const std::string &content) {
        return std::string("TSTAMP1|") + kTime + "|" + sha256Hex(content);
    }
    size_t doCalls() {
        size_t n = 0;
        const std::string calls = legacyCalls();
        const std::string tag = "TEVO_API:DO_App";
        // Searching on from at + 1 steps past the last hit; searching from `at` would find the
        // same one for ever.
        for (size_t at = calls.find(tag); at != std::string::npos; at = calls.find(tag, at + 1)) ++n;
        return n;
    }

    Bytes cert_;
    std::string file_;
    // 13 bytes long; ArgumentChecks passes that length as a literal, so change both together.
    std::string data_ = "data to stamp";
    std::string fileContent_ = "a document on disk\n";
};

TEST_F(LegacyTimestampTest, Answers) {
    loginOk();
    EXPECT_EQ(answerOk(getTime()), kTime);
    const std::string stamp = answerOk(getStamp(h_, name_, data_));
    EXPECT_EQ(stamp, stampOf(data_));
    EXPECT_EQ(answerOk(verifyStamp(stamp, data_)), kTime);
    const std::string fileStamp = answerOk(getFileStamp(h_, name_, file_));
    // The stamp covers the file's content, not its path.
    EXPECT_EQ(fileStamp, stampOf(fileContent_));
    EXPECT_EQ(answerOk(verifyFileStamp(fileStamp, file_)), kTime);
    // Every call carried the one application code.
    char code[16];
    // "0x" and eight digits plus the terminator take 11 of the 16 bytes.
    std::snprintf(code, sizeof code, "0x%08X", legacy<PFN_tapi_double_app_code>("tapi_double_app_code")());
    const std::string calls = legacyCalls();
    // The opening bracket before the code and the comma after it pin the code as the first
    // argument of each call.
    for (const char *fn : {"DO_AppGetTime(", "DO_AppGetStamp(", "DO_AppVerifyStamp(", "DO_AppGetFileStamp(",
                           "DO_AppVerifyFileStamp("})
        EXPECT_NE(calls.find(std::string(fn) + code + ","), std::string::npos) << fn << "\n" << calls;
}

// With a null output every export answers 8192 without asking the legacy
// library; SAF_Ext_TspGetStamp and SAF_Ext_TspGetFileStamp do so before
// looking at the handle.
TEST_F(LegacyTimestampTest, SizeAnswers) {
    // Not null, so it passes a null check, yet no call handed it out as a handle.
    SGD_HANDLE stale = reinterpret_cast<SGD_HANDLE>(0x1234);
    const std::string stamp = stampOf(data_);
    struct Case {
        const char *what;
        Call call;
    } cases[] = {
        {"GetTime", getTime()},
        {"GetStamp", getStamp(h_, name_, data_)},
        {"GetStamp, stale handle", getStamp(stale, name_, data_)},
        {"VerifyStamp", verifyStamp(stamp, data_)},
        {"GetFileStamp", getFileStamp(h_, name_, file_)},
        {"GetFileStamp, stale handle", getFileStamp(stale, name_, file_)},
        {"VerifyFileStamp", verifyFileStamp(stamp, file_)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Differs from 8192, so the check below proves that the export stored the size itself.
        SGD_UINT32 len = 7;
        EXPECT_EQ(c.call(nullptr, &len), SAR_Ok);
        EXPECT_EQ(len, 8192u);
    }
    EXPECT_EQ(doCalls(), 0u);
}

// A buffer smaller than the answer: SAR_IndataErr, the needed length
// stored, nothing copied; each export logs its own line.
TEST_F(LegacyTimestampTest, BuffersTooSmall) {
    // The verify Calls need a stamp that matches their data or file; otherwise they would fail
    // before the buffer check.
    const std::string stamp = stampOf(data_), fileStamp = stampOf(fileContent_);
    const auto n = static_cast<unsigned>(stamp.size());
    struct Case {
        const char *what;
        Call call;
        uint32_t needed;
        // The exact log text, with both lengths in it. SAF_Ext_TspGetStamp prints the needed
        // length first and the room after bufLen; the other four print the room first.
        std::string line;
    } cases[] = {
        {"GetTime", getTime(), 15, "SAF_Ext_TspGetTime, *pulTimeLen = 5 bufLen =  15\n"},
        {"GetStamp", getStamp(h_, name_, data_), n,
         "SAF_Ext_TspGetStamp, *pulStampRespLen = " + std::to_string(n) + " bufLen =  5\n"},
        {"VerifyStamp", verifyStamp(stamp, data_), 15, "SAF_Ext_TspVerifyStamp, *pulTimeInfoLen = 5 bufLen =  15\n"},
        {"GetFileStamp", getFileStamp(h_, name_, file_), n,
         "SAF_Ext_TspGetFileStamp, *pulStampRespLen = 5 bufLen =  " + std::to_string(n) + "\n"},
        {"VerifyFileStamp", verifyFileStamp(fileStamp, file_), 15,
         "SAF_Ext_TspVerifyFileStamp, *pulTimeInfoLen = 5 bufLen =  15\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fill pattern rather than zeros, so that a partial copy would show up in the comparison
        // below.
        Bytes out(5, 0xA5);
        SGD_UINT32 len = 5;
        EXPECT_EQ(c.call(out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(len, c.needed);
        EXPECT_EQ(out, Bytes(5, 0xA5));
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
        // Exactly the answer's length is room enough.
        out.assign(c.needed, 0);
        // The boundary case: 15 characters of time fit in 15 bytes, so no terminator is counted or
        // needed.
        len = c.needed;
        EXPECT_EQ(c.call(out.data(), &len), SAR_Ok);
        EXPECT_EQ(len, c.needed);
    }
}

TEST_F(LegacyTimestampTest, ArgumentChecks) {
    SGD_UINT32 len = 8192;
    Bytes out(8192);
    EXPECT_EQ(SAF_Ext_TspGetTime(out.data(), nullptr), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspGetTime pulTimeLen NULL err \n"));
    // Each call spoils one argument and leaves the others usable. A null handle is SAR_IndataErr,
    // unlike a stale one, which gives SAR_ObjErr.
    EXPECT_EQ(SAF_Ext_TspGetStamp(nullptr, u(name_), 18, u(data_), 13, out.data(), &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_TspGetStamp(h_, u(name_), 18, nullptr, 13, out.data(), &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_TspGetStamp(h_, u(name_), 18, u(data_), 0, out.data(), &len), SAR_IndataErr);
    EXPECT_EQ(SAF_Ext_TspGetStamp(h_, u(name_), 18, u(data_), 13, out.data(), nullptr), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspGetStamp indata err \n"));
    EXPECT_EQ(SAF_Ext_TspGetFileStamp(h_, u(name_), 18, u(file_), 0, out.data(), &len), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspGetFileStamp indata err \n"));

    // Any of the six verification arguments zero.
    const std::string stamp = stampOf(data_);
    for (int zero = 0; zero < 6; ++zero) {
        SCOPED_TRACE(zero);
        // Even places hold addresses and odd places lengths, so the loop covers null pointers and
        // zero lengths alike. data_ also stands in as the path for the file export, which must
        // refuse before opening anything.
        uintptr_t a[6] = {p(stamp), stamp.size(), p(data_), data_.size(), p(cert_), cert_.size()};
        a[zero] = 0;
        EXPECT_EQ(SAF_Ext_TspVerifyStamp(a[0], a[1], a[2], a[3], a[4], a[5], out.data(), &len), SAR_IndataErr);
        EXPECT_EQ(SAF_Ext_TspVerifyFileStamp(a[0], a[1], a[2], a[3], a[4], a[5], out.data(), &len), SAR_IndataErr);
    }
    // The numbers 1 to 6 are no usable addresses. The call works because the null length pointer
    // is refused before they are read.
    EXPECT_EQ(SAF_Ext_TspVerifyStamp(1, 2, 3, 4, 5, 6, out.data(), nullptr), SAR_IndataErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspVerifyStamp indata err \n"));
    EXPECT_TRUE(logHas("SAF_Ext_TspVerifyFileStamp indata err \n"));
    EXPECT_EQ(doCalls(), 0u);
}

TEST_F(LegacyTimestampTest, StaleHandle) {
    SGD_HANDLE stale = reinterpret_cast<SGD_HANDLE>(0x1234);
    SGD_UINT32 rv = 0;
    // answer passes a non-null buffer, so the size shortcut is not taken and the handle gets
    // checked. The text returned is of no interest here.
    answer(getStamp(stale, name_, data_), &rv);
    EXPECT_EQ(rv, SAR_ObjErr);
    EXPECT_TRUE(logHas("\"SAF_Ext_TspGetStamp\": hAppHandle is invalid!"));
    answer(getFileStamp(stale, name_, file_), &rv);
    EXPECT_EQ(rv, SAR_ObjErr);
    EXPECT_TRUE(logHas("\"SAF_Ext_TspGetFileStamp\": hAppHandle is invalid!"));
    EXPECT_EQ(doCalls(), 0u);
}

// Without a signing certificate no stamp is asked for.
TEST_F(LegacyTimestampTest, SignerWithoutCertificate) {
    // Sets the signing certificate's label to null data of length 0, so the lookup finds no
    // certificate.
    legacy<PFN_tapi_double_set_label>("tapi_double_set_label")("LAB_USERCERT_SIG", 7, nullptr, 0);
    SGD_UINT32 rv = 0;
    answer(getStamp(h_, "OTHER", data_), &rv);
    EXPECT_EQ(rv, SAR_CertNotFoundErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspGetStamp, ReadSignCertAndVerifyCertValidity rv = 0x02000310\n"));
    answer(getFileStamp(h_, "OTHER", file_), &rv);
    EXPECT_EQ(rv, SAR_CertNotFoundErr);
    EXPECT_TRUE(logHas("SAF_Ext_TspGetFileStamp, ReadSignCertAndVerifyCertValidity rv = 0x02000310\n"));
    // Both exports stopped at the certificate, before the legacy timestamp services.
    EXPECT_EQ(doCalls(), 0u);
}

// An expired signing certificate still serves: only its presence counts.
TEST_F(LegacyTest, TimestampSignerNeedsNoValidCertificate) {
    startWith(makeIdentity(2048, tevo::pki::fromNow(-60)));
    Bytes out(8192);
    SGD_UINT32 len = 8192;
    EXPECT_EQ(SAF_Ext_TspGetStamp(h_, u(name_), static_cast<SGD_UINT32>(name_.size()), u("x"), 1, out.data(), &len),
              SAR_Ok)
        << env_->logText();
}

TEST_F(LegacyTimestampTest, LegacyFailures) {
    const std::string stamp = stampOf(data_), fileStamp = stampOf(fileContent_);
    struct Case {
        // The name given to tapi_double_fail. The log lines of the two verify exports use another
        // spelling, DO_Tsp instead of DO_App, so `line` can't be built from it.
        const char *function;
        Call call;
        std::string line;
    } cases[] = {
        {"DO_AppGetTime", getTime(), "SAF_Ext_TspGetTime, DO_AppGetTime rv = 0xFFFFFF9C\n"},
        {"DO_AppGetStamp", getStamp(h_, name_, data_), "SAF_Ext_TspGetStamp, DO_AppGetStamp rv = 0xFFFFFF9C\n"},
        {"DO_AppVerifyStamp", verifyStamp(stamp, data_), "SAF_Ext_TspVerifyStamp, DO_TspVerifyStamp rv = 0xFFFFFF9C\n"},
        {"DO_AppGetFileStamp", getFileStamp(h_, name_, file_),
         "SAF_Ext_TspGetFileStamp, DO_AppGetFileStamp rv = 0xFFFFFF9C\n"},
        {"DO_AppVerifyFileStamp", verifyFileStamp(fileStamp, file_),
         "SAF_Ext_TspVerifyFileStamp, DO_TspVerifyFileStamp rv = 0xFFFFFF9C\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        // -100 appears in the log as 0xFFFFFF9C, while the caller gets SAR_UnknownErr for each of
        // the five.
        legacy<PFN_tapi_double_fail>("tapi_double_fail")(c.function, -100);
        SGD_UINT32 rv = 0;
        answer(c.call, &rv);
        EXPECT_EQ(rv, SAR_UnknownErr);
        EXPECT_TRUE(logHas(c.line)) << env_->logText();
        // Zero lifts the failure again; the checks after the loop need the double's own verdict.
        legacy<PFN_tapi_double_fail>("tapi_double_fail")(c.function, 0);
    }
    // A stamp over other content does not verify.
    SGD_UINT32 rv = 0;
    answer(verifyStamp(stamp, "other data"), &rv);
    EXPECT_EQ(rv, SAR_UnknownErr);
    // 0xFFFFFFF5 is -11, which the double returned by itself, since no failure is set at this
    // point.
    EXPECT_TRUE(logHas("SAF_Ext_TspVerifyStamp, DO_TspVerifyStamp rv = 0xFFFFFFF5\n"));
    // The path stays the same and the content changes, so the file must be read anew at
    // verification.
    tevo::test::writeFile(file_, "changed");
    answer(verifyFileStamp(fileStamp, file_), &rv);
    EXPECT_EQ(rv, SAR_UnknownErr);
}

// An answer longer than the legacy answer area is refused by the legacy
// library itself, which is told the area's size.
TEST_F(LegacyTimestampTest, AnswerLongerThanTheArea) {
    const std::string longTime(9000, '7');
    legacy<PFN_tapi_double_set_time>("tapi_double_set_time")(longTime.c_str());
    SGD_UINT32 rv = 0;
    answer(getTime(), &rv);
    // SAR_UnknownErr marks a refusal by the legacy library. The export's own check for a short
    // buffer would have given SAR_IndataErr.
    EXPECT_EQ(rv, SAR_UnknownErr);
    EXPECT_NE(legacyCalls().find("DO_AppGetTime(0x54534100,8192)"), std::string::npos);
}

}  // namespace
}  // namespace legacy_test
