// readConfigFile: the configuration XML into SafConfig.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "config_test_util.h"
#include "services/config/config_file.h"
#include "support/test_env.h"

namespace {

using tevo::services::readConfigFile;
using tevo::services::SafConfig;

// The reader's return value together with the record it filled, so a test can check both from one
// call.
struct Parsed {
    int32_t rv;
    SafConfig cfg;
};

// The record starts value-initialised, so a field the reader leaves alone shows as zero or empty.
// The text goes in through c_str(), so the reader sees nothing after an embedded zero byte.
Parsed parse(const std::string &xml) {
    Parsed p{0, {}};
    p.rv = readConfigFile(xml.c_str(), &p.cfg);
    return p;
}

std::string wrap(const std::string &body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n" + body + "</config>\n"; }

std::string element(const std::string &name, const std::string &text) { return "<" + name + ">" + text + "</" + name + ">\n"; }

// Builds the count and n matching driver elements. Elements are numbered from 1 while the record's
// array starts at 0, so libskf1.so lands in drivers[0]. A non-empty nameOf gives every driver that
// same name.
std::string drivers(int n, const std::string &nameOf = "") {
    std::string body = element("deviceLibNum", std::to_string(n));
    for (int i = 1; i <= n; ++i) {
        std::string name = nameOf.empty() ? "libskf" + std::to_string(i) + ".so" : nameOf;
        body += "<deviceLib" + std::to_string(i) + " flag=\"1\" ca=\"0\">" + name + "</deviceLib" + std::to_string(i) + ">\n";
    }
    return body;
}

// The reader takes its text from memory, so the environment serves only to give each test a log of
// its own.
class ReadConfigFile : public ::testing::Test {
protected:
    void SetUp() override { env_ = tevo::test::ConfigEnv::make(); }
    tevo::test::ConfigEnv env_;
};

TEST_F(ReadConfigFile, ReadsEveryElement) {
    // The PEM body of a real certificate, line breaks included, and its
    // one-line Base64 from the openssl command.
    std::string pem = tevo::test::readFile(tevo::test::devCertPath());
    // Cuts out what lies between the BEGIN line and the END marker, keeping the line breaks that
    // the reader is expected to remove.
    size_t b = pem.find('\n') + 1, e = pem.find("-----END");
    std::string body = pem.substr(b, e - b);
    std::string oneLine;
    // The -w0 option turns off wrapping and the final line break, so the output can be compared
    // with the record as it is.
    ASSERT_EQ(tevo::test::runCommand("openssl x509 -in " + tevo::test::shellQuote(tevo::test::devCertPath()) +
                                         " -outform DER | base64 -w0",
                                     &oneLine),
              0);

    // The three drivers differ on purpose: all attributes given, mc left out with blanks inside
    // the path, and a name surrounded by blanks and a line break. The same certificate appears
    // wrapped in rootCA1 and on one line in CA1, and both must come out equal.
    std::string xml = wrap(
        "<deviceLibNum>3</deviceLibNum>\n"
        "<deviceLib1 flag=\"80\" ca=\"3\" mc=\"12\">libtevo_skf_scan.so</deviceLib1>\n"
        "<deviceLib2 flag=\"200\" ca=\"0\">/opt/Key Vendor/lib skf.so</deviceLib2>\n"
        "<deviceLib3 flag=\"4\" ca=\"1\">  libthird.so\n</deviceLib3>\n"
        "<rootCANum>1</rootCANum>\n<rootCA1>\n" + body + "</rootCA1>\n"
        "<CANum>2</CANum>\n<CA1>" + oneLine + "</CA1>\n<CA2>QUJD</CA2>\n"
        "<crlFileName>revoked list.crl</crlFileName>\n"
        "<tsp_endpoint>http://tsa.example.test:8080/gm tsp</tsp_endpoint>\n"
        "<tsp_timeout>30</tsp_timeout>\n"
        "<ts_url>http://ts.example.test/\xE6\x97\xB6\xE9\x97\xB4</ts_url>\n"
        "<ts_username>alice</ts_username>\n<ts_password>s3cret</ts_password>\n");
    Parsed p = parse(xml);
    ASSERT_EQ(p.rv, 0);
    const SafConfig &c = p.cfg;
    EXPECT_EQ(c.deviceLibNum, 3u);
    EXPECT_STREQ(c.drivers[0].name, "libtevo_skf_scan.so");
    // The flag attribute is read as hexadecimal, so "80" becomes 0x80 (128), while mc="12" below
    // is decimal and stays 12.
    EXPECT_EQ(c.drivers[0].flag, 0x80u);
    EXPECT_EQ(c.drivers[0].caCode, 3u);
    EXPECT_EQ(c.drivers[0].manufacturerCode, 12u);
    // Blanks inside a folder name are removed, so the path names another folder.
    EXPECT_STREQ(c.drivers[1].name, "/opt/KeyVendor/libskf.so");
    EXPECT_EQ(c.drivers[1].flag, 0x200u);
    // A missing mc attribute gives 0 and is no error.
    EXPECT_EQ(c.drivers[1].manufacturerCode, 0u);
    EXPECT_STREQ(c.drivers[2].name, "libthird.so");
    EXPECT_EQ(c.drivers[2].caCode, 1u);
    // The first entry past the count stays empty.
    EXPECT_EQ(c.drivers[3].name[0], '\0');
    EXPECT_EQ(c.rootCANum, 1u);
    EXPECT_EQ(c.rootCAs[0], oneLine);
    EXPECT_EQ(c.CANum, 2u);
    EXPECT_EQ(c.CAs[0], oneLine);
    EXPECT_EQ(c.CAs[1], "QUJD");
    // Blanks are removed from the CRL name and the endpoint too, not just from driver paths.
    EXPECT_EQ(c.crlFileName, "revokedlist.crl");
    EXPECT_EQ(c.tspEndpoint, "http://tsa.example.test:8080/gmtsp");
    EXPECT_EQ(c.tspTimeout, 30u);
    // ts_url is UTF-8 in the file and UTF-16 in the record: the bytes E6 97 B6 become U+65F6 and
    // E9 97 B4 become U+95F4.
    EXPECT_EQ(c.tsUrl, u"http://ts.example.test/\u65F6\u95F4");
    EXPECT_EQ(c.tsUserName, "alice");
    EXPECT_EQ(c.tsPassword, "s3cret");
}

TEST_F(ReadConfigFile, EmptyConfigElementYieldsNothing) {
    // The self-closing, the empty and the whitespace-only form must all count as a valid
    // configuration without settings.
    for (const char *xml : {"<config/>", "<config></config>", "<?xml version=\"1.0\"?>\n<config>\n</config>\n"}) {
        SCOPED_TRACE(xml);
        Parsed p = parse(xml);
        ASSERT_EQ(p.rv, 0);
        EXPECT_EQ(p.cfg.deviceLibNum, 0u);
        EXPECT_EQ(p.cfg.rootCANum, 0u);
        EXPECT_EQ(p.cfg.CANum, 0u);
        EXPECT_TRUE(p.cfg.crlFileName.empty());
        EXPECT_TRUE(p.cfg.tspEndpoint.empty());
        EXPECT_EQ(p.cfg.tspTimeout, 0u);
        EXPECT_TRUE(p.cfg.tsUrl.empty());
        EXPECT_TRUE(p.cfg.tsUserName.empty());
        EXPECT_TRUE(p.cfg.tsPassword.empty());
    }
}

TEST_F(ReadConfigFile, CountsAreCutToTheRecord) {
    // Both counts go past the 32 certificates the record holds, CANum by just one, which tests the
    // edge itself.
    std::string certs = element("rootCANum", "40") + element("CANum", "33");
    // Every announced element is really present, so the smaller counts below come from the
    // record's size and not from missing entries.
    for (int i = 1; i <= 40; ++i) certs += element("rootCA" + std::to_string(i), "R" + std::to_string(i));
    for (int i = 1; i <= 33; ++i) certs += element("CA" + std::to_string(i), "C" + std::to_string(i));
    Parsed p = parse(wrap(drivers(70) + certs));
    ASSERT_EQ(p.rv, 0);
    // 64 are stored: still more than the loader accepts, so it reports too many.
    EXPECT_EQ(p.cfg.deviceLibNum, 64u);
    // Element 64 is the last one kept, at index 63; elements 65 to 70 are dropped without an
    // error.
    EXPECT_STREQ(p.cfg.drivers[63].name, "libskf64.so");
    EXPECT_EQ(p.cfg.rootCANum, 32u);
    EXPECT_EQ(p.cfg.rootCAs[31], "R32");
    EXPECT_EQ(p.cfg.CANum, 32u);
    EXPECT_EQ(p.cfg.CAs[31], "C32");
}

TEST_F(ReadConfigFile, NumbersAndMissingEntries) {
    struct Case {
        // Blanks around a number are ignored and reading stops at the first character that is no
        // digit, so "3x" gives 3. Negative, empty and non-numeric text gives 0. "99999999999" does
        // not fit in 32 bits and ends at the limit of 64 instead of wrapping to some other count.
        const char *count;
        uint32_t expected;
    } cases[] = {{"2", 2}, {" 2 ", 2}, {"-3", 0}, {"abc", 0}, {"", 0}, {"99999999999", 64}, {"3x", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // Only the second driver is present, which leaves a gap at index 0, and its flag "zz" is
        // not a hexadecimal number.
        Parsed p = parse(wrap(element("deviceLibNum", c.count) + "<deviceLib2 flag=\"zz\">b.so</deviceLib2>"));
        ASSERT_EQ(p.rv, 0);
        EXPECT_EQ(p.cfg.deviceLibNum, c.expected);
        // An absent deviceLib element leaves its entry empty.
        EXPECT_EQ(p.cfg.drivers[0].name[0], '\0');
        // With a count of 0 the second entry lies outside the announced range, so nothing is
        // expected of it.
        if (c.expected >= 2) {
            EXPECT_STREQ(p.cfg.drivers[1].name, "b.so");
            // An unreadable flag becomes 0 and does not refuse the driver.
            EXPECT_EQ(p.cfg.drivers[1].flag, 0u);
        }
    }
}

TEST_F(ReadConfigFile, TextLimits) {
    // Each limit is tried with the longest text that fits and with one character more: 63 and 64,
    // 383 and 384, 255 and 256. The driver name with blanks has 65 characters in the file but 63
    // after stripping, so it fits.
    struct Case {
        std::string body;
        int32_t rv;
        const char *logged;  // a line the log must hold, or null
    } cases[] = {
        {drivers(1, std::string(63, 'd')), 0, nullptr},
        {drivers(1, std::string(64, 'd')), -1, "readConfigFile, deviceLib1 too long, length = 64, limit = 63\n"},
        // Blanks do not count.
        {drivers(1, std::string(32, 'd') + "  " + std::string(31, 'd')), 0, nullptr},
        {element("crlFileName", std::string(383, 'c')), 0, nullptr},
        {element("crlFileName", std::string(384, 'c')), -1, "readConfigFile, crlFileName too long, length = 384"},
        {element("tsp_endpoint", std::string(255, 'e')), 0, nullptr},
        {element("tsp_endpoint", std::string(256, 'e')), -1, "readConfigFile, tsp_endpoint too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(parse(wrap(c.body)).rv, c.rv);
        if (c.logged) {
            // The log keeps growing over the cases, but each expected line names a different
            // element, so an earlier case cannot satisfy a later one.
            EXPECT_NE(env_.logText().find(c.logged), std::string::npos) << env_.logText();
        }
    }
}

TEST_F(ReadConfigFile, OverlongTimestampSettingsAreIgnored) {
    // The longest values that are kept: 255 characters for the URL and 31 each for user name and
    // password.
    Parsed fit = parse(wrap(element("ts_url", std::string(255, 'u')) + element("ts_username", std::string(31, 'n')) +
                            element("ts_password", std::string(31, 'p'))));
    ASSERT_EQ(fit.rv, 0);
    EXPECT_EQ(fit.cfg.tsUrl.size(), 255u);
    EXPECT_EQ(fit.cfg.tsUserName.size(), 31u);
    EXPECT_EQ(fit.cfg.tsPassword.size(), 31u);

    // Each text is one character too long. Unlike a driver name or crlFileName, these do not fail
    // the whole read. The valid tsp_timeout shows that the other settings are still taken.
    Parsed over = parse(wrap(element("ts_url", std::string(256, 'u')) + element("ts_username", std::string(32, 'n')) +
                             element("ts_password", std::string(32, 'p')) + element("tsp_timeout", "7")));
    ASSERT_EQ(over.rv, 0);
    EXPECT_TRUE(over.cfg.tsUrl.empty());
    EXPECT_TRUE(over.cfg.tsUserName.empty());
    EXPECT_TRUE(over.cfg.tsPassword.empty());
    EXPECT_EQ(over.cfg.tspTimeout, 7u);
    // The password's value never reaches the log.
    EXPECT_EQ(env_.logText().find(std::string(32, 'p')), std::string::npos);
}

TEST_F(ReadConfigFile, BrokenDocumentsAreRefused) {
    std::string deep;
    // 2000 open elements that are never closed: deep nesting has to end in a refusal, not in an
    // exhausted stack.
    for (int i = 0; i < 2000; ++i) deep += "<a>";
    // Covers empty text, cut-off tags, mismatched or unclosed elements and documents whose root is
    // missing or is not exactly "config"; the name is case-sensitive. The last entry needs its
    // explicit length of 18 to keep the zero byte, and the reader then sees only an unclosed
    // "<config>".
    const std::string cases[] = {
        "",
        "   \n",
        "<config",
        "<config></confi>",
        "<config><deviceLibNum>1</deviceLibNum>",
        "<config><deviceLib1 flag=\"1>x</deviceLib1></config>",
        "<config><a></b></config>",
        "<other/>",
        "<?xml version=\"1.0\"?>",
        "<!-- only a comment -->",
        "<Config></Config>",
        "<config>",
        "<config><![CDATA[ never closed </config>",
        "\xEF\xBB\xBF<config><a></b></config>",
        "<config>" + deep,
        std::string("<config>\0</config>", 18),
    };
    for (const std::string &xml : cases) {
        SCOPED_TRACE(xml.substr(0, 40));
        EXPECT_EQ(parse(xml).rv, -1);
    }
    // At least one case must be refused for its missing config element and not for its syntax.
    EXPECT_NE(env_.logText().find("readConfigFile, no config element\n"), std::string::npos);
}

// A text that ends in the lead byte of a UTF-8 sequence: the parser must not
// read past its terminating zero.  The text ends right before a page that
// cannot be read, so an over-read faults here whatever the build.
TEST_F(ReadConfigFile, TextEndingInALeadByteIsReadWithinItself) {
    // mprotect works on whole pages, so the guard has to start on a page boundary.
    const long page = ::sysconf(_SC_PAGESIZE);
    // The final bytes C5 and C3 announce a two-byte sequence, E4 a three-byte and F0 a four-byte
    // one, so a decoder that trusts the lead byte would read one to three bytes too far.
    for (std::string xml : {std::string("<?xml><g>\xC5"), std::string("<config>\xF0"), wrap("") + "\xE4",
                            std::string("<config><deviceLibNum>1\xC3")}) {
        SCOPED_TRACE(xml);
        // Two pages: the text goes at the end of the first, and the second becomes the guard.
        void *m = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        char *guard = static_cast<char *>(m) + page;
        ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
        // Places the terminating zero on the last readable byte. "<config>" plus F0 is 9 bytes, so
        // the text starts 10 bytes before the guard.
        char *text = guard - (xml.size() + 1);
        std::memcpy(text, xml.c_str(), xml.size() + 1);
        SafConfig cfg;
        const int32_t rv = readConfigFile(text, &cfg);  // a whole document before the lead byte parses
        EXPECT_TRUE(rv == 0 || rv == -1) << rv;
        ::munmap(m, 2 * page);
    }
}

// Random damage to a valid configuration either parses or is refused;
// nothing crashes or reads past the text (the sanitizer build checks).
TEST_F(ReadConfigFile, DamagedDocumentsNeverCrash) {
    const std::string good = wrap(drivers(3) + element("rootCANum", "1") + element("rootCA1", "QUJD") +
                                  element("ts_url", "http://x/") + element("crlFileName", "a.crl"));
    // The fixed seed gives the same edits on every run, so a failing round can be repeated.
    std::mt19937 rng(20261222);
    int parsed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string xml = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            size_t at = rng() % xml.size();
            switch (rng() % 3) {
            // The new byte is 1 to 255, never zero, so a replacement does not cut the text short.
            case 0: xml[at] = static_cast<char>(1 + rng() % 255); break;
            // erase stops at the end of the string, so a count reaching past it is harmless.
            case 1: xml.erase(at, 1 + rng() % 8); break;
            // The literal has nine characters, and index 9 picks its terminating zero. Such an
            // insert ends the text early, because the reader gets it as a C string.
            default: xml.insert(at, 1, "<>&\"'/=\x80\xff"[rng() % 10]); break;
            }
            // Keeps the next edit from taking a remainder by a size of zero.
            if (xml.empty()) xml = "<";
        }
        Parsed p = parse(xml);
        EXPECT_TRUE(p.rv == 0 || p.rv == -1);
        if (p.rv == 0) {
            ++parsed;
            // However the count's digits were damaged, it must never exceed the record's 64
            // entries.
            EXPECT_LE(p.cfg.deviceLibNum, 64u);
        }
    }
    // If every damaged text were refused, the checks on a parsed record would never have run.
    EXPECT_GT(parsed, 0);
}

}  // namespace
