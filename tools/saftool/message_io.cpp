/*
 * Reads a command's message into memory as raw bytes and maps the format words "der" and "pem" to
 * Format. The reader looks only at the first characters after blanks: a PEM opening line sends the
 * text through Base64 decoding, and anything else is returned as it was read. The encoded text is
 * first held to a looser bound worked out from the DER limit.
 */
#include "message_io.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "options.h"

namespace saftool {

Format parseDerOrPem(const std::string &text, const std::string &option) {
    if (text == "der") return Format::Binary;
    if (text == "pem") return Format::Pem;
    throw UsageError(option + " is der or pem");
}

Bytes readDerOrPem(const std::optional<std::string> &path, uint64_t limit, const std::string &what) {
    // PEM is a third longer than its DER, and a few lines more.
    InputFile in(path);
    // For a limit of 48000 the bound is 64000 Base64 characters, 2000 for a two-byte line end
    // after each 64 of them, and 4096 for the label lines: 70096.
    Bytes data =
        readAll(in, limit / 3 * 4 + limit / 48 * 2 + 4096, what + " is at most " + std::to_string(limit) + " bytes");
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: it holds no " + what);
    const std::string text(data.begin(), data.end());
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    if (text.compare(at, 11, "-----BEGIN ") != 0) {
        // The read bound left room for PEM, so raw bytes are held to the plain limit here.
        if (data.size() > limit)
            throw std::runtime_error(in.name() + " holds " + std::to_string(data.size()) + " bytes: " + what +
                                     " is at most " + std::to_string(limit) + " bytes");
        return data;
    }
    const size_t body = text.find('\n', at), end = text.find("-----END ", at);
    if (body == std::string::npos || end == std::string::npos || end < body)
        throw std::runtime_error(in.name() + ": unterminated PEM");
    std::string b64;
    for (size_t i = body; i < end; ++i)
        if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\t') b64.push_back(text[i]);
    // EVP_DecodeBlock works on whole groups of four characters.
    if (b64.size() % 4 != 0) throw std::runtime_error(in.name() + ": the PEM's Base64 is cut short");
    Bytes der(b64.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char *>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) throw std::runtime_error(in.name() + ": the PEM's Base64 does not decode");
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives 3, and the two '=' bring it down
    // to 1.
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '=' && len > 0; --i) --len;  // the padding
    der.resize(len);
    if (der.empty()) throw std::runtime_error(in.name() + " is empty: it holds no " + what);
    return der;
}

}  // namespace saftool
