// castrel-platform-server: the local platform for tests and scripts/run.
//
//   castrel-platform-server --scenario FILE [--listen HOST:PORT] [--control HOST:PORT]
//                           [--log FILE]
//
// Listens on 127.0.0.1:8081 for clients and on 127.0.0.1 (any free port) for control commands
// unless told otherwise; port 0 picks a free port. Once listening it prints
//   listening HOST:PORT
//   control HOST:PORT
// on standard output. It runs until SIGINT or SIGTERM.

#include "PlatformServer.h"
#include "RequestLog.h"

#include <google/protobuf/util/json_util.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Only numeric addresses are accepted, since make_address does no name lookup. The endpoint is
// written after every check has passed, so a refused text leaves the caller's default in place.
bool parseEndpoint(const std::string &text, asio::ip::tcp::endpoint &endpoint)
{
    // Splitting at the last colon leaves the colons of an IPv6 address alone: "::1:8081" gives
    // "::1" and 8081.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    asio::error_code error;
    const auto address = asio::ip::make_address(text.substr(0, colon), error);
    if (error)
        return false;
    char *end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    // The range check must come before the cast to 16 bits, where 65537 would wrap to 1.
    if (*end != '\0' || port > 65535)
        return false;
    endpoint = asio::ip::tcp::endpoint(address, uint16_t(port));
    return true;
}

// The JSON parser's default options reject unknown fields, so a misspelt name in the scenario
// stops the start.
bool loadScenario(const std::string &path, castrel_server::Scenario &scenario, std::string &error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    const auto status = google::protobuf::util::JsonStringToMessage(text.str(), &scenario);
    if (!status.ok()) {
        error = path + ": " + std::string(status.message());
        return false;
    }
    return true;
}

// Hands back exit code 2 for main to return; failures after the options are read exit with 1.
int usage()
{
    std::cerr << "usage: castrel-platform-server --scenario FILE [--listen HOST:PORT] "
                 "[--control HOST:PORT] [--log FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string scenarioPath;
    std::string logPath = "/dev/null";
    asio::ip::tcp::endpoint clients(asio::ip::make_address("127.0.0.1"), 8081);
    asio::ip::tcp::endpoint control(asio::ip::make_address("127.0.0.1"), 0);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        // An endpoint that does not parse makes its condition false and falls through to usage().
        if (option == "--scenario")
            scenarioPath = value;
        else if (option == "--log")
            logPath = value;
        else if (option == "--listen" && parseEndpoint(value, clients))
            continue;
        else if (option == "--control" && parseEndpoint(value, control))
            continue;
        else
            return usage();
    }
    // An even argc means an option without a value: with "--scenario FILE --log" argc is 4, and
    // the loop stops before reaching "--log".
    if (scenarioPath.empty() || argc % 2 == 0)
        return usage();

    castrel_server::Scenario scenario;
    std::string error;
    if (!loadScenario(scenarioPath, scenario, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    RequestLog log;
    if (!log.open(logPath)) {
        std::cerr << "cannot write the log " << logPath << "\n";
        return 1;
    }

    asio::io_context io;
    // Declared after io and log, so it is destroyed before both.
    PlatformServer server(io, std::move(scenario), log);
    if (!server.listen(clients, control, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // Registered before the endpoints are printed, so a script that has read them can already stop
    // the process cleanly.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const std::error_code &, int) { io.stop(); });

    // Asked of the server because a requested port 0 has become a real port by now.
    const auto clientEnd = server.clientEndpoint();
    const auto controlEnd = server.controlEndpoint();
    // The final flush matters: io.run() blocks next, and a reader on a pipe would otherwise wait
    // for buffered lines.
    std::cout << "listening " << clientEnd.address().to_string() << ":" << clientEnd.port() << "\n"
              << "control " << controlEnd.address().to_string() << ":" << controlEnd.port()
              << std::endl;
    io.run();
    return 0;
}
