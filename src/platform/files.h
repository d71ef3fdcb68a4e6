// Files named by the caller: a file read from start to end, and an output
// file that appears under its name only once it is complete.
//
// Paths are byte strings in the system's ANSI code page (see codepage.h)
// handed to the operating system as they are; sizes and offsets are 64-bit,
// so files above 4 GiB are seen whole.  Only regular files are read or
// written here.  A path holding a zero byte names no file.
//
// Both kinds move data to and from the system in blocks of kFileBlockLen
// bytes however small the caller's pieces are (system calls are costly), so
// each open file holds one such block of memory, whatever the file's size.
// The block is wiped when the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tevo::platform {

inline constexpr size_t kFileBlockLen = 1024 * 1024;

namespace files_internal {
// A block of kFileBlockLen bytes, wiped and freed when it goes.
struct BlockDeleter {
    void operator()(uint8_t *block) const;
};
using Block = std::unique_ptr<uint8_t[], BlockDeleter>;
}  // namespace files_internal

// A regular file open for reading, closed when the object goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Opens `path` for reading and learns its size; false (nothing open)
    // when it does not open, is not a regular file, or there is no memory
    // for its block.
    bool open(const std::string &path);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // The file's size in bytes when it was opened.
    uint64_t size() const { return size_; }

    // Reads up to `n` bytes from the current position; the number read,
    // fewer than `n` only at the end of the file or on a read error.
    size_t read(void *buf, size_t n);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    files_internal::Block block_;
    size_t held_ = 0;  // bytes of the block read from the file
    size_t used_ = 0;  // of which already handed out
};

// An output file written beside its final name, under a temporary hidden
// name in the same folder (".<name>.part-<pid>-<n>"), and renamed onto the
// final name by commit(): readers of the final name see either what was
// there before or the whole new file, never a part of it.  Without a
// successful commit() (a failed step, an early return) the temporary file
// is removed and the final name is left as it was.
//
// An existing final name is followed through symbolic links; it must be a
// regular file that the caller may write (as an open for writing requires),
// and the new file takes its permission bits.  A new file gets the usual
// permissions of a created file (0666 less the process's umask).
class ReplacingOutputFile {
public:
    ReplacingOutputFile() = default;
    ~ReplacingOutputFile() { discard(); }
    ReplacingOutputFile(const ReplacingOutputFile &) = delete;
    ReplacingOutputFile &operator=(const ReplacingOutputFile &) = delete;

    // Creates the temporary file for `path`; false when `path` names
    // something that cannot be written as a regular file, its folder takes
    // no new file, or there is no memory for the block.
    bool open(const std::string &path);
    bool isOpen() const { return fd_ >= 0; }

    // Takes all `n` bytes; the number taken, fewer when passing a full
    // block to the system failed.  A write error can also show only at
    // commit(), when the last block goes.
    size_t write(const void *data, size_t n);

    // Writes what is held, flushes the file to its storage, closes it and
    // renames it onto the final name; false (and nothing left behind) when
    // any step fails.
    bool commit();

    // Closes and removes the temporary file (nothing when none is open).
    void discard();

private:
    bool flush();

    int fd_ = -1;
    std::string finalPath_;
    std::string tempPath_;
    files_internal::Block block_;
    size_t held_ = 0;  // bytes of the block not yet written
};

}  // namespace tevo::platform
