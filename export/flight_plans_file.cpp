#include "flight_plans_file.h"

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"

#include <unordered_set>
#include <utility>

namespace ravelin {

FlightPlansFile::FlightPlansFile(std::string path) : m_file(std::move(path)) {}

void FlightPlansFile::Update(const std::string& clientCallsign, bool matches,
                             const FreshRecord& record, const WholeSet& wholeSet) {
    // Records are found by the callsign as the file gives it back.
    const std::string callsign = AsReadBack(clientCallsign);
    if (m_acting && callsign == *m_acting) return;
    const bool owedBefore = m_owed;
    UpdateKept(callsign, matches, record);
    ReplaceDisowned(owedBefore, wholeSet, callsign, false);
}

void FlightPlansFile::Remove(const std::string& clientCallsign, const WholeSet& wholeSet) {
    const std::string callsign = AsReadBack(clientCallsign);
    const bool owedBefore = m_owed;
    RemoveKept(callsign);
    // The client may list the flight until its disconnection is over.
    ReplaceDisowned(owedBefore, wholeSet, callsign, true);
}

void FlightPlansFile::ReplaceDisowned(bool owedBefore, const WholeSet& wholeSet,
                                      const std::string& callsign, bool leaves) {
    if (owedBefore || !m_owed || m_kept || m_acting) return;
    FlightPlansText plans(std::move(m_storage));
    wholeSet(plans);
    if (plans.Holds(callsign)) {
        const std::string record = plans.RecordText(callsign);
        plans = plans.Replacing(std::string(), callsign, leaves ? nullptr : &record);
    }
    Write(std::move(plans));
}

void FlightPlansFile::UpdateKept(const std::string& callsign, bool matches,
                                 const FreshRecord& record) {
    const Change change = matches ? Change::kUpdate : Change::kLeaving;
    if (TryHoldChange(change, callsign, matches ? &record : nullptr)) return;
    if (!m_kept) {
        // Nothing kept that the file could hold: the whole set is.
        Disown();
        return;
    }
    // A flight without a record that is not of the airport changes no kept text.
    const bool changes = matches || m_kept->Holds(callsign);
    if (changes && !HoldsChangesFor(callsign)) {
        // One opening: a reader never finds the flight missing between removal and append.
        ReplaceKept([&] {
            std::string fresh;
            if (matches) fresh = record();
            return m_kept->Replacing(std::move(m_storage), callsign, matches ? &fresh : nullptr);
        });
        return;
    }
    // The first change of a burst: kept for the timer call.
    if (ConfirmFileHoldsKept() && changes) m_changes.Add(change, callsign, matches ? record() : "");
}

void FlightPlansFile::RemoveKept(const std::string& callsign) {
    if (TryHoldChange(Change::kRemoval, callsign, nullptr)) return;
    if (!m_kept) {
        Disown();
        return;
    }
    if (!m_kept->Holds(callsign)) {
        // The same text: only whether the file still holds it.
        ConfirmFileHoldsKept();
        return;
    }
    if (!HoldsChangesFor(callsign)) {
        ReplaceKept([&] { return m_kept->Replacing(std::move(m_storage), callsign, nullptr); });
        return;
    }
    if (ConfirmFileHoldsKept()) m_changes.Add(Change::kRemoval, callsign);
}

void FlightPlansFile::Rewrite(const WholeSet& wholeSet) {
    m_changes.Clear();
    // In the storage of the text replaced, with room for one as large.
    FlightPlansText plans(std::move(m_storage));
    if (m_kept) plans.ReserveLike(*m_kept);
    wholeSet(plans);
    Write(std::move(plans));
}

void FlightPlansFile::Flush(const WholeSet& wholeSet) {
    if (m_owed) {
        // The file may hold anything: it is written whole, from the client where nothing is kept.
        if (!m_kept) {
            Rewrite(wholeSet);
            return;
        }
        FlightPlansText plans = m_kept->With(m_changes);
        m_changes.Clear();
        Write(std::move(plans));
        return;
    }
    WriteChanges();
    // Found not this plug-in's: replaced at once.
    if (m_owed && !m_kept) Rewrite(wholeSet);
}

void FlightPlansFile::WriteChanges() {
    if (m_changes.Empty()) return;
    FlightPlansText plans = m_kept->With(m_changes);
    m_changes.Clear();
    ReplaceKept([&] { return std::move(plans); });
}

void FlightPlansFile::WriteEffectsAtOnce(const std::optional<std::string>& clientCallsign,
                                         const WholeSet& wholeSet) {
    try {
        Flush(wholeSet);
    } catch (...) {
        LetEffectsThrough(clientCallsign);
        throw;
    }
    LetEffectsThrough(clientCallsign);
}

void FlightPlansFile::LetEffectsThrough(const std::optional<std::string>& clientCallsign) {
    m_lastWrite.reset();
    if (!clientCallsign) return;
    // The client reports an action's changes after the petition's callback, as many as it makes.
    m_actionCallsign = AsReadBack(*clientCallsign);
    m_actionEffectsUntil = WallClockNow() + kWriteWindow;
}

void FlightPlansFile::BeginAction(const std::optional<std::string>& clientCallsign) {
    m_acting.reset();
    if (clientCallsign) m_acting = AsReadBack(*clientCallsign);
}

void FlightPlansFile::EndAction() {
    m_acting.reset();
}

void FlightPlansFile::RemoveGone(const ClientCallsigns& clientCallsigns, const WholeSet& wholeSet) {
    if (!m_unnamedGone) return;
    m_unnamedGone = false;
    // Without a kept text nothing is known to be published: a withdrawn file stays withdrawn, and
    // an owed whole set is the client's flights already.
    if (!m_kept) return;
    std::unordered_set<std::string> present;
    for (const std::string& callsign : clientCallsigns()) present.insert(AsReadBack(callsign));
    for (const std::string& callsign : m_kept->With(m_changes).Callsigns())
        if (present.insert(callsign).second) Remove(callsign, wholeSet);
}

void FlightPlansFile::Withdraw() {
    m_file.Withdraw();
    m_changes.Clear();
    m_kept.reset();
    m_owed = false;
    m_lastWrite.reset();
}

bool FlightPlansFile::TryHoldChange(Change change, const std::string& callsign,
                                    const FreshRecord* record) {
    // While anything waits the file is not read: the change is made on the text it is to hold.
    if (!m_owed && m_changes.Empty()) return false;
    // Owed with no text: the owed whole write holds the change already.
    if (!m_kept) return true;
    if (change == Change::kLeaving && !m_changes.Holds(*m_kept, callsign)) return true;
    if (change == Change::kUpdate && record == nullptr) return true;
    std::string recordText = change == Change::kUpdate ? (*record)() : std::string();
    m_changes.Add(change, callsign, std::move(recordText));
    // Events that come slower than the window are each written at once.
    if (!m_owed && !HoldsChangesFor(callsign)) WriteChanges();
    return true;
}

bool FlightPlansFile::HoldsChangesFor(const std::string& callsign) const {
    if (!m_lastWrite) return false;
    const TimePoint now = WallClockNow();
    if (callsign == m_actionCallsign && now < m_actionEffectsUntil) return false;
    const TimePoint elapsed = now - *m_lastWrite;
    // A clock set back counts as long ago.
    return elapsed >= 0 && elapsed < kWriteWindow;
}

bool FlightPlansFile::ConfirmFileHoldsKept() {
    const std::string& kept = m_kept->Text();
    FileSystem::Replacement replacement = FileSystem::Replacement::kChanged;
    try {
        // Compared in one opening, and nothing written: all of the kept text is unchanged.
        replacement = m_file.ReplaceTextIfUnchanged(kept, [&] {
            return FileSystem::ReplacementText{&kept, kept.size()};
        });
    } catch (const ExchangeFileRefused&) {
        // Not a regular file.
    } catch (const ExchangeFileError&) {
        // Not read: what it holds is not known.
        Disown();
        throw;
    }
    if (replacement == FileSystem::Replacement::kNotTried) return ReadsAsKept();
    if (replacement == FileSystem::Replacement::kWritten) return true;
    Disown();
    return false;
}

bool FlightPlansFile::ReadsAsKept() {
    const std::string& kept = m_kept->Text();
    try {
        // The file does not open for both at once (missing, read-only, or held for reading only):
        // read, no further than the kept text's size.
        const std::optional<std::string> found = Files().ReadText(m_file.Path(), kept.size());
        if (found && *found == kept) return true;
    } catch (const ExchangeFileRefused&) {
        // Larger than the kept text, or not a regular file.
    } catch (const ExchangeFileError&) {
        Disown();
        throw;
    }
    Disown();
    return false;
}

void FlightPlansFile::ReplaceKept(const std::function<FlightPlansText()>& make) {
    std::optional<FlightPlansText> plans;
    FileSystem::Replacement replacement{};
    try {
        replacement = m_file.ReplaceTextIfUnchanged(m_kept->Text(), [&] {
            plans = make();
            return FileSystem::ReplacementText{&plans->Text(), plans->Unchanged()};
        });
    } catch (const ExchangeFileRefused&) {
        // Not a regular file: not this plug-in's.
        Disown();
        return;
    } catch (const ExchangeFileError&) {
        // Made, then not written whole: owed, as after any failed write; not read: what the
        // file holds is not known.
        if (plans)
            Owe(std::move(*plans));
        else
            Disown();
        throw;
    }
    switch (replacement) {
        case FileSystem::Replacement::kWritten:
            if (!plans->Same()) m_lastWrite = WallClockNow();
            Keep(std::move(*plans));
            m_owed = false;
            return;
        case FileSystem::Replacement::kChanged:
            Disown();
            return;
        case FileSystem::Replacement::kNotTried:
            break;
    }
    if (!ReadsAsKept()) return;
    FlightPlansText made = make();
    if (made.Same()) {
        Keep(std::move(made));
        return;
    }
    Write(std::move(made));
}

void FlightPlansFile::Write(FlightPlansText plans) {
    bool written = false;
    try {
        written = m_file.WriteText(plans.Text());
    } catch (const ExchangeFileError&) {
        Owe(std::move(plans));
        throw;
    }
    if (!written) {
        Owe(std::move(plans));
        return;
    }
    Keep(std::move(plans));
    m_owed = false;
    m_lastWrite = WallClockNow();
}

void FlightPlansFile::Owe(FlightPlansText plans) {
    m_owed = true;
    Keep(std::move(plans));
}

void FlightPlansFile::Disown() {
    if (m_kept) m_storage = m_kept->TakeStorage();
    m_kept.reset();
    m_changes.Clear();
    m_owed = true;
}

void FlightPlansFile::Keep(FlightPlansText plans) {
    // The replaced text's storage takes the next text, where it holds it without growing and is
    // not much larger than the file.
    if (m_kept) m_storage = m_kept->TakeStorage();
    const std::size_t size = plans.Text().size();
    const std::size_t capacity = m_storage.capacity();
    if (capacity < FlightPlansText::RoomAfter(size) || capacity > size + size / 4)
        std::string().swap(m_storage);
    m_kept = std::move(plans);
}

}  // namespace ravelin
