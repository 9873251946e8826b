// The flight plans file as the plug-in wrote it: the exact text, and where each record stands in
// it with the callsign that a read of the file would find in it.
//
// Parsing the file costs more than writing it, and the file is read at every flight plan event.
// When the file still holds the text last written, the document it would parse into is known:
// the records are these texts in this order, and each one's "callsign" is the one kept. The next
// text is then put together from the kept record texts without parsing or serialising them
// again. The texts are those of SerializeExchangeDocument: an array's text is "[]", or "[\n", its
// elements' texts (each as it stands inside the array, indentation included) joined by ",\n",
// and "\n]".
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

class FlightPlansText {
public:
    // The empty set, "[]".
    FlightPlansText();

    // The text of a document, with its records found in it; nullopt unless the document is an
    // array whose elements are objects with a string "callsign" or none.
    static std::optional<FlightPlansText> Of(const nlohmann::json& document);

    const std::string& Text() const { return m_text; }

    // Whether a record's "callsign", as read back from the file, equals the callsign; a record
    // without one counts as "".
    bool Holds(const std::string& callsign) const;

    // The text less every record of the callsign, then the record (an object with a string
    // "callsign") at its end when one is given. `sameText` holds this very text (the file as read
    // back, found equal to it): the new text is put together in its buffer, where only what
    // follows a removed record moves, and this one stays as it is until the new one is written.
    FlightPlansText Replacing(std::string sameText, const std::string& callsign,
                              const nlohmann::json* record) const;

    // Adds the record (an object with a string "callsign") at the end.
    void Append(const nlohmann::json& record);

private:
    struct Record {
        std::string callsign;  // as a read of the file gives it back
        std::size_t begin = 0;
        std::size_t size = 0;
    };

    FlightPlansText Rebuilt(std::string sameText, const std::string& removed,
                            const nlohmann::json* record) const;
    void AppendElement(const nlohmann::json& element, std::string callsign);
    void OpenElement();
    void CloseElement(std::size_t begin, std::string callsign);

    std::string m_text;
    std::vector<Record> m_records;
};

}  // namespace ravelin
