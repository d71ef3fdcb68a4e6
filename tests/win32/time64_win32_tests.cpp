// The 64-bit time_t of the Windows build: OpenSSL (cross-built with it)
// takes and gives dates past January 2038 at full width, the library's
// validity check holds there, and the calls into the 32-bit-time_t thread
// runtime (sleeps, timed waits, the clocks) keep their meaning through the
// adapters of posix_compat.h.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "pki/certificate.h"
#include "pki/keys.h"
#include "pki/times.h"
#include "saf.h"
#include "services/certificates/certificates.h"

namespace {

constexpr std::time_t k2038 = 2147483648;  // 2038-01-19 03:14:08, one past a 32-bit time_t
constexpr std::time_t k2045 = 2366841600;  // 2045-01-01
constexpr std::time_t k2060 = 2840140800;  // 2060-01-01

// ASN1_TIME_set allocates through OpenSSL, so the object must go back through ASN1_TIME_free; a
// plain delete would not match.
struct Asn1TimeFree {
    void operator()(ASN1_TIME *t) const { ASN1_TIME_free(t); }
};
using Asn1Time = std::unique_ptr<ASN1_TIME, Asn1TimeFree>;

std::string text(const ASN1_TIME *t) {
    return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(t)),
                       static_cast<size_t>(ASN1_STRING_length(t)));
}

TEST(Time64Win32, TheTreeHasTheWideTimeT) {
    EXPECT_EQ(sizeof(std::time_t), 8u);
    // An 8-byte tv_sec plus a 4-byte tv_nsec is padded to 16; two 4-byte fields would give 8.
    EXPECT_EQ(sizeof(struct timespec), 16u);
}

TEST(Time64Win32, OpenSslTakesAndGivesDatesPast2038) {
    // ASN1_TIME_set writes years 1950 to 2049 as UTCTime with two year digits and later ones as
    // GeneralizedTime with four, hence "45..." for 2045 but "2060..." for 2060.
    struct Case {
        std::time_t when;
        const char *asn1;
    } cases[] = {{k2038 - 1, "380119031407Z"}, {k2038, "380119031408Z"}, {k2045, "450101000000Z"},
                 {k2060, "20600101000000Z"}};
    for (const Case &c : cases) {
        Asn1Time t(ASN1_TIME_set(nullptr, c.when));
        ASSERT_TRUE(t) << c.asn1;
        EXPECT_EQ(text(t.get()), c.asn1);
        std::tm tm{};
        ASSERT_EQ(ASN1_TIME_to_tm(t.get(), &tm), 1) << c.asn1;
        // The broken-down time is UTC, so timegm, which applies no local zone, must lead back to
        // the same second.
        EXPECT_EQ(timegm(&tm), c.when) << c.asn1;
        EXPECT_EQ(ASN1_TIME_cmp_time_t(t.get(), c.when), 0) << c.asn1;
        // X509_cmp_time gives -1 for an equal time as well and 0 only for an error, so the
        // comparison is made one second on either side instead of at the time itself.
        std::time_t before = c.when - 1, after = c.when + 1;
        EXPECT_EQ(X509_cmp_time(t.get(), &before), 1) << c.asn1;
        EXPECT_EQ(X509_cmp_time(t.get(), &after), -1) << c.asn1;
    }

    // OpenSSL's chain check at a time of its own, past 2038.
    X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
    ASSERT_NE(param, nullptr);
    X509_VERIFY_PARAM_set_time(param, k2060);
    EXPECT_EQ(X509_VERIFY_PARAM_get_time(param), k2060);
    X509_VERIFY_PARAM_free(param);

    std::tm tm{};
    ASSERT_NE(OPENSSL_gmtime(&k2060, &tm), nullptr);
    // tm_year counts from 1900, so 2060 is 160, and tm_mon counts from 0.
    EXPECT_EQ(tm.tm_year, 160);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
}

// The certificate validity check of the library, with the 2038 boundary on
// either side (tests/services/certificates has the full table on Linux).
TEST(Time64Win32, CertificateValidityPast2038) {
    using namespace tevo::pki;
    const Key k = Key::generateSm2();
    struct Case {
        const char *name;
        TimePoint notBefore, notAfter;
        std::time_t at;
        uint32_t rv;
    } cases[] = {
        {"valid 2050-2060, checked in 2055", atUtc(2050, 1, 1), atUtc(2060, 1, 1), atUtc(2055, 6, 1).when, SAR_Ok},
        {"valid 2050-2060, checked today", atUtc(2050, 1, 1), atUtc(2060, 1, 1), std::time(nullptr),
         SAR_CertNotYetValidErr},
        {"expired in 2040, checked in 2045", atUtc(2030, 1, 1), atUtc(2040, 1, 1), k2045, SAR_CertHasExpiredErr},
        {"valid until 2038-01-19 03:14:08, checked a second before", atUtc(2020, 1, 1), TimePoint{k2038}, k2038 - 1,
         SAR_Ok},
    };
    for (const Case &c : cases) {
        CertOptions o;
        o.notBefore = c.notBefore;
        o.notAfter = c.notAfter;
        const Bytes der = selfSigned(k, o).der();
        // The time to check at is an argument, so the results do not hang on the machine's clock;
        // only the second case passes the current time, and it expects "not yet valid" as long as
        // that is before 2050.
        EXPECT_EQ(tevo::services::verifyCertValidityAt(der.data(), static_cast<uint32_t>(der.size()), c.at), c.rv)
            << c.name;
    }
}

TEST(Time64Win32, TheRuntimeClocksReadTheTime) {
    struct timespec ts {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &ts), 0);
    const std::time_t now = std::time(nullptr);
    // The two clocks are read one after the other, so up to 5 seconds of difference is accepted;
    // subtracting the smaller from the larger keeps the result from going negative.
    EXPECT_LE(ts.tv_sec > now ? ts.tv_sec - now : now - ts.tv_sec, 5) << ts.tv_sec << " " << now;
    EXPECT_GE(ts.tv_nsec, 0);
    EXPECT_LT(ts.tv_nsec, 1000000000);
    struct timespec res {};
    ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &res), 0);
    EXPECT_EQ(res.tv_sec, 0);
    EXPECT_GT(res.tv_nsec, 0);
}

// Only lower bounds: a sleep or a timed wait never ends before its time;
// one read with the wrong layout of timespec ended at once.
TEST(Time64Win32, SleepsAndTimedWaitsLastTheirTime) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const milliseconds wait(200);
    // duration_cast cuts off the fraction, so 199.9 ms counts as 199 and would fail the 200 ms
    // bound.
    auto lasted = [](Clock::time_point since) {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - since);
    };

    Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(wait);
    EXPECT_GE(lasted(t0), wait) << "sleep_for";

    struct timespec rq {0, 200000000}, rm {};
    t0 = Clock::now();
    ASSERT_EQ(nanosleep(&rq, &rm), 0);
    EXPECT_GE(lasted(t0), wait) << "nanosleep";

    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    t0 = Clock::now();
    // The predicate stays false, so a spurious wakeup goes back to waiting and only the timeout
    // can end the call.
    EXPECT_FALSE(cv.wait_for(lock, wait, [] { return false; }));
    EXPECT_GE(lasted(t0), wait) << "condition_variable::wait_for";
    t0 = Clock::now();
    EXPECT_EQ(cv.wait_until(lock, std::chrono::system_clock::now() + wait), std::cv_status::timeout);
    // The deadline is on the system clock but the elapsed time is taken on the steady one; the 10
    // ms of slack allows for the two running slightly apart.
    EXPECT_GE(lasted(t0), milliseconds(190)) << "condition_variable::wait_until (system clock)";
    lock.unlock();

    std::timed_mutex tm;
    std::shared_timed_mutex sm;
    // Both locks are held here until the other thread has been joined, so both of its tries must
    // run out. They need a thread of their own because trying a mutex its caller already owns is
    // undefined.
    tm.lock();
    sm.lock();
    bool gotTimed = true, gotShared = true;
    milliseconds timedLasted{}, sharedLasted{};
    std::thread other([&] {
        Clock::time_point s = Clock::now();
        gotTimed = tm.try_lock_for(wait);
        timedLasted = lasted(s);
        s = Clock::now();
        gotShared = sm.try_lock_shared_for(wait);
        sharedLasted = lasted(s);
    });
    other.join();
    tm.unlock();
    sm.unlock();
    EXPECT_FALSE(gotTimed);
    EXPECT_GE(timedLasted, wait) << "timed_mutex::try_lock_for";
    EXPECT_FALSE(gotShared);
    EXPECT_GE(sharedLasted, wait) << "shared_timed_mutex::try_lock_shared_for";
}

}  // namespace
