// The data a command reads: a file, or standard input (no path or "-"),
// read in pieces so that memory stays flat whatever its size.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace saftool {

using Bytes = std::vector<uint8_t>;

// True for no path and "-": standard input or output.
bool isStdStream(const std::optional<std::string> &path);

class InputFile {
public:
    // Throws std::runtime_error when the file does not open.
    explicit InputFile(const std::optional<std::string> &path);
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const std::string &name() const { return name_; }
    // The bytes to read, when known (a regular file).
    std::optional<uint64_t> size() const { return size_; }
    // At most `cap` bytes into `buf`; 0 at the end.  Throws
    // std::runtime_error when the input cannot be read.
    size_t read(uint8_t *buf, size_t cap);

    // Call before the first read for rewind() to work: a file rewinds by
    // itself; what a pipe gives is copied, as it is read, to an unnamed
    // temporary file (in $TMPDIR, else /tmp; on Windows the system's
    // temporary folder).
    void keepForRewind();
    // Reads again from where the input started.
    void rewind();

private:
    UniqueFd file_;  // the file opened (not standard input)
    UniqueFd copy_;  // what a pipe gave, for rewind()
    int fd_ = 0;     // what read() reads
    bool seekable_ = false;
    bool copying_ = false;
    int64_t start_ = 0;
    std::optional<uint64_t> size_;
    std::string name_;
};

// The whole input when it holds at most `limit` bytes.  Otherwise throws
// std::runtime_error "<name> holds N bytes: <limitText>" -- before reading
// when the size is known, else after limit + 1 bytes.
Bytes readAll(InputFile &in, uint64_t limit, const std::string &limitText);

}  // namespace saftool
