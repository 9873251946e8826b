#include "strip_side/files.h"

#include "exchange/file_entry.h"

#include <fstream>

namespace ravelin::sim {

FileRead ReadBoundedFile(const std::string& path, std::size_t most) {
    FileRead read;
    // Shared for deleting too, as a strip application should open the files: the plug-in deletes
    // them when it unloads, and Windows refuses that while a file is open without this sharing.
    const ravelin::BoundedRead got =
        ravelin::ReadBoundedFile(path, read.text, most, ravelin::DeleteSharing::kAllowed);
    switch (got.outcome) {
        case ravelin::BoundedRead::Outcome::kMissing:
            read.outcome = FileRead::Outcome::kMissing;
            break;
        case ravelin::BoundedRead::Outcome::kDirectory:
            read.outcome = FileRead::Outcome::kRefused;
            read.problem = ravelin::kNotARegularFile;
            break;
        case ravelin::BoundedRead::Outcome::kRefused:
        case ravelin::BoundedRead::Outcome::kFailed:
            read.outcome = FileRead::Outcome::kRefused;
            read.problem = got.problem;
            break;
        case ravelin::BoundedRead::Outcome::kRead:
            read.outcome = FileRead::Outcome::kRead;
            break;
    }
    if (read.outcome != FileRead::Outcome::kRead) read.text.clear();
    return read;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    FileRead read = ReadBoundedFile(path, ravelin::kLargestPublishedFile);
    if (read.outcome != FileRead::Outcome::kRead) return std::nullopt;
    return std::move(read.text);
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    // What is not a file of one's own (a link, a FIFO, a file with other names) goes as an entry
    // first, so that the write lands in a new file and not in what the entry names.
    if (ravelin::ForeignEntry(path)) ravelin::RemoveEntry(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace ravelin::sim
