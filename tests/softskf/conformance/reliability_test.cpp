// Several processes on one store: a writer killed at random points leaves
// the old or the new state, never a broken one; two processes sign at once
// under the device lock; the lock's timeout is honoured across processes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "child_process.h"
#include "token_fixture.h"

namespace skfconf {
namespace {

using SkfReliabilityTest = SkfTest;

// Five writers get both PINs on their command line, so a kill can leave either one in force and
// expectConsistent has to accept both.
constexpr char kOtherPin[] = "Other#PIN22";
// The state file is read back at exactly this size, and a whole write is recognised by all 8192
// bytes being equal.
constexpr ULONG kFileSize = 8192;

// Opens the store anew and checks everything the writer touches.
void expectConsistent(const SkfApi &skf, const std::string &devName, const ECCPUBLICKEYBLOB &keepPub) {
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, skf.ConnectDev(const_cast<char *>(devName.c_str()), &dev));
    HAPPLICATION app = nullptr;
    std::string appName = "APP";
    ASSERT_EQ(SAR_OK, skf.OpenApplication(dev, appName.data(), &app));

    // The user PIN is the old or the new one, and it unlocks the keys.
    ULONG retry = 0;
    // kUserPin goes first and the other PIN only after a refusal. That refusal can lower the
    // stored retry count, and a correct PIN must still be accepted after it.
    std::string a = kUserPin, b = kOtherPin;
    ULONG rv = skf.VerifyPIN(app, USER_TYPE, a.data(), &retry);
    if (rv != SAR_OK) rv = skf.VerifyPIN(app, USER_TYPE, b.data(), &retry);
    ASSERT_EQ(SAR_OK, rv) << "neither PIN verifies";

    // The file holds one whole write.
    std::string file = "state";
    Bytes content(kFileSize);
    ULONG len = kFileSize;
    ASSERT_EQ(SAR_OK, skf.ReadFile(app, file.data(), 0, kFileSize, content.data(), &len));
    ASSERT_EQ(kFileSize, len);
    // Counts the bytes equal to the first one. If a kill left 4096 bytes of one write and 4096 of
    // the next, the count would be 4096 instead of 8192.
    EXPECT_EQ(kFileSize, static_cast<ULONG>(std::count(content.begin(), content.end(), content[0])))
        << "torn file write";

    // Every container opens; a keyed one signs with the key it reports.
    ULONG size = 0;
    // The call with a null list only asks for the size; the second call fills the buffer. The two
    // extra zero bytes keep the list terminated whatever the driver writes at its end.
    ASSERT_EQ(SAR_OK, skf.EnumContainer(app, nullptr, &size));
    std::vector<char> list(size + 2, '\0');
    ASSERT_EQ(SAR_OK, skf.EnumContainer(app, list.data(), &size));
    auto names = splitNameList(list.data(), size);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "keep"));
    // Allowed names are "keep" and a 'c' followed by digits alone: "c12" passes, while "c" and
    // "c1x" fail, so a half-written name shows up here.
    for (auto &name : names)
        EXPECT_TRUE(name == "keep" || (name.size() > 1 && name[0] == 'c' &&
                                       name.find_first_not_of("0123456789", 1) == std::string::npos))
            << name;
    Bytes e = digest("SM3", toBytes("after the kill"));
    for (auto &name : names) {
        SCOPED_TRACE(name);
        HCONTAINER c = nullptr;
        ASSERT_EQ(SAR_OK, skf.OpenContainer(app, name.data(), &c));
        // 99 is neither accepted type, so a call that returns SAR_OK without setting the type
        // fails the next check.
        ULONG type = 99;
        ASSERT_EQ(SAR_OK, skf.GetContainerType(c, &type));
        // Type 2 is a container with an SM2 pair and type 0 one without a key. Both are legal for
        // the writer's containers, since a kill may fall between creating one and generating its
        // key.
        ASSERT_TRUE(type == 0 || type == 2) << type;
        if (type == 2) {
            ECCPUBLICKEYBLOB pub{};
            ULONG publen = sizeof pub;
            ASSERT_EQ(SAR_OK, skf.ExportPublicKey(c, TRUE, reinterpret_cast<BYTE *>(&pub), &publen));
            // This pair was generated before the first writer started, so its public key must come
            // through every kill byte for byte.
            if (name == "keep") {
                EXPECT_EQ(0, std::memcmp(&pub, &keepPub, sizeof pub));
            }
            ECCSIGNATUREBLOB sig{};
            // Signing uses the stored private half and the check below uses the exported public
            // half, so a container holding halves of two different pairs fails.
            ASSERT_EQ(SAR_OK, skf.ECCSignData(c, e.data(), 32, &sig));
            EXPECT_TRUE(sm2VerifyDigest(sm2KeyFromBlob(pub).get(), e, sig));
        } else {
            // "keep" had its key before any kill, so finding it without one means that stored data
            // was lost.
            EXPECT_NE("keep", name);
        }
        skf.CloseContainer(c);
    }
    skf.CloseApplication(app);
    skf.DisConnectDev(dev);
}

TEST_F(SkfReliabilityTest, KilledWriterLeavesTheOldOrTheNewState) {
    HAPPLICATION app = createApp("APP", SECURE_ANYONE_ACCOUNT, 10);
    ASSERT_NE(nullptr, app);
    ULONG retry = 0;
    std::string pin = kUserPin, file = "state";
    ASSERT_EQ(SAR_OK, skf.VerifyPIN(app, USER_TYPE, pin.data(), &retry));
    ASSERT_EQ(SAR_OK, skf.CreateFile(app, file.data(), kFileSize, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    ECCPUBLICKEYBLOB keepPub = genSm2(createContainer(app, "keep"));
    // The setup handles are closed and both lists emptied, so no closed handle stays in them. From
    // here on expectConsistent opens its own device, application and containers.
    for (HCONTAINER c : openContainers) skf.CloseContainer(c);
    openContainers.clear();
    for (HAPPLICATION h : openApps) skf.CloseApplication(h);
    openApps.clear();

    // The seed decides how many lines are awaited and how long the delay is. It is put in the
    // trace so that a failing run's choices can be repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int rounds = 0;
    for (int kill = 0; kill < 5; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ChildProcess writer({"write", devName, "APP", kUserPin, kOtherPin});
        ASSERT_TRUE(writer.started());
        std::string progress;
        // One to three progress lines are awaited, so the kill hits a writer that is already at
        // work and not one still starting.
        int wanted = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < wanted; ++i) {
            ASSERT_TRUE(writer.readLine(&progress)) << "writer stopped by itself: status " << writer.wait();
            ++rounds;
        }
        ::usleep(rng() % 20000);
        // The delay before this is 0 to 19999 microseconds, which spreads the kills over different
        // points of the writer's work.
        writer.kill();
        // 128 + SIGKILL shows that the writer died of the signal; one that had already exited by
        // itself would give another status.
        EXPECT_EQ(128 + SIGKILL, writer.wait());
        // An ASSERT inside the helper only leaves the helper, so this wrapper is what stops the
        // loop after a broken state.
        ASSERT_NO_FATAL_FAILURE(expectConsistent(skf, devName, keepPub));
    }
    // Each of the five kills follows at least one progress line, so five is the lowest possible
    // total.
    EXPECT_GE(rounds, 5);
}

TEST_F(SkfReliabilityTest, TwoProcessesSignAtOnceOnOneDevice) {
    HAPPLICATION app = userApp();
    ASSERT_NE(nullptr, app);
    Pkey key = sm2KeyFromBlob(genSm2(createContainer(app, "C")));
    constexpr int kSignatures = 20;
    // Both children are started before any output is read, so that their signing can overlap. They
    // use the same container and so the same private key.
    ChildProcess first({"sign", devName, "APP", kUserPin, "C", std::to_string(kSignatures)});
    ChildProcess second({"sign", devName, "APP", kUserPin, "C", std::to_string(kSignatures)});
    ASSERT_TRUE(first.started() && second.started());
    for (ChildProcess *child : {&first, &second}) {
        int verified = 0;
        std::string l;
        // The loop ends when a child has no more lines; the count and exit status below catch one
        // that stopped early.
        while (child->readLine(&l)) {
            std::istringstream in(l);
            std::string eHex, rsHex;
            in >> eHex >> rsHex;
            Bytes rs = fromHex(rsHex);
            ASSERT_EQ(64u, rs.size()) << l;
            ECCSIGNATUREBLOB sig{};
            // The child prints r and s as 32 bytes each. They go into the lower half of the
            // 64-byte fields, and the upper 32 bytes stay zero from the initialiser.
            std::memcpy(sig.r + 32, rs.data(), 32);
            std::memcpy(sig.s + 32, rs.data() + 32, 32);
            EXPECT_TRUE(sm2VerifyDigest(key.get(), fromHex(eHex), sig)) << l;
            ++verified;
        }
        EXPECT_EQ(0, child->wait());
        EXPECT_EQ(kSignatures, verified);
    }
}

TEST_F(SkfReliabilityTest, LockTimeoutIsHonouredAcrossProcesses) {
    ChildProcess holder({"hold-lock", devName});
    std::string l;
    ASSERT_TRUE(holder.readLine(&l));
    ASSERT_EQ("locked", l);
    // The holder has already reported "locked", so this attempt cannot win a race for the lock and
    // has to run into its timeout.
    EXPECT_EQ(SAR_TIMEOUTERR, skf.LockDev(dev, 100));
    // Closing its input is what lets the holder finish. Waiting for its exit ensures that the lock
    // is free before the next attempt.
    holder.closeStdin();
    EXPECT_EQ(0, holder.wait());
    ASSERT_EQ(SAR_OK, skf.LockDev(dev, 100));
    EXPECT_EQ(SAR_OK, skf.UnlockDev(dev));
}

// The retry count a wrong PIN reports is already stored: a process killed
// right after the answer leaves it behind.
TEST_F(SkfReliabilityTest, WrongPinCountIsStoredBeforeTheAnswer) {
    HAPPLICATION app = createApp("APP");
    ASSERT_NE(nullptr, app);
    ChildProcess guesser({"wrong-pin", devName, "APP"});
    std::string l;
    ASSERT_TRUE(guesser.readLine(&l)) << "status " << guesser.wait();
    guesser.kill();
    EXPECT_EQ(128 + SIGKILL, guesser.wait());
    // The line is the remaining count the child was told after one wrong guess.
    EXPECT_EQ(std::to_string(kUserRetries - 1), l);
    ULONG max = 0, remain = 0;
    BOOL dflt = FALSE;
    ASSERT_EQ(SAR_OK, skf.GetPINInfo(app, USER_TYPE, &max, &remain, &dflt));
    // This application handle was opened before the guess, so a count remembered from that time
    // would still be kUserRetries. The value has to come from what the killed process stored.
    EXPECT_EQ(kUserRetries - 1, remain);
}

// A holder that dies does not leave the device locked.
TEST_F(SkfReliabilityTest, KilledLockHolderReleasesTheDevice) {
    ChildProcess holder({"hold-lock", devName});
    std::string l;
    ASSERT_TRUE(holder.readLine(&l));
    ASSERT_EQ("locked", l);
    holder.kill();
    EXPECT_EQ(128 + SIGKILL, holder.wait());
    // The holder had no chance to unlock, so success here depends on the lock going away with its
    // process. The timeout is longer than the 100 used above, which leaves time for that.
    ASSERT_EQ(SAR_OK, skf.LockDev(dev, 2000));
    EXPECT_EQ(SAR_OK, skf.UnlockDev(dev));
}

}  // namespace
}  // namespace skfconf
