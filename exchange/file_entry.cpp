#include "file_entry.h"

#include <algorithm>

namespace ravelin::platform {

std::string LargerThan(std::size_t largest) {
    return "larger than " + std::to_string(largest) + " bytes";
}

BoundedRead ReadToEnd(std::string& text, std::size_t length, std::size_t largest,
                      const ReadAttempt& read, bool shortReadEnds) {
    BoundedRead result;
    // The length is a hint only, since another process may be changing the file; one byte more
    // lets the read meet its end. Room for an update's text, put together in this storage later.
    text.reserve(length + 1 + (length + 1) / 8);
    text.resize(std::min(length + 1, largest + 1));
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (used > largest) break;
            text.resize(std::min(text.size() * 2, largest + 1));
        }
        const std::size_t wanted = text.size() - used;
        const std::optional<std::size_t> got = read(&text[used], wanted, result.problem);
        if (!got) {
            result.outcome = BoundedRead::Outcome::kFailed;
            text.clear();
            return result;
        }
        used += *got;
        if (*got == 0 || (shortReadEnds && *got < wanted)) break;
    }
    if (used > largest) {
        result.outcome = BoundedRead::Outcome::kRefused;
        result.problem = LargerThan(largest);
        text.clear();
        return result;
    }
    text.resize(used);
    result.outcome = BoundedRead::Outcome::kRead;
    return result;
}

}  // namespace ravelin::platform
