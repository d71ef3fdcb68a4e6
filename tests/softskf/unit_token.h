// Shared set-up of the token unit tests: a fresh store made with
// softskf-util, and small helpers over the SKF calls.
#pragma once

#include <skf.h>
#include <softskf_test.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace softskf::test {

constexpr const char *kAdminPin = "88888888";
constexpr const char *kUserPin = "12345678";

// Runs softskf-util on `store`; returns its exit status, output in `out`.
int util(const std::string &store, const std::string &args, std::string *out = nullptr);

// The process's umask for as long as it lives.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t saved_;
};

// The permission bits of `path` (-1 when it does not exist).
int modeOf(const std::string &path);
// The entries of `folder` with their permission bits.
std::map<std::string, int> modesIn(const std::string &folder);

// The PIN records of a store, read with SQLite beside the token.
struct PinRow {
    uint32_t iterations, kdf;
};
// By application name and PIN kind (0 admin, 1 user, 0x100 + id a file's).
std::map<std::pair<std::string, uint32_t>, PinRow> pinRows(const std::string &store);

class TokenTest : public ::testing::Test {
protected:
    // A store in a fresh folder with device "dev" (no device authentication
    // needed), application "APP" (user PIN retry count 3) and container
    // "C" holding an SM2 signing key; SOFTSKF_STORE points at it.
    void SetUp() override;
    void TearDown() override;

    HAPPLICATION openApp();
    HCONTAINER openContainer(HAPPLICATION app);
    ULONG verifyUser(HAPPLICATION app, const char *pin, ULONG *retry = nullptr);
    ULONG signOnce(HCONTAINER c);

    std::string store;
    DEVHANDLE dev = nullptr;
};

}  // namespace softskf::test
