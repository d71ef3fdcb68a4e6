// Shared set-up of the token unit tests: a fresh store made with
// softskf-util, and small helpers over the SKF calls.
#pragma once

#include <skf.h>
#include <softskf_test.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace softskf::test {

constexpr const char *kAdminPin = "88888888";
constexpr const char *kUserPin = "12345678";

// Runs softskf-util on `store`; returns its exit status, output in `out`.
int util(const std::string &store, const std::string &args, std::string *out = nullptr);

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
