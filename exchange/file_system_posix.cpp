// The exchange files through the C library's streams, in binary.

#include "file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace ravelin {

namespace {

// Binary, shared for reading and writing with other processes.
std::FILE* OpenShared(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

// One byte more than the file's length, so that a read of the whole file meets its end without
// growing the text; held to 16 MB, since what is not a regular file has no such length.
size_t LengthHint(std::FILE* file) {
    const size_t fallback = 64 * 1024;
    const long largest = 16L * 1024 * 1024;
    if (std::fseek(file, 0, SEEK_END) != 0) return fallback;
    const long length = std::ftell(file);
    std::rewind(file);
    if (length < 0) return fallback;
    return static_cast<size_t>(std::min(length, largest)) + 1;
}

// Writes the bytes at the stream's position in one write, then closes the stream; throws when
// either fails.
void WriteAndClose(std::FILE* file, const std::string& path, const char* bytes, std::size_t size) {
    size_t put = size == 0 ? 0 : std::fwrite(bytes, 1, size, file);
    int error = errno;
    bool closed = std::fclose(file) == 0;
    if (put != size || !closed) {
        if (closed) error = errno;
        throw ExchangeFileError(path, std::string("write failed: ") + std::strerror(error));
    }
}

class PlatformFileSystem final : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path) override {
        std::string text;
        if (!ReadInto(path, text)) return std::nullopt;
        return text;
    }

    bool ReadInto(const std::string& path, std::string& text) override {
        std::FILE* file = OpenShared(path, "rb");
        if (file == nullptr) return false;
        // Straight into the text, sized from the file's length (a hint only: another process may
        // be changing the file), so that the text is not copied as it grows.
        const size_t hint = LengthHint(file);
        // Room for an update's text, put together in this storage, to grow a little.
        text.reserve(hint + hint / 8);
        text.resize(hint);
        size_t used = 0;
        for (;;) {
            used += std::fread(&text[used], 1, text.size() - used, file);
            if (used < text.size()) break;  // the end of the file, or a failure
            text.resize(text.size() * 2);
        }
        text.resize(used);
        bool failed = std::ferror(file) != 0;
        int error = errno;
        std::fclose(file);
        if (failed)
            throw ExchangeFileError(path, std::string("read failed: ") + std::strerror(error));
        return true;
    }

    bool WriteText(const std::string& path, const std::string& text) override {
        std::FILE* file = OpenShared(path, "wb");
        if (file == nullptr) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement,
                                   std::string& found) override {
        std::FILE* file = OpenShared(path, "r+b");
        if (file == nullptr) return Replacement::kNotTried;
        bool same = false;
        try {
            same = ReadsAs(
                [&](char* into, std::size_t size) {
                    const std::size_t got = std::fread(into, 1, size, file);
                    if (got == 0 && std::ferror(file) != 0)
                        throw ExchangeFileError(
                            path, std::string("read failed: ") + std::strerror(errno));
                    return got;
                },
                expected, found);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        if (!same) {
            std::fclose(file);
            return Replacement::kChanged;
        }
        ReplacementText made;
        try {
            made = replacement();
        } catch (...) {
            std::fclose(file);
            throw;
        }
        // Emptied first, as "wb" empties it: a reader meanwhile finds it empty or cut short.
        const std::size_t from = made.WrittenFrom(expected);
        if (std::fseek(file, static_cast<long>(from), SEEK_SET) != 0 ||
            (from == 0 && ftruncate(fileno(file), 0) != 0)) {
            const int error = errno;
            std::fclose(file);
            throw ExchangeFileError(path, std::string("write failed: ") + std::strerror(error));
        }
        WriteAndClose(file, path, made.text->data() + from, made.text->size() - from);
        return Replacement::kWritten;
    }

    bool Remove(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

}  // namespace

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
