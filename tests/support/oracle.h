// Answers worked out independently of the plug-in's code, for the model test and the fuzzers to
// hold the plug-in's results against.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace ravelin::test {

// The stand as a strip application reads it from a scratch pad: the letters and digits after the
// first "GRP/S/" (any case) that is directly followed by one, or "".
inline std::string ExpectedStand(const std::string& text) {
    auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const char* tag = "grp/s/";
    for (std::size_t at = 0; at + 6 < text.size(); ++at) {
        bool found = true;
        for (std::size_t k = 0; k < 6 && found; ++k) {
            char c = text[at + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            found = c == tag[k];
        }
        if (!found || !alnum(text[at + 6])) continue;
        std::size_t end = at + 6;
        while (end < text.size() && alnum(text[end])) ++end;
        return text.substr(at + 6, end - at - 6);
    }
    return std::string();
}

// A removal from the flight plans file as strip applications are told it works: every record
// whose "callsign" is the callsign goes (a record without one counts as ""), the others stay in
// order; an object is gone through over its member values, null holds nothing. nullopt: the
// document cannot be gone through (the plug-in then fails, and leaves the file as it was).
struct ExpectedRemoval {
    nlohmann::json kept = nlohmann::json::array();
    std::size_t removed = 0;
};

inline std::optional<ExpectedRemoval> RemoveExpected(const nlohmann::json& document,
                                                     const std::string& callsign) {
    ExpectedRemoval removal;
    if (document.is_null()) return removal;
    if (!document.is_array() && !document.is_object()) return std::nullopt;
    for (const nlohmann::json& record : document) {
        if (!record.is_object()) return std::nullopt;
        std::string own;
        if (record.contains("callsign")) {
            if (!record["callsign"].is_string()) return std::nullopt;
            own = record["callsign"].get<std::string>();
        }
        if (own == callsign)
            ++removal.removed;
        else
            removal.kept.push_back(record);
    }
    return removal;
}

}  // namespace ravelin::test
