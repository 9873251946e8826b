/*
 * Gives the tests what they need from the system: directories, files, environment variables, shell
 * commands and files that must be refused. TempDir and ScopedEnv change the system in their
 * constructors and undo it in their destructors. ReadFile and WriteFile pass bytes through
 * unchanged; folding CR LF is left to FromDisk as a separate step.
 */
#include "files.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace ravelin::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("ravelin-test-" + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false for a directory that already exists, so a name already
        // taken leads to another number, not to a shared directory.
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code overloads report failures here instead of throwing out of a destructor.
    std::error_code ec;
    // Restore write permission that a test may have taken away, then remove everything.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives "": nullopt is kept for a file that does not open.
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::optional<std::string> FromDisk(std::optional<std::string> text) {
#if defined(_WIN32)
    if (text) {
        std::string lf;
        lf.reserve(text->size());
        // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb", and a CR at the
        // very end stays.
        for (size_t i = 0; i < text->size(); ++i)
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                lf += (*text)[i];
        *text = std::move(lf);
    }
#endif
    return text;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
    // Copied before SetEnv runs, since setting the variable may change the storage that getenv
    // points to.
    if (const char* old = std::getenv(name)) m_old = old;
    SetEnv(name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnv(m_name.c_str(), m_old);
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value->c_str() : "");  // an empty value removes the variable
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
#if defined(_WIN32)
    FILE* pipe = _popen((command + " 2>&1").c_str(), "r");
#else
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
#endif
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    // Read to the end before closing: a command blocked on a full pipe could not finish while the
    // close waits for it.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), got);
#if defined(_WIN32)
    r.status = _pclose(pipe);
#else
    int raw = pclose(pipe);
    // pclose gives a wait status, not the exit code: a command that exits with 3 gives 3, one
    // killed by a signal gives -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    return r;
}

std::string NativePath(const std::string& path) {
#if defined(_WIN32)
    // "/tmp/a" becomes "Z:\tmp\a"; a relative path stays as it is.
    if (path.empty() || path[0] != '/') return path;
    std::string native = "Z:" + path;
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
#else
    return path;
#endif
}

std::vector<RefusedFile> RefusedFiles(std::size_t largest) {
    std::vector<RefusedFile> files = {
        {"one byte past " + std::to_string(largest),
         [largest](const std::string& path) {
             WriteFile(path, "[");
             // For a limit of 1,000 the single "[" is extended with zero bytes to 1,001.
             fs::resize_file(path, largest + 1);
         },
         "larger than " + std::to_string(largest) + " bytes"},
        {"nested 30,000 deep",
         [](const std::string& path) {
             // 32 bytes of opening text, 60,000 brackets and a closing brace make 60,033 bytes, so
             // depth is reached without a large file.
             WriteFile(path, R"({"action":"assume","parameters":)" + std::string(30'000, '[') +
                                 std::string(30'000, ']') + "}");
         },
         "nested deeper than 64 levels"},
    };
#if !defined(_WIN32)
    files.push_back({"a FIFO",
                     [](const std::string& path) {
                         // Opening a FIFO for reading normally blocks until a writer comes, so a
                         // reader has to check the file's type first.
                         if (mkfifo(path.c_str(), 0600) != 0)
                             throw std::runtime_error("no FIFO at " + path);
                     },
                     "not a regular file"});
#endif
    return files;
}

}  // namespace ravelin::test
