#include "exchange_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#if defined(_WIN32)
#include <share.h>
#endif

namespace ravelin {

ExchangeFileError::ExchangeFileError(const std::string& path, const std::string& problem)
    : std::runtime_error(path + ": " + problem), m_path(path) {}

namespace {

// Text mode, shared for reading and writing with other processes (on Windows each line break
// reaches the disk as CR LF).
std::FILE* OpenShared(const std::string& path, const char* mode) {
#if defined(_WIN32)
    return _fsopen(path.c_str(), mode, _SH_DENYNO);
#else
    return std::fopen(path.c_str(), mode);
#endif
}

class PlatformFileSystem final : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path) override {
        std::FILE* file = OpenShared(path, "r");
        if (file == nullptr) return std::nullopt;
        std::string text;
        char buffer[64 * 1024];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        bool failed = std::ferror(file) != 0;
        int error = errno;
        std::fclose(file);
        if (failed)
            throw ExchangeFileError(path, std::string("read failed: ") + std::strerror(error));
        return text;
    }

    bool WriteText(const std::string& path, const std::string& text) override {
        std::FILE* file = OpenShared(path, "w");
        if (file == nullptr) return false;
        size_t put = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), file);
        int error = errno;
        bool closed = std::fclose(file) == 0;
        if (put != text.size() || !closed) {
            if (closed) error = errno;
            throw ExchangeFileError(path, std::string("write failed: ") + std::strerror(error));
        }
        return true;
    }

    bool Remove(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

FileSystem* g_files = nullptr;

}  // namespace

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

FileSystem& Files() {
    return g_files != nullptr ? *g_files : PlatformFiles();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& files) : m_previous(g_files) {
    g_files = &files;
}

ScopedFileSystem::~ScopedFileSystem() {
    g_files = m_previous;
}

std::string SerializeExchangeDocument(const nlohmann::json& document) {
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json ParseExchangeText(const std::string& text, const std::string& path) {
    nlohmann::json value;
    std::istringstream in(text);
    try {
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        throw ExchangeFileError(path, e.what());
    }
    return value;
}

std::optional<nlohmann::json> ReadExchangeFile(const std::string& path) {
    std::optional<std::string> text = Files().ReadText(path);
    if (!text) return std::nullopt;
    return ParseExchangeText(*text, path);
}

bool WriteExchangeFile(const std::string& path, const nlohmann::json& document) {
    // Serialised before the file is opened: a failure here leaves the file as it was.
    const std::string text = SerializeExchangeDocument(document);
    return Files().WriteText(path, text);
}

bool RemoveExchangeFile(const std::string& path) {
    return Files().Remove(path);
}

}  // namespace ravelin
