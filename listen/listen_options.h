// The command line of trackref-listen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/tool_options.h"
#include "trackref/report/service_endpoints.h"

namespace listener {

/// The companion service's own port, which trackref reports to.
constexpr int kDefaultPort = kLocalServicePort;

struct Options {
    /// 0: any free port; the listening line on standard error tells which.
    int port = kDefaultPort;
    bool verbose = false;
    bool json = false;
    int status = 200;
    int delayMs = 0;
    bool hang = false;
    /// Answer with this Location when not empty; see answerStatus().
    std::string redirect;
    /// Stop after this many requests; 0: run until a signal.
    int count = 0;
    /// When not empty, the folder that receives every byte of each connection.
    std::string record;
    bool help = false;
};

using ParsedOptions = ParsedCommandLine<Options>;

/// Parses the arguments after the program name. Both "--port 80" and "--port=80" are accepted.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

/// The status of the answer: --status, or 302 for a redirect without one.
int answerStatus(const Options& options);

std::string usage();

}  // namespace listener
