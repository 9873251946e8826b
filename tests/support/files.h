// Files, directories, environment variables and commands for the tests, on Linux and Windows.
#pragma once

#include "exchange/exchange_paths.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::test {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // A file in it, joined as the plug-in joins its paths.
    std::string File(const std::string& name) const {
        return m_path + ravelin::kPathSeparator + name;
    }

private:
    std::string m_path;
};

std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// A text file's content with its line breaks as "\n": CR LF becomes LF on Windows, where text
// files are written that way; elsewhere the content is returned as it is.
std::optional<std::string> FromDisk(std::optional<std::string> text);

// Sets an environment variable, or unsets it (nullopt).
void SetEnv(const char* name, const std::optional<std::string>& value);

// Sets an environment variable (or unsets it, for nullopt) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

struct CommandResult {
    int status = -1;     // the exit status; -1 when the command did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a command line through the shell.
CommandResult RunCommand(const std::string& command);

// A path of the build machine as the test program's platform spells it (Wine: Z:\...).
std::string NativePath(const std::string& path);

// A file that no exchange file can be, made at a path, and the problem that its refusal names.
struct RefusedFile {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string problem;
};

// One byte past `largest` (sparse), nested 30,000 deep within 64 KB, and where there are FIFOs a
// FIFO that no program writes.
std::vector<RefusedFile> RefusedFiles(std::size_t largest);

}  // namespace ravelin::test
