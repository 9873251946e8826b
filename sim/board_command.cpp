#include "board/board_server.h"

#include "board_command.h"
#include "cli.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace ravelin::sim {

// The statuses in this text repeat kExitBoardFailed and the constants in cli.h, so a change to
// those has to be made here too.
const char* const kBoardUsage =
    "usage: ravelin-sim board [--exchange-dir DIR] [--port N] [--open] [--address-file FILE]\n"
    "\n"
    "Serves a strip board for the files in the exchange directory on http://127.0.0.1:N/\n"
    "(this computer only), and prints its address. The page shows the own position, the\n"
    "controllers and a strip for each flight plan, changes within a second of a file, and\n"
    "sends the actions clicked on a strip as petitions, one at a time, as `ravelin-sim send`\n"
    "does.\n"
    "\n"
    "options:\n"
    "  --exchange-dir DIR   exchange directory; default: TEMP, else TMP, else the current one\n"
    "  --port N             port on 127.0.0.1 (default 8080); 0 picks a free one\n"
    "  --open               open the board in the default browser\n"
    "  --address-file FILE  write the board's address into FILE once it listens (make board\n"
    "                       reads it there)\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status:\n"
    "  1    the port cannot be had, or the server stopped on its own\n"
    "  2    bad usage, or an exchange directory that does not exist or cannot be read\n"
    "  130  stopped by Ctrl-C: the board's normal end\n";

namespace {

// The port cannot be had, or the server stopped on its own.
constexpr int kExitBoardFailed = 1;

// The address, whole or not at all: written beside the file and renamed over it.
bool WriteAddressFile(const std::string& path, const std::string& url) {
    const std::string staging = path + ".tmp";
    {
        // The block closes the stream before the rename, since Windows does not rename a file that
        // is open for writing.
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << url << "\n";
        // The stream buffers, so a full disk may only show at the flush. A file that could not be
        // opened also ends here, because the stream is then already in a failed state.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(staging, path, ec);
    return !ec;
}

int UsageError(const std::string& problem) {
    return ravelin::sim::UsageError(std::cerr, "board", problem);
}

// Opens the address in the user's browser; false when no way to do so was found.
bool OpenInBrowser(const std::string& url) {
#if defined(_WIN32)
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; smaller values are error codes.
    return result > 32;
#else
#if defined(__APPLE__)
    const char* openers[] = {"open"};
#else
    const char* openers[] = {"xdg-open", "sensible-browser", "x-www-browser"};
#endif
    const char* path = std::getenv("PATH");
    for (const char* opener : openers) {
        bool found = false;
        std::string dirs = path ? path : "";
        // Walks PATH entry by entry. With "/usr/bin:/bin" (13 characters) start is 0, then 9, then
        // 14, which ends the loop. The test is <= so that an empty last entry, or an unset PATH,
        // still gets one pass; an empty entry leaves the bare name, looked up in the current
        // directory.
        for (std::size_t start = 0; start <= dirs.size() && !found;) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::error_code ec;
            found = std::filesystem::exists(
                std::filesystem::path(dirs.substr(start, end - start)) / opener, ec);
            start = end + 1;
        }
        if (!found) continue;
        // The address is the board's own (digits and a fixed text): nothing here comes from
        // outside.
        const std::string command = std::string(opener) + " '" + url + "' >/dev/null 2>&1 &";
        // The trailing & lets the shell return at once, so the board is not held up by the
        // browser. A zero status means that the shell started the opener, not that a page
        // appeared. The first opener found decides; later ones are not tried.
        return std::system(command.c_str()) == 0;
    }
    return false;
#endif
}

// What the command line asks of the board.
struct BoardArguments {
    BoardOptions options;
    ExchangeDirectory exchange = ExchangeDirectoryFromEnvironment();
    bool open = false;
    std::string addressFile;
};

// The number of --port, nullopt when the value is no port number.
std::optional<int> PortNumber(const std::string& value) {
    char* end = nullptr;
    const long port = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

// Reads the arguments into parsed; the exit status when the command ends with them (--help, bad
// usage), nullopt when the board is to be served.
std::optional<int> ReadBoardArguments(const std::vector<std::string>& args,
                                      BoardArguments& parsed) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::cout << kBoardUsage;
            return kExitDone;
        } else if (a == "--open") {
            parsed.open = true;
        } else if (a == "--exchange-dir" || a == "--port" || a == "--address-file") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--exchange-dir") {
                parsed.exchange = ExchangeDirectoryGiven(v);
            } else if (a == "--address-file") {
                parsed.addressFile = v;
            } else if (const std::optional<int> port = PortNumber(v)) {
                parsed.options.port = *port;
            } else {
                return UsageError("--port needs a port number from 0 to 65535, not \"" + v + "\"");
            }
        } else {
            return UsageError(
                Unknown("unknown option", a,
                        {"--exchange-dir", "--port", "--address-file", "--open", "--help"}));
        }
    }
    parsed.options.exchangeDir = parsed.exchange.path;
    return std::nullopt;
}

// False, with the reason told, when the exchange directory is none or cannot be read.
bool CheckExchangeDirectory(const ExchangeDirectory& exchange) {
    std::error_code ec;
    if (!std::filesystem::is_directory(exchange.path, ec)) {
        std::cerr << ErrorPrefix("board") << "the exchange directory " << exchange.Described()
                  << (std::filesystem::exists(exchange.path, ec) ? " is not a directory"
                                                                 : " does not exist")
                  << "\n";
        return false;
    }
    std::filesystem::directory_iterator readable(exchange.path, ec);
    if (ec) {
        std::cerr << ErrorPrefix("board") << "cannot read the exchange directory "
                  << exchange.Described() << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// The port cannot be had: says how to choose another.
void ReportPortTaken(int port) {
    // A board that make started is given its port by a make variable, not by --port.
    const char* setting = std::getenv("RAVELIN_PORT_SETTING");
    const std::string how = setting && *setting ? std::string(setting) + "=" : "--port ";
    std::cerr << ErrorPrefix("board") << "cannot listen on 127.0.0.1:" << port
              << " (is another program using it?); choose another with " << how << "N, or " << how
              << "0 for a free one\n";
}

// The address written into the address file, printed, and opened in the browser when asked;
// false when the address file cannot be written.
bool AnnounceAddress(const BoardArguments& arguments, const std::string& url) {
    if (!arguments.addressFile.empty() && !WriteAddressFile(arguments.addressFile, url)) {
        std::cerr << ErrorPrefix("board") << "cannot write the address into "
                  << arguments.addressFile << "\n";
        return false;
    }
    std::cout << "board at " << url << " for the exchange directory "
              << arguments.exchange.Described() << " (Ctrl-C to stop)" << std::endl;
    if (arguments.open && !OpenInBrowser(url))
        std::cerr << ErrorPrefix("board") << "found no browser to open; open " << url
                  << " yourself\n";
    return true;
}

// Serves until Ctrl-C or until the server ends on its own; the exit status.
int ServeUntilInterrupted(BoardServer& server) {
    const std::atomic<bool>* stop = StopOnInterrupt();
    std::atomic<bool> served{false};
    std::thread serving([&] {
        server.Serve();
        served = true;
    });
    while (!stop->load() && !served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stop() again until the server has ended: a stop that comes before it listens is not seen.
    while (!served) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    serving.join();
    if (stop->load()) return kExitInterrupted;
    std::cerr << ErrorPrefix("board") << "the server stopped on its own\n";
    return kExitBoardFailed;
}

}  // namespace

int BoardCommand(const std::vector<std::string>& args) {
    BoardArguments arguments;
    if (const std::optional<int> status = ReadBoardArguments(args, arguments)) return *status;
    if (!CheckExchangeDirectory(arguments.exchange)) return kExitUsage;
    BoardServer server(arguments.options);
    if (!server.Bind()) {
        ReportPortTaken(arguments.options.port);
        return kExitBoardFailed;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    if (!AnnounceAddress(arguments, url)) return kExitUsage;
    return ServeUntilInterrupted(server);
}

}  // namespace ravelin::sim
