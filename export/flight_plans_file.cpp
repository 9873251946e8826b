#include "flight_plans_file.h"

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
#include "export/flight_plans_document.h"

#include <unordered_set>
#include <utility>

namespace ravelin {

namespace {

// A document that is not what the file should hold fails naming the file.
template <class Body>
auto NamingFile(const std::string& path, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const nlohmann::json::exception& e) {
        throw ExchangeFileError(path, e.what());
    }
}

}  // namespace

FlightPlansFile::FlightPlansFile(std::string path) : m_path(std::move(path)) {}

void FlightPlansFile::Update(const std::string& hostCallsign, bool matches,
                             const FreshRecord& record) {
    // Records are found by the callsign as the file gives it back.
    const std::string callsign = AsReadBack(hostCallsign);
    if (m_acting && callsign == *m_acting) return;
    const Change change = matches ? Change::kUpdate : Change::kLeaving;
    if (KeptChange(change, callsign, matches ? &record : nullptr)) return;
    // A flight without a record that is not of the airport changes no kept text.
    const bool changes = m_written && (matches || m_written->Holds(callsign));
    std::optional<std::string> text;
    if (changes && !HoldsChangesFor(callsign)) {
        // One opening: a reader never finds the flight missing between removal and append.
        const bool written = ReplaceWritten(
            [&] {
                std::optional<nlohmann::json> fresh;
                if (matches) fresh = record.object();
                return m_written->Replacing(std::move(m_readStorage), callsign,
                                            fresh ? &*fresh : nullptr);
            },
            text);
        if (written) return;
    } else if (ReadsAsWritten(text)) {
        // The first change of a burst: kept for the timer call.
        if (changes) m_changes.Add(change, callsign, matches ? record.text() : "");
        return;
    }
    const std::optional<nlohmann::json> read = Parsed(text);
    const std::optional<nlohmann::json> updated = NamingFile(m_path, [&] {
        return UpdateFlightPlans(read, callsign, matches, [&] { return record.object(); });
    });
    if (updated) Write(*updated, !text);
}

void FlightPlansFile::Remove(const std::string& hostCallsign) {
    const std::string callsign = AsReadBack(hostCallsign);
    if (KeptChange(Change::kRemoval, callsign, nullptr)) return;
    std::optional<std::string> text;
    if (m_written && !HoldsChangesFor(callsign)) {
        const bool written = ReplaceWritten(
            [&] { return m_written->Replacing(std::move(m_readStorage), callsign, nullptr); },
            text);
        if (written) return;
    } else if (ReadsAsWritten(text)) {
        m_changes.Add(Change::kRemoval, callsign);
        return;
    }
    const nlohmann::json document = FlightPlansOrEmpty(Parsed(text));
    const FlightPlansRemoval removal =
        NamingFile(m_path, [&] { return RemoveFlightPlans(document, callsign); });
    // A missing file so comes back as the empty set.
    Write(removal.kept, !text);
}

void FlightPlansFile::Rewrite(const WholeSet& wholeSet) {
    m_changes.Clear();
    // In the storage of the text replaced, with room for one as large.
    FlightPlansText plans(std::move(m_readStorage));
    if (m_written) plans.ReserveLike(*m_written);
    wholeSet(plans);
    Write(std::move(plans));
}

void FlightPlansFile::Flush(const WholeSet& wholeSet) {
    if (m_owed) {
        // The file may hold anything: it is written whole, from the host where nothing is kept.
        if (!m_written) {
            Rewrite(wholeSet);
            return;
        }
        FlightPlansText plans = m_written->With(m_changes);
        m_changes.Clear();
        Write(std::move(plans));
        return;
    }
    WriteChanges();
}

void FlightPlansFile::WriteChanges() {
    if (m_changes.Empty()) return;
    FlightPlansChanges changes = std::move(m_changes);
    m_changes.Clear();
    std::optional<std::string> text;
    if (m_written) {
        FlightPlansText plans = m_written->With(changes);
        if (plans.Text() != m_written->Text()) {
            if (ReplaceWritten([&] { return std::move(plans); }, text)) return;
        } else if (ReadsAsWritten(text)) {
            // The same bytes (a flight without a record left), already on disk.
            return;
        }
    } else {
        ReadsAsWritten(text);
    }
    // Changed by another program meanwhile: the changes are made on what it holds.
    const std::optional<nlohmann::json> read = Parsed(text);
    std::optional<FlightPlansText> plans = NamingFile(m_path, [&] { return changes.Over(read); });
    if (plans) Write(std::move(*plans), !text);
}

void FlightPlansFile::WriteEffectsAtOnce(const std::optional<std::string>& hostCallsign,
                                         const WholeSet& wholeSet) {
    try {
        Flush(wholeSet);
    } catch (...) {
        LetEffectsThrough(hostCallsign);
        throw;
    }
    LetEffectsThrough(hostCallsign);
}

void FlightPlansFile::LetEffectsThrough(const std::optional<std::string>& hostCallsign) {
    m_lastWrite.reset();
    if (!hostCallsign) return;
    // The host reports an action's changes after the petition's callback, as many as it makes.
    m_actionCallsign = AsReadBack(*hostCallsign);
    m_actionEffectsUntil = WallClockNow() + kWriteWindow;
}

void FlightPlansFile::BeginAction(const std::optional<std::string>& hostCallsign) {
    m_acting.reset();
    if (hostCallsign) m_acting = AsReadBack(*hostCallsign);
}

void FlightPlansFile::EndAction() {
    m_acting.reset();
}

void FlightPlansFile::RemoveGone(const HostCallsigns& hostCallsigns) {
    if (!m_unnamedGone) return;
    m_unnamedGone = false;
    // Without a kept text nothing is known to be published: a withdrawn file stays withdrawn, and
    // an owed whole set is the host's flights already.
    if (!m_written) return;
    std::unordered_set<std::string> present;
    for (const std::string& callsign : hostCallsigns()) present.insert(AsReadBack(callsign));
    for (const std::string& callsign : m_written->With(m_changes).Callsigns())
        if (present.insert(callsign).second) Remove(callsign);
}

void FlightPlansFile::Withdraw() {
    RemoveExchangeFile(m_path);
    m_changes.Clear();
    m_written.reset();
    m_owed = false;
    m_lastWrite.reset();
}

bool FlightPlansFile::KeptChange(Change change, const std::string& callsign,
                                 const FreshRecord* record) {
    // While anything waits the file is not read: the change is made on the text it is to hold.
    if (!m_owed && m_changes.Empty()) return false;
    // Owed with no text: the owed whole write holds the change already.
    if (!m_written) return true;
    if (change == Change::kLeaving && !m_changes.Holds(*m_written, callsign)) return true;
    if (change == Change::kUpdate && record == nullptr) return true;
    std::string recordText = change == Change::kUpdate ? record->text() : std::string();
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

template <class Body>
auto FlightPlansFile::Disowning(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const ExchangeFileRefused&) {
        // Larger, deeper or other than any file this plug-in writes: nothing in it is a basis.
        m_written.reset();
        m_changes.Clear();
        m_owed = true;
        throw;
    }
}

std::optional<std::string> FlightPlansFile::Read() {
    std::string text = std::move(m_readStorage);
    if (!Disowning([&] { return Files().ReadInto(m_path, text); })) return std::nullopt;
    return text;
}

std::optional<nlohmann::json> FlightPlansFile::Parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Disowning([&] { return ParseExchangeText(*text, m_path); });
}

bool FlightPlansFile::ReadsAsWritten(std::optional<std::string>& found) {
    found = Read();
    // Bytes against bytes, line breaks included: the text is kept as the file holds it.
    if (!found || !m_written || *found != m_written->Text()) return false;
    m_readStorage = std::move(*found);
    found.reset();
    return true;
}

bool FlightPlansFile::ReplaceWritten(const std::function<FlightPlansText()>& make,
                                     std::optional<std::string>& found) {
    std::optional<FlightPlansText> plans;
    std::string other;
    FileSystem::Replacement replacement{};
    try {
        replacement = Disowning([&] {
            return ReplaceExchangeTextIfUnchanged(
                m_path, m_written->Text(),
                [&] {
                    plans = make();
                    return FileSystem::ReplacementText{&plans->Text(), plans->Unchanged()};
                },
                other);
        });
    } catch (const ExchangeFileRefused&) {
        throw;
    } catch (const ExchangeFileError&) {
        // Made, then not written whole: owed, as after any failed write.
        if (plans) {
            Keep(std::move(*plans));
            m_owed = true;
        }
        throw;
    }
    switch (replacement) {
        case FileSystem::Replacement::kWritten:
            Keep(std::move(*plans));
            m_owed = false;
            m_lastWrite = WallClockNow();
            return true;
        case FileSystem::Replacement::kChanged:
            found = std::move(other);
            return false;
        case FileSystem::Replacement::kNotTried:
            break;
    }
    // The file does not open for both at once (missing, read-only, or held for reading only).
    if (!ReadsAsWritten(found)) return false;
    Write(make());
    return true;
}

void FlightPlansFile::Write(const nlohmann::json& document, bool overUnopened) {
    std::optional<FlightPlansText> plans = FlightPlansText::Of(document);
    if (plans) {
        Write(std::move(*plans), overUnopened);
        return;
    }
    // Not a set of records that a later change could make without parsing: nothing is kept.
    m_written.reset();
    bool written = false;
    try {
        written = WriteExchangeFile(m_path, document);
    } catch (const ExchangeFileError&) {
        m_owed = true;
        throw;
    }
    m_owed = !written;
    if (written) m_lastWrite = WallClockNow();
}

void FlightPlansFile::Write(FlightPlansText plans, bool overUnopened) {
    bool written = false;
    try {
        written = WriteExchangeText(m_path, plans.Text());
    } catch (const ExchangeFileError&) {
        Owe(std::move(plans), overUnopened);
        throw;
    }
    if (!written) {
        Owe(std::move(plans), overUnopened);
        return;
    }
    Keep(std::move(plans));
    m_owed = false;
    m_lastWrite = WallClockNow();
}

void FlightPlansFile::Owe(FlightPlansText plans, bool overUnopened) {
    m_owed = true;
    // A file that neither opened nor took the write may be a directory gone: the empty set it was
    // read as is no basis, and the whole set is owed.
    if (overUnopened) {
        if (m_written) m_readStorage = m_written->TakeStorage();
        m_written.reset();
        return;
    }
    Keep(std::move(plans));
}

void FlightPlansFile::Keep(FlightPlansText plans) {
    // The replaced text's storage takes the next read and the next text, where it holds them
    // without growing and is not much larger than the file.
    if (m_written) m_readStorage = m_written->TakeStorage();
    const std::size_t size = plans.Text().size();
    const std::size_t capacity = m_readStorage.capacity();
    if (capacity < FlightPlansText::RoomAfter(size) || capacity > size + size / 4)
        std::string().swap(m_readStorage);
    m_written = std::move(plans);
}

}  // namespace ravelin
