#include "file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ravelin {

ExchangeFileError::ExchangeFileError(const std::string& path, const std::string& problem)
    : std::runtime_error(path + ": " + problem), m_path(path) {}

std::size_t FileSystem::ReplacementText::WrittenFrom(const std::string& replaced) const {
    return unchanged <= replaced.size() && text->size() >= replaced.size() ? unchanged : 0;
}

std::optional<std::string> FileSystem::WriteProblem(const std::string&) {
    return std::nullopt;
}

FileSystem::Replacement FileSystem::ReplaceIfUnchanged(const std::string&, const std::string&,
                                                       const std::function<ReplacementText()>&) {
    return Replacement::kNotTried;
}

namespace platform {

namespace {

// Reads the file to its end and compares it with `expected` piece by piece, so that nothing of
// the file's size is allocated, and stops at the first difference.
bool ReadsAs(const ReadPiece& read, const std::string& expected) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    std::size_t same = 0;
    for (;;) {
        const std::size_t got = read(piece.get(), kPiece);
        if (got == 0) return same == expected.size();
        if (got > expected.size() - same ||
            std::memcmp(piece.get(), expected.data() + same, got) != 0)
            return false;
        same += got;
    }
}

}  // namespace

FileSystem::Replacement ReplaceIfUnchanged(
    const std::function<FileSystem::ReplacementText()>& replacement, const std::string& expected,
    const ReadPiece& read, const WriteFrom& write) {
    if (!ReadsAs(read, expected)) return FileSystem::Replacement::kChanged;
    const FileSystem::ReplacementText made = replacement();
    // Emptied before it is written whole, as a new file starts: a reader meanwhile finds it empty
    // or cut short, never the new text's start followed by the old text's end.
    write(*made.text, made.WrittenFrom(expected));
    return FileSystem::Replacement::kWritten;
}

std::optional<std::string> FileOperations::ReadText(const std::string& path, std::size_t largest) {
    std::string text;
    if (!ReadBounded(path, text, largest)) return std::nullopt;
    return text;
}

bool FileOperations::Remove(const std::string& path) {
    return RemoveEntry(path);
}

bool FileOperations::ReadBounded(const std::string& path, std::string& text, std::size_t largest) {
    const BoundedRead read = ReadBoundedFile(path, text, largest);
    switch (read.outcome) {
        case BoundedRead::Outcome::kRead:
            return true;
        case BoundedRead::Outcome::kMissing:
        case BoundedRead::Outcome::kDirectory:
            return false;
        case BoundedRead::Outcome::kRefused:
        case BoundedRead::Outcome::kFailed:
            break;
    }
    // A file that is there and cannot be read is no exchange file either.
    throw ExchangeFileRefused(path, read.problem);
}

ExchangeFileRefused NotARegularFile(const std::string& path) {
    return ExchangeFileRefused(path, kNotARegularFile);
}

}  // namespace platform

}  // namespace ravelin
