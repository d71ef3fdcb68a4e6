/*
 * Moves bytes between files or standard streams and the text forms the tool offers. Input is read
 * whole under a size limit and, if asked, decoded from hexadecimal; output is encoded in memory
 * first and then written in one go. The parse functions turn an option's text into the Format that
 * writeOutput acts on. An unknown format name is a UsageError, while failed decoding or writing is
 * a runtime_error.
 */
#include "byte_io.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "options.h"

namespace saftool {
namespace {

struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Base64 in lines of 64 characters, each ended by a line feed.
std::string toBase64Lines(const Bytes &data) {
    std::string out;
    // 48 bytes make 64 characters, and being a multiple of 3 they leave no padding inside the
    // text; only the last line can end in "=".
    constexpr size_t kBytesPerLine = 48;
    for (size_t at = 0; at < data.size(); at += kBytesPerLine) {
        const size_t n = std::min(kBytesPerLine, data.size() - at);
        // One more than the 64 characters, for the terminating zero EVP_EncodeBlock writes.
        unsigned char line[65];
        const int len = EVP_EncodeBlock(line, data.data() + at, static_cast<int>(n));
        out.append(reinterpret_cast<const char *>(line), static_cast<size_t>(len));
        out.push_back('\n');
    }
    return out;
}

}  // namespace

Format parseFormat(const std::string &text) {
    if (text == "hex") return Format::Hex;
    if (text == "bin" || text == "binary") return Format::Binary;
    throw UsageError("--format is hex or bin");
}

Format parseEncodedFormat(const std::string &text) {
    if (text == "hex") return Format::Hex;
    if (text == "der" || text == "bin" || text == "binary") return Format::Binary;
    if (text == "base64") return Format::Base64;
    if (text == "pem") return Format::Pem;
    throw UsageError("--format is der (or bin), hex, base64 or pem");
}

Bytes readInput(const std::optional<std::string> &path, bool hex, uint64_t limit, const std::string &limitText) {
    InputFile in(path);
    if (!hex) return readAll(in, limit, limitText);
    // Room for two digits and a separator per byte, and a line or so more.
    Bytes text = readAll(in, limit * 3 + 1024, limitText);
    Bytes out;
    try {
        out = fromHex(std::string(text.begin(), text.end()));
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(in.name() + ": " + e.what());
    }
    // The limit on the text is loose: for a limit of 100 it allows 1324 characters, which without
    // separators decode to 662 bytes, so the decoded size needs its own check.
    if (out.size() > limit)
        throw std::runtime_error(in.name() + " holds " + std::to_string(out.size()) + " bytes: " + limitText);
    return out;
}

void writeOutput(const std::optional<std::string> &path, const Bytes &data, Format format, const char *pemLabel) {
    std::string text;
    const uint8_t *p = data.data();
    size_t n = data.size();
    if (format != Format::Binary) {
        if (format == Format::Hex) text = toHex(data) + "\n";
        if (format == Format::Base64) text = toBase64Lines(data);
        if (format == Format::Pem)
            text = std::string("-----BEGIN ") + pemLabel + "-----\n" + toBase64Lines(data) + "-----END " + pemLabel +
                   "-----\n";
        // p now points into text, which is declared outside this block so that it outlives the
        // write.
        p = reinterpret_cast<const uint8_t *>(text.data());
        n = text.size();
    }
    if (isStdStream(path)) {
        if (std::fwrite(p, 1, n, stdout) != n || std::fflush(stdout) != 0)
            throw std::runtime_error("cannot write standard output");
        return;
    }
    FilePtr f(std::fopen(path->c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot create " + *path + ": " + std::strerror(errno));
    // FileClose drops the result of fclose, so the flush is what brings a failed write to light
    // here.
    if (std::fwrite(p, 1, n, f.get()) != n || std::fflush(f.get()) != 0)
        throw std::runtime_error("cannot write " + *path + ": " + std::strerror(errno));
}

std::string toHex(const uint8_t *data, size_t len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
    }
    return out;
}

Bytes fromHex(const std::string &text) {
    Bytes out;
    // -1 means no first digit is waiting. White space is skipped even between the digits of a
    // pair, so "4 1" gives 0x41, while "41 4" ends with a digit waiting and is refused.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        int v = hexValue(c);
        if (v < 0) throw std::runtime_error("not hexadecimal text");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::runtime_error("odd number of hexadecimal digits");
    return out;
}

}  // namespace saftool
