// SKF_LockDev: one holder per device across the threads of this process
// (a holder table with a condition variable) and across processes (a
// whole-file lock, tryLockFile, on a lock file in the store folder, mode 0600
// like every file there).
#include "driver/token.h"

#include "core/store_files.h"

#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace softskf::drv {

namespace {

// The holder of a device: a handle and the thread that locked with it, so
// threads sharing one handle are serialised too.
struct Holder {
    uintptr_t handle;
    std::thread::id thread;
};

struct ProcessLocks {
    std::mutex mu;
    std::condition_variable cv;
    std::map<int64_t, Holder> holders;
};

ProcessLocks *g_locks = nullptr;

ProcessLocks &locks() {
    if (!g_locks) g_locks = new ProcessLocks;
    return *g_locks;
}

using Clock = std::chrono::steady_clock;

}  // namespace

void freeProcessLocks() {
    delete g_locks;
    g_locks = nullptr;
}

void releaseProcessLock(int64_t deviceId, uintptr_t holder) {
    if (!g_locks) return;
    ProcessLocks &p = locks();
    {
        std::lock_guard<std::mutex> lk(p.mu);
        auto it = p.holders.find(deviceId);
        if (it == p.holders.end() || it->second.handle != holder) return;
        p.holders.erase(it);
    }
    p.cv.notify_all();
}

ULONG lockDevice(const std::shared_ptr<DeviceObj> &dev, ULONG timeoutMs) {
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lk(token().mu);
        path = token().store().folder() + "/lock-" + std::to_string(dev->deviceId);
    }
    ProcessLocks &p = locks();
    {
        std::unique_lock<std::mutex> lk(p.mu);
        auto it = p.holders.find(dev->deviceId);
        if (it != p.holders.end() && it->second.handle == dev->self && it->second.thread == std::this_thread::get_id())
            return SAR_OK;  // held already by this handle in this thread
        auto free = [&] { return p.holders.find(dev->deviceId) == p.holders.end(); };
        if (forever)
            p.cv.wait(lk, free);
        else if (!p.cv.wait_until(lk, deadline, free))
            return SAR_TIMEOUTERR;
        p.holders[dev->deviceId] = Holder{dev->self, std::this_thread::get_id()};
    }
    OwnedFd fd;
    try {
        fd = openOwnerOnly(path, O_RDWR);
    } catch (const std::exception &e) {
        logError("SKF_LockDev: %s", e.what());
        releaseProcessLock(dev->deviceId, dev->self);
        return SAR_FAIL;
    }
    for (;;) {
        if (tryLockFile(fd.get())) break;
        if (!forever && Clock::now() >= deadline) {
            fd.reset();
            releaseProcessLock(dev->deviceId, dev->self);
            return SAR_TIMEOUTERR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard<std::recursive_mutex> lk(token().mu);
    dev->lockFd = fd.release();
    return SAR_OK;
}

ULONG unlockDevice(DeviceObj &dev) {
    if (dev.lockFd < 0) return SAR_OK;
    unlockFile(dev.lockFd);
    OwnedFd(dev.lockFd).reset();
    dev.lockFd = -1;
    releaseProcessLock(dev.deviceId, dev.self);
    return SAR_OK;
}

}  // namespace softskf::drv
