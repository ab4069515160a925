/*
 * Turns the arguments into an Options value or a refusal with its reason, and writes the help
 * text. parseOptions walks the arguments once, storing values through two lookup tables that point
 * into a local Options. Options that exclude each other are compared only after that walk, so
 * their order on the command line makes no difference. answerStatus works on the result and relies
 * on those checks: next to a redirect, it takes a status outside 300 to 399 for the default.
 */
#include "listen/listen_options.h"

#include <charconv>
#include <functional>
#include <map>

#include "listen/loopback_service.h"

namespace listener {
namespace {

// One hour. The range text in the table of numbers and the usage text spell the limit out, so they
// change together with it.
constexpr int kMaxDelayMs = 3'600'000;

// Digits only: no sign, no spaces, no trailing text, within [low, high].
std::optional<int> parseNumber(const std::string& text, int low, int high) {
    // This check comes before from_chars, which would accept a leading minus. find_first_not_of
    // finds nothing in an empty text, hence the separate test.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    long long value = 0;
    // Twenty nines overflow even a long long and come back as an error, while 65536 for a port is
    // read and then fails the range.
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool hasControlCharacter(const std::string& text) {
    // The bytes are read as unsigned: where char is signed, those of a UTF-8 character would be
    // negative and count as below 0x20.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Stops at the first argument it cannot take and returns that reason. A repeated option overwrites
// the earlier value.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    // The value alone cannot tell whether --status was given: "--status 200" equals the default.
    bool statusGiven = false;
    auto fail = [](const std::string& message) { return ParsedOptions::refused(message); };

    const std::map<std::string, bool*> flags = {
        {"--verbose", &options.verbose}, {"--json", &options.json}, {"--hang", &options.hang}};
    struct Numeric {
        int* target;
        int low;
        int high;
        const char* range;
    };
    const std::map<std::string, Numeric> numbers = {
        {"--port", {&options.port, 0, 65535, "a port from 0 to 65535"}},
        {"--status", {&options.status, 200, 599, "a status from 200 to 599"}},
        {"--delay-ms", {&options.delayMs, 0, kMaxDelayMs, "from 0 to 3600000 milliseconds"}},
        {"--count", {&options.count, 1, 1'000'000'000, "a positive number of requests"}},
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Nothing after --help is looked at and no combination is checked, but an error before it
        // still wins.
        if (name == "--help" || name == "-h") {
            options.help = true;
            return ParsedOptions::accepted(options);
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            if (value) {
                return fail(name + " takes no value");
            }
            *flag->second = true;
            continue;
        }
        // For --redirect and --record this is the end iterator. Both branches below leave the
        // iteration before it is dereferenced.
        const auto number = numbers.find(name);
        if (number == numbers.end() && name != "--redirect" && name != "--record") {
            return fail(name.rfind("-", 0) == 0 ? unknownOption(arguments[i])
                                                : unexpectedArgument(arguments[i]));
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                return fail(name + " needs a value");
            }
            // The next argument is taken whatever it looks like, so "--port -1" is refused as a
            // bad port, not as an unknown option.
            value = arguments[++i];
        }
        if (name == "--redirect") {
            // A line break in the URL would end the Location header and start another one in the
            // answer.
            if (value->empty() || hasControlCharacter(*value)) {
                return fail("--redirect needs a URL without control characters");
            }
            options.redirect = *value;
            continue;
        }
        if (name == "--record") {
            if (value->empty()) {
                return fail("--record needs a folder");
            }
            options.record = *value;
            continue;
        }
        const Numeric& spec = number->second;
        const auto parsed = parseNumber(*value, spec.low, spec.high);
        if (!parsed) {
            return fail(name + " needs " + spec.range + ", not '" + *value + "'");
        }
        *spec.target = *parsed;
        statusGiven = statusGiven || name == "--status";
    }

    if (!options.redirect.empty()) {
        // Without statusGiven, a plain --redirect would be refused for the default status of 200.
        if (statusGiven && (options.status < 300 || options.status > 399)) {
            return fail("--status " + std::to_string(options.status) +
                        " and --redirect cannot be combined: a redirect's status is 300 to 399");
        }
    }
    // "--delay-ms 0" passes beside --hang, since it asks for no wait.
    if (options.hang && (statusGiven || !options.redirect.empty() || options.delayMs > 0)) {
        return fail(
            "--hang never answers: it cannot be combined with --status, --redirect or "
            "--delay-ms");
    }
    return ParsedOptions::accepted(options);
}

int answerStatus(const Options& options) {
    // A redirect's --status is 300 to 399; any other is the default, not given.
    const bool redirectStatus = options.status >= 300 && options.status <= 399;
    // With a redirect, the default 200 becomes 302 and a given 307 stays; without one, 404 stays
    // 404.
    return options.redirect.empty() || redirectStatus ? options.status : 302;
}

std::string usage() {
    const std::string bound = std::to_string(loopback::kMaxRequestBytes / 1024);
    const std::string deadline = std::to_string(loopback::kReadDeadline.count());
    const std::string most = std::to_string(loopback::kMaxConnections);
    const std::string port = std::to_string(kDefaultPort);
    // A raw string ends at the first closing parenthesis followed by a quote, so the text must not
    // contain that pair. The numbers are joined in between the pieces.
    return R"(Usage: trackref-listen [options]
Listens on 127.0.0.1 for HTTP requests and prints one line per request on standard output:
time, method, target and body.

  --port N       port to listen on (default )" +
           port + R"(; 0: any free port)
  --verbose      also print the request headers, one per indented line
  --json         print each request as one JSON object (time, method, target, headers, body)
  --status N     answer with status N (200 to 599; default 200)
  --redirect URL answer 302 (or the --status given, 300 to 399) with Location: URL
  --delay-ms N   wait N milliseconds before answering (a stop answers at once)
  --hang         read each request and never answer; the connection is closed at stop
  --count N      stop after N requests (answered, or held with --hang)
  --record DIR   also keep every byte of each connection: DIR/connection-N.bytes, N counting
                 connections from 1, and a line per connection in DIR/connections.tsv when it
                 ends: N, accepted and closed (ms since the start; closed is "-" when still
                 open at the stop, "refused" when dropped), bytes received, whole requests;
                 DIR must be an empty folder, not a link to one; it is held open, and no
                 file in it is written through a link
  --help         print this text

A request is read up to )" +
           bound + R"( KiB, head and body: a longer one is answered 413 and its connection
closed. A connection has )" +
           deadline + R"( s for each request, from its start or its previous answer, and at
most )" + most +
           R"( are held at once: past that, the one that has waited longest for its request is
closed. It stops within a second on SIGINT or SIGTERM, and once standard output cannot be
written. Exit status: 0 after a stop, 1 on a failure (standard output among them), 2 on wrong
arguments or a port or folder it cannot use.
)";
}

}  // namespace listener
