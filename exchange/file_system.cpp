#include "file_system.h"

#include <cstring>
#include <memory>

namespace ravelin {

ExchangeFileError::ExchangeFileError(const std::string& path, const std::string& problem)
    : std::runtime_error(path + ": " + problem), m_path(path) {}

std::size_t FileSystem::ReplacementText::WrittenFrom(const std::string& replaced) const {
    return unchanged <= replaced.size() && text->size() >= replaced.size() ? unchanged : 0;
}

bool FileSystem::ReadInto(const std::string& path, std::string& text) {
    std::optional<std::string> read = ReadText(path);
    if (!read) return false;
    text = std::move(*read);
    return true;
}

FileSystem::Replacement FileSystem::ReplaceIfUnchanged(const std::string&, const std::string&,
                                                       const std::function<ReplacementText()>&,
                                                       std::string&) {
    return Replacement::kNotTried;
}

bool ReadsAs(const std::function<std::size_t(char* into, std::size_t size)>& read,
             const std::string& expected, std::string& found) {
    // Nothing of the file's size is allocated before a difference shows.
    constexpr std::size_t kPiece = 64 * 1024;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    std::size_t same = 0;
    for (;;) {
        const std::size_t got = read(piece.get(), kPiece);
        if (got == 0 && same == expected.size()) return true;
        if (got == 0 || got > expected.size() - same ||
            std::memcmp(piece.get(), expected.data() + same, got) != 0) {
            found.assign(expected, 0, same);
            found.append(piece.get(), got);
            if (got == 0) return false;
            for (std::size_t more = 0; (more = read(piece.get(), kPiece)) != 0;)
                found.append(piece.get(), more);
            return false;
        }
        same += got;
    }
}

namespace {
FileSystem* g_files = nullptr;
}  // namespace

FileSystem& Files() {
    return g_files != nullptr ? *g_files : PlatformFiles();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& files) : m_previous(g_files) {
    g_files = &files;
}

ScopedFileSystem::~ScopedFileSystem() {
    g_files = m_previous;
}

}  // namespace ravelin
