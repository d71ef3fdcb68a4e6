// gm-tsp: the GM timestamp web service the store's configuration names
// (time, seal, verify), and setting that endpoint (endpoint).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions.h"
#include "byte_io.h"
#include "commands.h"
#include "gm_tsp_config.h"
#include "library_limits.h"
#include "session.h"
#include "store_home.h"
#include "tool_layout.h"
#include "tool_runner.h"

namespace saftool {
namespace {

namespace fs = std::filesystem;

// The algorithm types of SAF_Ext_GM_Tsp_SealTimeStamp.
constexpr SGD_UINT32 kTspAlgRsa = 0x00010000, kTspAlgSm2 = 0x00020100;
// The texts the library answers: at most 8192 bytes.
constexpr uint64_t kMaxStampText = 8192;
// The largest TSA certificate text that verify reads, 1048576 bytes; the same number goes into the
// error message.
constexpr uint64_t kMaxTsaCertFile = 1 << 20;

// Takes a non-const reference because a const buffer's data() would give a const pointer, so
// callers keep data, stamp and certificate in non-const variables.
SGD_UCHAR *bytesOf(Bytes &b) { return b.data(); }
// Narrows without a check, so callers bound the size first: data stops at kMaxCallLen, the
// 1879048192 bytes of the help text, which is below the 4294967296 where the cast would wrap.
SGD_UINT32 len32(size_t n) { return static_cast<SGD_UINT32>(n); }

// With an empty store folder this becomes the relative path TEVO/config/..., looked up in the
// current directory; runEndpoint tests for the empty folder for that reason.
fs::path configPath() { return fs::path(storeFolder()) / "TEVO/config" / kConfigName; }

// Reads the whole file in binary mode, so line endings stay as they are and runEndpoint can put
// back exactly the bytes it read. An empty file gives an empty string, not an error.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A failed exchange: the library says SAR_UnknownErr for all of them, and
// why in its log.  Without an endpoint in the configuration, say that.
SafError exchangeError(const char *call, uint32_t rv) {
    std::error_code ec;
    // This test comes first because a missing endpoint is something the user can mend directly,
    // whatever code the library gave. The error_code form of exists does not throw: a path that
    // cannot be examined counts as absent, and the call's own error is reported below.
    if (fs::exists(configPath(), ec) && !configuredGmTspEndpoint(readText(configPath())))
        return SafError(call, rv,
                        " (the configuration " + configPath().string() +
                            " names no GM timestamp service: set one with `saftool gm-tsp endpoint URL` or "
                            "`saftool init --gm-tsp URL`)");
    // Only this code gets the pointer to the log; any other one is specific enough to be passed on
    // as it is.
    if (rv == SAR_UnknownErr)
        return SafError(call, rv,
                        " (the exchange with the GM timestamp service failed or it refused: the library's log in " +
                            (fs::path(storeFolder()) / "TEVO/log").string() + " says why)");
    return SafError(call, rv);
}

// Calls `call(buffer, &len)` with room for `room` bytes, and once more with
// the length the library asked for when the reply was longer.
template <typename Call>
Bytes replyText(const char *name, size_t room, Call call) {
    // The buffer starts at the caller's guess. For example, with room 256 and a reply of 300
    // bytes, the first call fails with SAR_IndataErr and len 300, the buffer grows to 300, and the
    // second call fills it.
    Bytes out(room);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Set anew on each pass, since len goes in as the room available and comes back as the
        // length used or wanted.
        SGD_UINT32 len = len32(out.size());
        const uint32_t rv = call(out.data(), &len);
        // SAR_IndataErr alone does not mean a short buffer, so the reported length must also
        // exceed the room given. On the second pass the same answer counts as a failure, which
        // keeps a reply that goes on growing from looping.
        if (rv == SAR_IndataErr && len > out.size() && attempt == 0) {
            out.resize(len);
            continue;
        }
        if (rv != SAR_Ok) throw exchangeError(name, rv);
        // Cuts the buffer to the reply, so callers can take size() as the length of the text.
        out.resize(len);
        return out;
    }
    throw SafError(name, SAR_IndataErr);
}

// Written by length, so the text needs no terminating zero. The line feed added here suits a
// terminal; runSeal goes through writeOutput instead, because its stamp must stay byte for byte as
// it came.
void printText(const Bytes &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::printf("\n");
}

int runTime(const Options &) {
    Session s;
    // 256 bytes is only the first guess for the time text; replyText asks again if the service
    // sends more.
    printText(replyText("SAF_Ext_GM_Tsp_GetTime", 256,
                        [&](SGD_UCHAR *buf, SGD_UINT32 *len) { return SAF_Ext_GM_Tsp_GetTime(s.handle(), buf, len); }));
    return 0;
}

// Shared by seal and verify, so both hold the data to the same bounds. The data is read whole, as
// the library takes it in one call.
Bytes readData(const Options &o) {
    const std::string limit = "the service takes 1 to " + std::to_string(kMaxCallLen) + " bytes (one library call)";
    InputFile in(o.get("in"));
    Bytes data = readAll(in, kMaxCallLen, limit);
    // The limit given to readAll is an upper bound, so the empty input needs a test of its own.
    if (data.empty()) throw std::runtime_error(in.name() + " is empty: " + limit);
    return data;
}

// The algorithm and the data are settled before the session is opened, so a bad option or
// unreadable input ends the command before any exchange with the service.
int runSeal(const Options &o) {
    const KeyAlg alg = parseAlg(o.get("alg", "sm2"));
    Bytes data = readData(o);
    Session s;
    const Bytes stamp = replyText("SAF_Ext_GM_Tsp_SealTimeStamp", kMaxStampText, [&](SGD_UCHAR *buf, SGD_UINT32 *len) {
        // Any algorithm other than SM2 is sent as the RSA type, so a further KeyAlg value would
        // need its own case here.
        return SAF_Ext_GM_Tsp_SealTimeStamp(s.handle(), alg == KeyAlg::Sm2 ? kTspAlgSm2 : kTspAlgRsa, bytesOf(data),
                                            len32(data.size()), buf, len);
    });
    writeOutput(o.get("out"), stamp, Format::Binary);
    return 0;
}

int runVerify(const Options &o) {
    if (!o.has("stamp")) throw UsageError("--stamp FILE is required");
    // Standard input can be consumed by one reader only. Each test counts as 0 or 1, so a sum of 2
    // or 3 means that inputs compete for it. The certificate is counted only when --tsa-cert is
    // given, because without it no certificate is read.
    const int fromStdin =
        isStdStream(o.get("stamp")) + isStdStream(o.get("in")) + (o.has("tsa-cert") && isStdStream(o.get("tsa-cert")));
    if (fromStdin > 1) throw UsageError("two inputs read standard input: give files");
    Bytes stamp = readInput(o.get("stamp"), false, kMaxStampText,
                            "a seal timestamp is at most " + std::to_string(kMaxStampText) + " bytes");
    if (stamp.empty()) throw std::runtime_error("the seal timestamp " + *o.get("stamp") + " is empty");
    // Stays empty without --tsa-cert, and the call below then passes a null pointer with length 0.
    Bytes cert;
    if (o.has("tsa-cert"))
        cert = readInput(o.get("tsa-cert"), false, kMaxTsaCertFile,
                         "a TSA certificate text is at most " + std::to_string(kMaxTsaCertFile) + " bytes");
    Bytes data = readData(o);
    Session s;
    // A refusal by the service arrives as an error code, which replyText turns into an exception,
    // so the line saying the stamp is verified is printed only after SAR_Ok.
    const Bytes time = replyText("SAF_Ext_GM_Tsp_VerifyTimeStamp", 256, [&](SGD_UCHAR *buf, SGD_UINT32 *len) {
        return SAF_Ext_GM_Tsp_VerifyTimeStamp(s.handle(), bytesOf(data), len32(data.size()), bytesOf(stamp),
                                              len32(stamp.size()), cert.empty() ? nullptr : bytesOf(cert),
                                              len32(cert.size()), buf, len);
    });
    std::printf("seal timestamp verified: ");
    printText(time);
    return 0;
}

// Rewrites the store's configuration with the endpoint and signs it again
// (saf-config-sign, the development key, as init does).
int runEndpoint(const Options &o) {
    // The first positional word is the action itself, so the URL is the second: in "gm-tsp
    // endpoint URL" the list holds two entries.
    if (o.positional().size() < 2) throw UsageError("give the endpoint URL");
    const std::string endpoint = o.positional()[1];
    checkGmTspEndpoint(endpoint, "the endpoint");
    // 0 stands for no --timeout given; the accepted values start at 1, so the two cannot be
    // confused.
    const unsigned timeout = o.has("timeout") ? parseGmTspTimeout(*o.get("timeout"), "--timeout") : 0;
    const fs::path config = configPath();
    std::error_code ec;
    if (storeFolder().empty() || !fs::exists(config, ec))
        throw std::runtime_error("no store configuration " + config.string() + " (make a store with saftool init)");
    // Looked for before the configuration is touched: without the signer the new text could not be
    // signed, and the old signature would no longer fit it.
    const std::string signer = programPath("saf-config-sign");
    if (!fs::exists(signer, ec)) throw std::runtime_error("missing " + signer + " (build the project first)");
    // Kept in memory until signing has succeeded, as the text to go back to. The new text is also
    // built in full before the first write, so an error in building it leaves the file alone.
    const std::string before = readText(config);
    const std::string text = withGmTspElements(before, gmTspElements(endpoint, timeout));
    // Writes a neighbour file and renames it over the configuration, so a write that fails halfway
    // leaves the old file in place. The neighbour lies in the same folder, which keeps the rename
    // within one file system.
    auto replace = [&](const std::string &content) {
        const fs::path tmp = config.string() + ".new";
        {
            // The inner block closes the stream before the rename, which Windows needs for a file
            // still open. Truncating disposes of a .new file left from an earlier run.
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << content;
            // The flush pushes buffered bytes out, so that a full disk shows here and not after
            // the rename.
            if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, config);
    };
    // Must come before signing, because the signer is given the path of the configuration and not
    // its text.
    replace(text);
    const std::string log = (config.parent_path() / ".saf-config-sign.log").string();
    try {
        runTool({signer, config.string()}, "saf-config-sign", log);
    } catch (...) {
        // The signature still matches the configuration as it was.
        replace(before);
        // The error_code form keeps a failed removal from throwing, which would replace the
        // signing error that is rethrown next.
        fs::remove(log, ec);
        throw;
    }
    fs::remove(log, ec);
    std::printf("GM timestamp endpoint set in %s: %s\n", config.string().c_str(), endpoint.c_str());
    return 0;
}

// Maps each action word to the options it takes and its handler. The option list in gmTspCommands
// is the union of these lists, so an option added to an action belongs in both.
const std::vector<Action> &actions() {
    static const std::vector<Action> all = {
        {"time", {}, runTime},
        {"seal", {"alg", "in", "out"}, runSeal},
        {"verify", {"in", "stamp", "tsa-cert"}, runVerify},
        {"endpoint", {"timeout"}, runEndpoint, 1},
    };
    return all;
}

int runGmTsp(const Options &o) { return runAction("gm-tsp", actions(), o); }

}  // namespace

const std::vector<Command> &gmTspCommands() {
    static const std::vector<Command> cmds = {
        {"gm-tsp",
         "the GM timestamp web service: its time, seal timestamps and their check",
         "saftool gm-tsp time\n"
         "       saftool gm-tsp seal [--alg sm2|rsa] [--in FILE] [--out FILE]\n"
         "       saftool gm-tsp verify --stamp FILE [--in FILE] [--tsa-cert FILE]\n"
         "       saftool gm-tsp endpoint URL [--timeout SECONDS]\n"
         "  One SOAP call each to the service of the store's configuration (its\n"
         "  tsp_endpoint: set it with `saftool init --gm-tsp URL` or with `gm-tsp\n"
         "  endpoint`).\n"
         "  time              prints the service's current time\n"
         "  seal              a seal timestamp over the data: --alg sm2 (the default)\n"
         "                    or rsa; --in the data (default: standard input), 1 to\n"
         "                    1879048192 bytes (one library call); --out the\n"
         "                    service's sealData text, as it came (no line feed\n"
         "                    added; default: standard output)\n"
         "  verify            the service's check of the seal timestamp --stamp FILE\n"
         "                    over the data --in FILE (default: standard input), with\n"
         "                    the TSA certificate text --tsa-cert FILE if given; prints\n"
         "                    the time the stamp states.  Exit code 0 when the service\n"
         "                    accepts it\n"
         "  endpoint URL      writes URL into the store's configuration and signs it\n"
         "                    again with saf-config-sign: one http:// or https:// URL\n"
         "                    of at most 255 characters, without blanks (the library\n"
         "                    reads the configuration's texts without them); --timeout\n"
         "                    the connect, send and receive limits in seconds (1 to\n"
         "                    3600; without it the library's 30)\n"
         "  An https service's certificate is checked against $SSL_CERT_FILE when set,\n"
         "  else the system's trust store.  A failed exchange or a refusal by the\n"
         "  service is 0x02000001; the library's log (TEVO/log in the store) says why.",
         {"alg", "in", "out", "stamp", "tsa-cert", "timeout"},
         {},
         runGmTsp,
         2},
    };
    return cmds;
}

}  // namespace saftool
