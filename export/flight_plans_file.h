// The flight plans file as this plug-in writes it: its kept text, the changes that wait for the
// next write, the write window and the owed write. docs/design.md describes the write path.
//
// Terms:
// - The kept text: the text held for the file (a FlightPlansText), the bytes last written or the
//   text to be written next, with where each record stands in it.
// - This plug-in's: the file holds exactly the kept text, byte for byte. A file that does not is
//   disowned: the kept text is dropped, and the whole set is owed in its place.
// - The basis: the text that a change is made on without reading the file. The kept text is the
//   basis while the file is this plug-in's, or while it is owed; a disowned file has none.
// - The whole set: the records of every flight of the airport that the client has now, in the
//   client's order, made afresh (WholeSet).
// - Owed: the next write writes a whole text without looking at the file, the kept text after a
//   write that did not go through, or the whole set after the file was disowned.
// - A waiting change: a flight's change held for the next write (FlightPlansChanges), as it came
//   within the write window of the last write or while a write is owed; the timer call writes
//   what waits.
// - A fresh record: a flight's record as the client reports it now, made only when the new text
//   needs it.
// - Half made: a change begun and not finished, of this object's state (the client may call back
//   into the plug-in from inside a call) or of a flight inside an action (the client may report
//   the flight between the action's calls).
//
// Invariants:
// - The kept text is the file's text as last written, or the text owed to the file.
// - The file is this plug-in's only while it holds exactly the kept text. Any other content (none,
//   other bytes, a thing that is not a regular file) is never read as records: the event that
//   finds it writes the client's whole set in its place (after the action, while one runs).
// - A write is owed only after a write that did not go through or a file found not this
//   plug-in's; nothing else is written first.
// - What is owed is a whole text: the kept text, or the whole set where none is kept.
// - Changes wait only while the file was written within the window, and never an action's own.
// - Every change compares and writes the file in one opening where it can, and writes nothing
//   when the text stays the same.
// - A record is made (a client call) only while no change of this state is half made.
// - While an action runs, no change of its flight is written: the client may report it half made.
#pragma once

#include "base/wall_clock.h"
#include "exchange/exchange_file.h"
#include "export/flight_plans_text.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

class FlightPlansFile {
public:
    // How long after a write a change waits for the next timer call instead of being written.
    static constexpr TimePoint kWriteWindow = 100 * kTicksPerMillisecond;

    // A flight's fresh record as an element of the array, made only when the file's new text
    // needs it.
    using FreshRecord = std::function<std::string()>;
    // Appends the records of every flight of the airport, in the client's order, to the empty set.
    using WholeSet = std::function<void(FlightPlansText& plans)>;

    FlightPlansFile() = default;
    explicit FlightPlansFile(std::string path);

    const std::string& Path() const { return m_file.Path(); }
    // True while changes or an owed write wait for the next write.
    bool Pending() const { return m_owed || !m_changes.Empty(); }

    // A flight's data changed; `matches`: it is of the airport, so that its record is to be there.
    // The whole set replaces a file that is not this plug-in's.
    void Update(const std::string& clientCallsign, bool matches, const FreshRecord& record,
                const WholeSet& wholeSet);
    // A flight went: its records go. The whole set, less the flight, replaces a file that is not
    // this plug-in's.
    void Remove(const std::string& clientCallsign, const WholeSet& wholeSet);
    // The whole set replaces the file without reading it; it stands for every change waiting.
    void Rewrite(const WholeSet& wholeSet);
    // The timer's call: writes what waits.
    void Flush(const WholeSet& wholeSet);
    // Writes what waits, then lets the changes that an action makes through at once.
    void WriteEffectsAtOnce(const std::optional<std::string>& clientCallsign,
                            const WholeSet& wholeSet);
    // Deletes the file; nothing waiting is written afterwards.
    void Withdraw();

    // A flight went whose callsign the client did not give: the next RemoveGone finds it.
    void RemoveUnnamed() { m_unnamedGone = true; }
    // The client's flights' callsigns, as the client gives them.
    using ClientCallsigns = std::function<std::vector<std::string>()>;
    // After RemoveUnnamed, every flight that the file is to hold and the client no longer has is
    // removed as Remove removes it; asks the client only then.
    void RemoveGone(const ClientCallsigns& clientCallsigns, const WholeSet& wholeSet);

    // From now until EndAction the flight's updates are not written: the action writes the
    // flight's record once it is done (the client may report its changes from inside its calls).
    void BeginAction(const std::optional<std::string>& clientCallsign);
    void EndAction();

private:
    using Change = FlightPlansChanges::Kind;

    // While anything waits, holds the change for the next write (and writes the changes at once
    // when the window is over) and gives true; false, with nothing done, when nothing waits.
    bool TryHoldChange(Change change, const std::string& callsign, const FreshRecord* record);
    // True while changes are held for the timer; an action's own effects are never held.
    bool HoldsChangesFor(const std::string& callsign) const;
    // Writes the changes that wait, when no write is owed.
    void WriteChanges();
    void LetEffectsThrough(const std::optional<std::string>& clientCallsign);

    // Looks whether the file holds the kept text: true when it does; false, with the file
    // disowned, when it is not this plug-in's.
    bool ConfirmFileHoldsKept();
    // The same, in two steps, for a file that does not open for reading and writing at once.
    bool ReadsAsKept();
    // Makes and writes the plans when the file holds the kept text, in one opening where it can;
    // else owes the whole set.
    void ReplaceKept(const std::function<FlightPlansText()>& make);
    // Writes the plans whole, without looking at the file.
    void Write(FlightPlansText plans);
    // A write did not go through: the plans are owed.
    void Owe(FlightPlansText plans);
    // Disowns the file: nothing kept is a basis any more, and the whole set is owed.
    void Disown();
    // After an event of the flight: a file that it found not this plug-in's is replaced by the
    // whole set, as a full rewrite and then the event would leave it (the flight's record last,
    // or, as it `leaves`, none), unless an action runs; `owedBefore`: a write was owed before it.
    void ReplaceDisowned(bool owedBefore, const WholeSet& wholeSet, const std::string& callsign,
                         bool leaves);
    // Update and Remove, on the callsign as the file holds it, up to the replacement.
    void UpdateKept(const std::string& callsign, bool matches, const FreshRecord& record);
    void RemoveKept(const std::string& callsign);
    void Keep(FlightPlansText plans);

    ExchangeFile m_file;
    std::optional<FlightPlansText> m_kept;
    std::string m_storage;  // takes the next text, so that a change allocates nothing
    bool m_owed = false;
    FlightPlansChanges m_changes;
    std::optional<TimePoint> m_lastWrite;
    std::string m_actionCallsign;
    TimePoint m_actionEffectsUntil = 0;
    std::optional<std::string> m_acting;  // the callsign of the action under way
    bool m_unnamedGone = false;           // a flight went whose record is still to be found
};

}  // namespace ravelin
