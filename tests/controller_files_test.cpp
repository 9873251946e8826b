// The controller file and the controllers list file.

#include "exchange/exchange_text.h"
#include "export/controller_documents.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using nlohmann::json;

TEST(ControllerDocuments, ControllerFileHoldsCallsignAndId) {
    EXPECT_EQ(ravelin::SerializeExchangeDocument(ravelin::MakeControllerFile("LEMD_TWR", "MDT")),
              "{\n    \"callsign\": \"LEMD_TWR\",\n    \"id\": \"MDT\"\n}");
}

// An absent own callsign differs from an empty one: empty matches an empty callsign, absent
// matches nothing. Case, a trailing space or a shared prefix also prevent a match.
TEST(ControllerDocuments, EntryIsTheOwnOneOnlyForTheExactOwnCallsign) {
    struct Case {
        std::optional<std::string> own;
        std::string callsign;
        bool isMe;
    };
    const Case isMe[] = {
        {"LEMD_TWR", "LEMD_TWR", true},
        {"LEMD_TWR", "lemd_twr", false},
        {"LEMD_TWR", "LEMD_TWR ", false},
        {"LEMD_TWR", "LEMD", false},
        {"", "", true},
        {std::nullopt, "", false},
        {std::nullopt, "LEMD_TWR", false},
    };
    for (const Case& c : isMe) {
        SCOPED_TRACE(c.own.value_or("(no own controller)") + " / " + c.callsign);
        ravelin::ControllerFields controller;
        controller.callsign = c.callsign;
        EXPECT_EQ(ravelin::MakeControllerEntry(controller, c.own)["isMe"], c.isMe);
    }
}

// JSON has no form for NaN or infinity, so these become null.
TEST(ControllerDocuments, FrequencyIsWrittenAsADoubleAndNullWhenNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {118.5, "118.5"},
        {118.15, "118.15"},
        {121.0, "121.0"},
        {0.0, "0.0"},
        {122.8000001, "122.8000001"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& [frequency, text] : cases) {
        SCOPED_TRACE(text);
        ravelin::ControllerFields controller;
        controller.primaryFrequency = frequency;
        // The serialized text is compared, not the number, because 121 and 121.0 are equal as
        // numbers and the lost decimal would go unnoticed.
        EXPECT_EQ(ravelin::SerializeExchangeDocument(
                      ravelin::MakeControllerEntry(controller, std::nullopt)["frequency"]),
                  text);
    }
}

// --- Through the client --------------------------------------------------------------------------

class ControllerFiles : public ravelin::test::PluginTest {
protected:
    ravelin::sim::Controller& AddController(const std::string& callsign,
                                            const std::string& positionId, int rating, int facility,
                                            double frequency) {
        ravelin::sim::Controller& c = host.AddController(callsign);
        c.positionId = positionId;
        c.rating = rating;
        c.facility = facility;
        c.frequency = frequency;
        return c;
    }
    std::optional<std::string> ControllerFile() const {
        return ReadExchange("controller_rvln.json");
    }
    std::optional<std::string> ControllersList() const {
        return ReadExchange("controllers_list.json");
    }
};

TEST_F(ControllerFiles, ControllerFileNamesTheOwnPosition) {
    AddController("LEMD_TWR", "MDT", 5, 4, 118.15);
    // The own callsign is set before Load(), since the load writes the controller file; the id is
    // then the positionId of the controller with that callsign.
    host.SetMe("LEMD_TWR");
    Load();
    EXPECT_EQ(ControllerFile(), "{\n    \"callsign\": \"LEMD_TWR\",\n    \"id\": \"MDT\"\n}");
}

TEST_F(ControllerFiles, ControllerFileIsNeitherWrittenNorDeletedWithoutAnOwnController) {
    AddController("LECM_CTR", "CMC", 7, 6, 132.15);
    Load();
    EXPECT_FALSE(ControllerFile().has_value());

    ravelin::test::WriteFile(ExchangeFile("controller_rvln.json"), "left from before");
    Plugin().SaveControllerInfo();
    EXPECT_EQ(ControllerFile(), "left from before");
}

// An empty list must be written as an array: a default-constructed nlohmann json value would come
// out as null.
TEST_F(ControllerFiles, ListWithNoControllerIsAnEmptyArray) {
    Load();
    EXPECT_EQ(ControllersList(), "[]");
}

// Entries keep the order in which they were added, while the keys inside each are alphabetical, so
// the raw text can be compared whole, indentation included.
TEST_F(ControllerFiles, ListHoldsEveryControllerInTheHostsOrderInTheExactForm) {
    AddController("LECM_CTR", "CMC", 7, 6, 132.15);
    AddController("LEMD_TWR", "MDT", 5, 4, 121.0);
    // This callsign differs from the own one by case alone, so it must not be marked. Negative
    // numbers pass through unchanged, and the NaN frequency becomes null without spoiling the
    // other entries.
    AddController("lemd_twr", "MDX", -1, -2, std::numeric_limits<double>::quiet_NaN());
    host.SetMe("LEMD_TWR");
    Load();
    EXPECT_EQ(ControllersList(), R"([
    {
        "callsign": "LECM_CTR",
        "facility": 6,
        "frequency": 132.15,
        "isMe": false,
        "positionId": "CMC",
        "rating": 7
    },
    {
        "callsign": "LEMD_TWR",
        "facility": 4,
        "frequency": 121.0,
        "isMe": true,
        "positionId": "MDT",
        "rating": 5
    },
    {
        "callsign": "lemd_twr",
        "facility": -2,
        "frequency": null,
        "isMe": false,
        "positionId": "MDX",
        "rating": -1
    }
])");
}

// Before the client knows the own position, its own handle is valid all the same (the client's
// {null, "myself"}) and gives an empty callsign: the list asks it nothing else and takes no entry,
// not even one without a callsign, for the own one.
TEST_F(ControllerFiles, ListWithoutAnOwnControllerMarksNoEntryAndAsksOnlyTheOwnCallsign) {
    AddController("", "", 0, 0, 0.0);  // a controller whose callsign the client does not know yet
    AddController("LECM_CTR", "CMC", 7, 6, 132.15);
    Load();
    host.recordCalls = true;
    Plugin().SaveControllersList();
    for (const std::string& call : host.calls) {
        if (call.find("CController(invalid).") != std::string::npos) {
            EXPECT_EQ(call, "CController(invalid).GetCallsign() -> \"\"");
        }
    }
    json list = json::parse(ControllersList().value());
    ASSERT_EQ(list.size(), 2u);
    for (const json& entry : list) EXPECT_EQ(entry["isMe"], false) << entry.dump();
}

// The client's texts come in its code page, and reach the files as themselves.
TEST_F(ControllerFiles, TextInTheClientsCodePageIsWrittenAsItself) {
    // C9 is É in Windows-1252, U+00C9, which UTF-8 writes as C3 89. The T after it is no hex
    // digit, so the escape ends there.
    AddController("LEMD_TWR", "M\xC9T", 5, 4, 118.15);
    host.SetMe("LEMD_TWR");
    Load();
    // Parsing is itself a check: nlohmann's parser throws on a string that is not valid UTF-8, so
    // a raw C9 in the file would fail here.
    EXPECT_EQ(json::parse(ControllerFile().value())["id"], "M\xC3\x89T");
    EXPECT_EQ(json::parse(ControllersList().value())[0]["positionId"], "M\xC3\x89T");
}

}  // namespace
