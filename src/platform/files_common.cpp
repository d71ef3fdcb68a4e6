// The parts of InputFile and ReplacingOutputFile that do not depend on the
// platform: the block, the buffered reads and writes through it, and the
// steps of committing or discarding the output (over the calls of
// files_internal.h that each platform makes).
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace tevo::platform {

namespace files_internal {

void BlockDeleter::operator()(uint8_t *block) const {
    OPENSSL_cleanse(block, kFileBlockLen);
    delete[] block;
}

Block newBlock() { return Block(new (std::nothrow) uint8_t[kFileBlockLen]); }

uint32_t nextTempNumber() {
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1);
}

}  // namespace files_internal

using files_internal::closeFd;
using files_internal::readOnce;
using files_internal::removeName;
using files_internal::replaceName;
using files_internal::syncFd;
using files_internal::writeAll;

void InputFile::close() {
    closeFd(&fd_);
    size_ = 0;
    held_ = used_ = 0;
    block_.reset();
}

size_t InputFile::read(void *buf, size_t n) {
    if (fd_ < 0) return 0;
    auto *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        if (used_ < held_) {
            const size_t take = held_ - used_ < n - done ? held_ - used_ : n - done;
            std::memcpy(p + done, block_.get() + used_, take);
            used_ += take;
            done += take;
            continue;
        }
        used_ = held_ = 0;
        if (n - done >= kFileBlockLen) {
            // A request of a whole block or more goes around the block.
            const size_t got = readOnce(fd_, p + done, kFileBlockLen);
            if (got == 0) break;
            done += got;
        } else {
            held_ = readOnce(fd_, block_.get(), kFileBlockLen);
            if (held_ == 0) break;
        }
    }
    return done;
}

bool ReplacingOutputFile::flush() {
    const bool ok = writeAll(fd_, block_.get(), held_);
    held_ = 0;
    return ok;
}

size_t ReplacingOutputFile::write(const void *data, size_t n) {
    if (fd_ < 0) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < n) {
        if (held_ == kFileBlockLen && !flush()) break;
        const size_t take = kFileBlockLen - held_ < n - done ? kFileBlockLen - held_ : n - done;
        std::memcpy(block_.get() + held_, p + done, take);
        held_ += take;
        done += take;
    }
    return done;
}

bool ReplacingOutputFile::commit() {
    if (fd_ < 0) return false;
    // The data is on its storage before the name points at it, so that a
    // crash cannot leave a complete-looking name over missing data.
    bool ok = flush() && syncFd(fd_);
    ok = closeFd(&fd_) && ok;
    if (ok) ok = replaceName(tempPath_, finalPath_);
    if (!ok) removeName(tempPath_);
    tempPath_.clear();
    finalPath_.clear();
    block_.reset();
    return ok;
}

void ReplacingOutputFile::discard() {
    held_ = 0;
    block_.reset();
    if (fd_ < 0 && tempPath_.empty()) return;
    closeFd(&fd_);
    removeName(tempPath_);
    tempPath_.clear();
    finalPath_.clear();
}

}  // namespace tevo::platform
