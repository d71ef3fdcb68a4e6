/*
 * Obtains a PIN from the first source that has one: the option, the environment variable, or a
 * question on the terminal. Each platform has its own prompt, built the same way: open the
 * terminal itself, write the question, turn echo off in an inner block, and read one character at
 * a time up to the newline. Guard objects close the handles and put the terminal mode back, also
 * when an exception leaves the block. A new PIN that comes from the prompt is asked for twice and
 * compared.
 */
#include "pin_input.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace saftool {
namespace {

#if defined(_WIN32)
// The console's own input and output (CONIN$, CONOUT$), whatever the
// standard streams are; echo is off while the PIN is typed.
class Console {
public:
    Console()
        : in_(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr)),
          out_(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr)) {}
    ~Console() {
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;
    // GetConsoleMode fails on a handle that is not a console, so prompt can refuse before it
    // writes or reads anything.
    bool usable() const {
        DWORD mode = 0;
        return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE && GetConsoleMode(in_, &mode);
    }
    HANDLE in() const { return in_; }
    void write(const std::string &text) const {
        DWORD n = 0;
        WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    }

private:
    HANDLE in_, out_;
};

// Restores the console's input mode however the read ends.
class EchoOff {
public:
    explicit EchoOff(HANDLE in) : in_(in) {
        // The destructor writes saved_ back only when active_ is set, that is, when the old mode
        // was read and the new one was accepted.
        if (GetConsoleMode(in_, &saved_))
            active_ = SetConsoleMode(in_, (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                              ENABLE_PROCESSED_INPUT) != 0;
    }
    ~EchoOff() {
        if (active_) SetConsoleMode(in_, saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    HANDLE in_;
    DWORD saved_ = 0;
    bool active_ = false;
};

Pin prompt(const std::string &what) {
    Console console;
    if (!console.usable())
        throw std::runtime_error("no " + what + ": give it with an option or the environment (no console to ask on)");
    console.write(what + ": ");
    Pin pin;
    {
        // The guard must end before console does, since it restores the mode through console's
        // handle; the inner block sees to that.
        EchoOff quiet(console.in());
        char c = 0;
        DWORD n = 0;
        // A line ends with CR LF on the console.
        while (ReadFile(console.in(), &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r') pin.append(c);
        c = 0;
    }
    // With echo off the user's Enter does not show, so the line is ended here.
    console.write("\r\n");
    return pin;
}
#else
class TtyFd {
public:
    // O_NOCTTY keeps the open from making this the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    TtyFd() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TtyFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TtyFd(const TtyFd &) = delete;
    TtyFd &operator=(const TtyFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Restores the terminal's settings however the read ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            // ECHONL would still show the newline with ECHO off. ICANON below has the terminal
            // handle erasing, so read sees only the finished line.
            quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
            quiet.c_lflag |= ICANON;
            // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the
            // question do not become part of the PIN.
            active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// write may take only part of the text, so the loop goes on from where it stopped; an error ends
// it quietly.
void writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

Pin prompt(const std::string &what) {
    TtyFd tty;
    if (tty.get() < 0) throw std::runtime_error("no " + what + ": give it with an option or the environment (no terminal to ask on)");
    writeAll(tty.get(), what + ": ");
    Pin pin;
    {
        EchoOff quiet(tty.get());
        char c;
        while (::read(tty.get(), &c, 1) == 1 && c != '\n') pin.append(c);
        c = 0;
    }
    writeAll(tty.get(), "\n");
    return pin;
}
#endif

}  // namespace

Pin &Pin::operator=(Pin &&other) noexcept {
    // Without this test a self-assignment would wipe the PIN it is meant to keep.
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void Pin::wipe() {
    // The volatile pointer keeps the compiler from dropping writes to a buffer that is about to be
    // cleared.
    volatile char *p = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
    text_.clear();
}

// An option that is given wins even when it is empty, while an empty environment variable counts
// as unset.
Pin readPin(const std::optional<std::string> &option, const char *envName, const std::string &what) {
    if (option) return Pin(option->c_str());
    if (const char *v = std::getenv(envName); v && *v) return Pin(v);
    return prompt(what);
}

Pin readNewPin(const std::optional<std::string> &option, const char *envName, const std::string &what) {
    // The same test as in readPin, so this call returns the option or the variable and does not
    // prompt. A PIN from there is not asked for again.
    if (option || (std::getenv(envName) && *std::getenv(envName))) return readPin(option, envName, what);
    Pin first = prompt(what);
    Pin again = prompt(what + " again");
    if (first.text() != again.text()) throw std::runtime_error("the two " + what + "s differ");
    return first;
}

}  // namespace saftool
