// The flight plans file's text as written: its exact bytes, and where each record stands in them
// with the callsign that a read of the file would find (docs/design.md, "The kept text").
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelin {

class FlightPlansChanges;
struct FlightPlanFields;

class FlightPlansText {
public:
    // The empty set, "[]".
    FlightPlansText();
    // The empty set, in the buffer of `storage` (its content does not matter).
    explicit FlightPlansText(std::string storage);
    // Room for a text somewhat larger than `like`, so that it does not grow record by record.
    void ReserveLike(const FlightPlansText& like);
    // The room that a text made from one of `size` bytes is given (Replacing, ReserveLike).
    static std::size_t RoomAfter(std::size_t size) { return size + size / 8 + 1024; }

    const std::string& Text() const { return m_text; }
    // The text's storage, for the next read of the file; this is left as the empty set.
    std::string TakeStorage();

    // Whether a record's "callsign", as read back from the file, equals the callsign; a record
    // without one counts as "".
    bool Holds(const std::string& callsign) const;
    // The records' callsigns as read back, in the text's order.
    std::vector<std::string> Callsigns() const;
    // The text of the callsign's last record ("" when it has none).
    std::string RecordText(const std::string& callsign) const;

    // The text less every record of the callsign, then the record's text (an element of the
    // array, whose "callsign" is that one) at its end when one is given; put together in
    // `storage`'s buffer, whose content does not matter, so that an update allocates nothing of
    // the file's size.
    FlightPlansText Replacing(std::string storage, const std::string& callsign,
                              const std::string* recordText) const;

    // How many leading bytes equal the text it was made from: all of them when it is that text
    // again, all of that text but its closing when it only adds records at the end, 0 otherwise.
    std::size_t Unchanged() const { return m_unchanged; }
    // Whether it is the text that it was made from, byte for byte.
    bool Same() const { return m_unchanged == m_text.size(); }

    // Adds the record of the fields at the end, written straight into the text.
    void AppendRecord(const FlightPlanFields& fields);

    // This text with the changes made: the records of the callsigns that they touched taken out,
    // those that they left put at the end, in the order of their last change.
    FlightPlansText With(const FlightPlansChanges& changes) const;

private:
    friend class FlightPlansChanges;
    struct Record {
        std::string callsign;  // as a read of the file gives it back
        std::size_t begin = 0;
        std::size_t size = 0;
    };

    // Appends an element that `write` puts at the text's end; on failure the text is as it was.
    template <class Write>
    void AppendWritten(Write&& write, std::string callsign);
    void OpenElement();
    void CloseElement(std::size_t begin, std::string callsign);
    void AppendElementText(const char* text, std::size_t size, const std::string& callsign);

    // Where a record added at the end makes the text differ from what it was.
    std::size_t AppendPoint() const;

    std::string m_text;
    std::vector<Record> m_records;
    std::size_t m_unchanged = 0;
};

// The changes that wait for the next write: each takes a callsign's records out, and an update
// puts its fresh record text at the end.
class FlightPlansChanges {
public:
    enum class Kind {
        kUpdate,   // a flight of the airport: its records out, the fresh record at the end
        kLeaving,  // a flight no longer of the airport: its records out, if it has any
        kRemoval,  // a flight that disconnected: its records out, the file written all the same
    };

    bool Empty() const { return m_touched.empty(); }
    void Clear();

    // Whether the text with these changes holds a record of the callsign.
    bool Holds(const FlightPlansText& text, const std::string& callsign) const;

    // A change of the callsign (as the file holds it); for an update, the fresh record's text as
    // an element of the array (AppendExchangeElementText's form), whose "callsign" is that one.
    void Add(Kind kind, const std::string& callsign, std::string recordText = std::string());

private:
    friend class FlightPlansText;
    struct Entry {
        std::string callsign;
        std::string text;  // empty once a later change took it out
    };

    static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
    // Each callsign changed, with its fresh record in m_entries (kNoRecord: none).
    std::unordered_map<std::string, std::size_t> m_touched;
    std::vector<Entry> m_entries;  // fresh records, in order of change
};

}  // namespace ravelin
