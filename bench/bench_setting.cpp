/*
 * Builds the token environment, writes its configuration, then initializes, enumerates and logs in
 * through the SAF calls. The order matters: initialization reads the file just written, and login
 * uses a container name taken from the enumeration. A failing step stores its message in error and
 * ends the build, which is not retried.
 */
#include "bench_setting.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace tevo::bench {

namespace {

std::string base64(const std::vector<uint8_t> &der) {
    // The extra byte holds the terminating NUL that EVP_EncodeBlock writes; 4 input bytes need 8
    // characters plus 1, and the resize then drops the NUL.
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), der.data(), static_cast<int>(der.size()))));
    return out;
}

void build(SafSetting &s) {
    ::setenv("TEVO_KEYHISTORY_LAST", "20:0", 1);  // a key of the product family is present
    std::vector<pki::DeviceLayout> layout = pki::standardLayout();
    layout[0].containers.resize(1);  // TEVO_SM2
    for (int i = 1; i < 32; ++i) {
        pki::ContainerSpec c;
        c.name = "SM2_C" + std::to_string(i);
        layout[0].containers.push_back(c);
    }
    s.env = std::make_unique<test::SafTokenEnv>(layout);
    const pki::Chain &chain = s.env->store.sm2Chain;
    s.chainUser = chain.user.der();
    const std::string trust = "  <rootCANum>1</rootCANum>\n  <rootCA1>" + base64(chain.root.der()) +
                              "</rootCA1>\n  <CANum>1</CANum>\n  <CA1>" + base64(chain.ca.der()) + "</CA1>\n";
    s.env->writeConfig("bench.xml", {{s.env->driverCopy("f1"), 0x1}}, trust);
    if (SAF_Initialize(&s.h, const_cast<char *>("bench.xml")) != SAR_Ok) {
        s.h = nullptr;
        s.error = "SAF_Initialize failed";
        return;
    }
    SGD_USR_CERT_ENUMLIST list{};
    // The 32 containers must give 64 entries, two per container.
    if (SAF_EnumCertificates(s.h, &list) != SAR_Ok || list.certCount != 64) {
        s.error = "SAF_EnumCertificates did not list 32 containers (run with the test doubles on LD_LIBRARY_PATH)";
        return;
    }
    s.signContainer.assign(reinterpret_cast<char *>(list.containerName[0]), list.containerNameLen[0]);
    SGD_UINT32 retry = 0;
    if (SAF_Login(s.h, 1, reinterpret_cast<SGD_UCHAR *>(s.signContainer.data()),
                  static_cast<SGD_UINT32>(s.signContainer.size()),
                  reinterpret_cast<SGD_UCHAR *>(const_cast<char *>("user1234")), 8, &retry) != SAR_Ok)
        s.error = "SAF_Login failed";
}

}  // namespace

SafSetting::~SafSetting() {
    // The destructor body runs before the members are destroyed, so the library is finalized while
    // env still exists.
    if (h) SAF_Finalize(h);
}

SafSetting &safSetting() {
    static SafSetting s;
    // The static initializer runs build once, even with concurrent first callers.
    static const bool built = (build(s), true);
    (void)built;
    return s;
}

}  // namespace tevo::bench
