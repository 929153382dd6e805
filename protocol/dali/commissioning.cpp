#include "protocol/dali/commissioning.h"

#include "protocol/dali/busscan.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"
#include "protocol/link/timing.h"

#include <QSet>

#include <memory>

#include <optional>
#include <utility>

namespace commissioning {

namespace {

using namespace toolframe;

constexpr quint32 kTop = 0xFFFFFF; // the highest random address
constexpr int kFlashMs = 250;      // RECALL MAX LEVEL and OFF, each for a quarter of a second

// What a frame that expects an answer got back.
enum class Answer
{
    No,      // no answer
    One,     // a clean 0xFF (one driver, as far as the tool can tell)
    Several, // a collision: a failing status, or a byte that is not 0xFF
    Failed   // the port failed
};

bool isYes(Answer a)
{
    return a == Answer::One || a == Answer::Several;
}

Answer classify(const Reply& r)
{
    if (r.portFailed)
        return Answer::Failed;
    if (r.bytes.isEmpty())
        return Answer::No;
    const bool okStatus = quint8(r.bytes.at(0)) == kStatusOk;
    if (okStatus && r.bytes.size() < 2)
        return Answer::No;
    if (okStatus && quint8(r.bytes.at(1)) == 0xFF)
        return Answer::One;
    return Answer::Several;
}

// The frames of commissioning on one link, each its own exchange, with the
// search address bytes last sent remembered so that only those that change go out.
class Bus
{
public:
    explicit Bus(FrameLink& link) : m_link(link) {}

    // A frame the tool must take (modes 1 and 2); false when it did not.
    bool send(int address, int data, int mode = 1)
    {
        QByteArray reply;
        const int status = driverops::strictExchange(m_link, address, data, mode, reply);
        if (status == memstatus::kSuccess)
            return true;
        m_failure = status == memstatus::kPortError
                        ? QStringLiteral("port failure")
                        : QStringLiteral("the interface tool did not take the frame %1")
                              .arg(QString::fromLatin1(
                                  make(address, data, mode).value_or(QByteArray()).toHex(' ')));
        m_portFailed = status == memstatus::kPortError;
        return false;
    }
    // A command DALI wants twice: the tool's pair, with nothing between.
    bool sendTwice(int address, int data)
    {
        const FrameLink::Hold hold = take();
        return hold && send(address, data, 2) && send(address, data, 1);
    }
    // DTR0 := value, and the STORE DTR AS SHORT ADDRESS pair to `target` (a
    // command byte) that stores it; nothing else may set DTR0 between.
    bool storeShortAddress(int target, int value)
    {
        const FrameLink::Hold hold = take();
        return hold && send(kSetDtr0, value) && sendTwice(target, kStoreDtrAsShortAddress);
    }

    // A frame that expects an answer (mode 3).
    Answer ask(int address, int data)
    {
        const auto frame = make(address, data, 3);
        const Answer a = classify(m_link.exchange(*frame, ReplyWait::pace(timing::kFramePaceMs)));
        if (a == Answer::Failed) {
            m_failure = QStringLiteral("port failure");
            m_portFailed = true;
        }
        return a;
    }
    // The answer byte of a query, or nothing (no answer, a collision, or
    // the port failed).
    std::optional<int> query(int address, int data)
    {
        QByteArray reply;
        const auto e = driverops::exchangeToolFrame(m_link, address, data, 3, reply);
        if (e == driverops::Exchange::PortFailure) {
            m_failure = QStringLiteral("port failure");
            m_portFailed = true;
            return std::nullopt;
        }
        if (reply.size() < 2 || quint8(reply.at(0)) != kStatusOk)
            return std::nullopt;
        return quint8(reply.at(1));
    }
    // The random address of the driver at short address `address`.
    std::optional<quint32> randomAddress(int address)
    {
        const int to = DaliTarget::shortAddress(address).commandByte();
        quint32 value = 0;
        for (int command : {kQueryRandomAddressH, kQueryRandomAddressM, kQueryRandomAddressL}) {
            const std::optional<int> byte = query(to, command);
            if (!byte)
                return std::nullopt;
            value = (value << 8) | quint32(*byte);
        }
        return value;
    }

    bool setSearch(quint32 value)
    {
        const int bytes[] = {int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF};
        const int commands[] = {kSearchAddrH, kSearchAddrM, kSearchAddrL};
        for (int i = 0; i < 3; ++i) {
            if (m_sent[i] == bytes[i])
                continue;
            if (!send(commands[i], bytes[i]))
                return false;
            m_sent[i] = bytes[i];
        }
        return true;
    }
    Answer compare(quint32 value)
    {
        if (!setSearch(value))
            return Answer::Failed;
        return ask(kCompare, 0x00);
    }
    // A new RANDOMISE or INITIALISE makes the drivers' search address unknown
    // to us no more, but a TERMINATE leaves it as it was: keep what was sent.
    void forgetSearch() { m_sent[0] = m_sent[1] = m_sent[2] = -1; }

    // Whether a driver answers QUERY CONTROL GEAR PRESENT at the address.
    Answer present(int address)
    {
        return ask(DaliTarget::shortAddress(address).commandByte(), kQueryControlGearPresent);
    }

    FrameLink& link() { return m_link; }
    QString failure() const { return m_failure; }
    bool portFailed() const { return m_portFailed; }
    void fail(const QString& why) { m_failure = why; }
    void portLost()
    {
        m_failure = QStringLiteral("port failure");
        m_portFailed = true;
    }

private:
    FrameLink::Hold take()
    {
        FrameLink::Hold hold = m_link.hold();
        if (!hold)
            m_failure = QStringLiteral("stopped before the port's turn came");
        return hold;
    }

    FrameLink& m_link;
    int m_sent[3] = {-1, -1, -1};
    QString m_failure;
    bool m_portFailed = false;
};

// One run of the search over the bus.
class Search
{
public:
    // `again`: the drivers searched drew one random address together before.
    Search(Bus& bus, const Options& options, Result& result, bool again)
        : m_bus(bus), m_options(options), m_result(result), m_again(again)
    {
    }

    // How many drivers are known to be in a range: none, exactly one, one or
    // more (not known how many), several.
    enum Known
    {
        One,
        AtLeastOne,
        Several
    };

    // Finds every driver still in the search, lowest random address first.
    // One pass of find() over the whole range normally finds them all; the
    // COMPARE at 0xFFFFFF after it is left out when the pass ended with it,
    // and the first when `top` is its answer already.
    bool run(std::optional<Answer> top = std::nullopt)
    {
        for (;;) {
            if (stopped())
                return false;
            if (m_topSilent)
                return true; // nobody is left in the search
            const Answer a = top ? *top : compareAt(kTop);
            top.reset();
            if (a == Answer::Failed)
                return false;
            if (a == Answer::No)
                return true;
            if (!find(0, kTop, a == Answer::One ? One : Several))
                return false;
        }
    }

    // The addresses that were shared by several drivers, to be found again apart.
    QVector<int> sharedAddresses() const { return m_shared; }
    void setAddressesInUse(const QSet<int>& inUse) { m_inUse = inUse; }
    QSet<int> addressesInUse() const { return m_inUse; }
    // The first driver placed gets `address` (free, though not the lowest);
    // each driver found is marked as separated from `from`.
    void setKeep(int address) { m_keep = address; }
    void setSeparatedFrom(int from) { m_separatedFrom = from; }

private:
    // COMPARE at `value`, remembering when nobody answered at the top.
    Answer compareAt(quint32 value)
    {
        const Answer a = m_bus.compare(value);
        m_topSilent = value == kTop && a == Answer::No;
        return a;
    }

    bool stopped()
    {
        if (m_options.control.cancelled && m_options.control.cancelled()) {
            m_cancelled = true;
            return true;
        }
        return false;
    }

    // The drivers of [lo, hi], everything below lo having been withdrawn:
    // COMPARE at the end of the left half says whether anyone is there, and
    // how many the range holds decides what the right half still needs.
    bool find(quint32 lo, quint32 hi, Known known)
    {
        if (stopped())
            return false;
        if (lo == hi)
            return place(lo, known);
        const quint32 mid = lo + (hi - lo) / 2; // the halves of an aligned range
        const Answer left = compareAt(mid);
        if (left == Answer::Failed)
            return false;
        if (left == Answer::No)
            return find(mid + 1, hi, known);
        if (!find(lo, mid, left == Answer::One ? One : Several))
            return false;
        if (known == One)
            return true; // the one driver was on the left
        if (known == Several && left == Answer::One)
            return find(mid + 1, hi, AtLeastOne);
        // Whether anyone is left on the right: the left half has been withdrawn.
        const Answer right = compareAt(hi);
        if (right == Answer::Failed)
            return false;
        if (right == Answer::No)
            return true;
        return find(mid + 1, hi, right == Answer::One ? One : Several);
    }

    // The address the first driver keeps, then the lowest address nobody
    // has (the scan told which are in use); -1 when none is left.
    int freeAddress()
    {
        if (m_keep >= 0)
            return std::exchange(m_keep, -1);
        for (int a = m_nextCandidate; a < kAddresses; ++a) {
            if (m_inUse.contains(a))
                continue;
            m_nextCandidate = a + 1;
            return a;
        }
        m_nextCandidate = kAddresses;
        return -1;
    }

    // The driver (or drivers) with random address `random`: the search
    // address points there; it gets an address and leaves the search.
    bool place(quint32 random, Known known)
    {
        // Everything below `random` has left the search, and every driver
        // found so far did: answers that say otherwise cannot be trusted.
        if (m_placed > 0 && random <= m_lastPlaced) {
            m_bus.fail(QStringLiteral("the bus answers unreliably: a driver at random address "
                                      "%1 did not leave the search")
                           .arg(m_lastPlaced, 6, 16, QLatin1Char('0')));
            return false;
        }
        if (m_placed >= kMostFound) {
            m_bus.fail(QStringLiteral("the bus answers unreliably: more than %1 drivers answered "
                                      "the search")
                           .arg(kMostFound));
            return false;
        }
        ++m_placed;
        m_lastPlaced = random;
        m_topSilent = false;
        if (!m_bus.setSearch(random))
            return false;
        Found found;
        found.randomAddress = random;
        found.shared = m_again || known == Several;
        found.separatedFrom = m_separatedFrom;
        if (!m_options.dryRun) {
            const int a = freeAddress();
            if (a >= 0) {
                if (!m_bus.send(kProgramShortAddress, 2 * a + 1))
                    return false;
                const Answer verified = verify(a, random);
                if (verified == Answer::Failed)
                    return false;
                if (isYes(verified)) {
                    found.shortAddress = a;
                    m_inUse.insert(a);
                    if (verified == Answer::Several) {
                        found.shared = true;
                        m_shared.append(a);
                    }
                } else {
                    // It may have taken the address and not be heard: the
                    // address goes to nobody else.
                    found.unconfirmed = a;
                    m_inUse.insert(a);
                    if (++m_unconfirmedRunning >= kUnconfirmedRunning) {
                        m_bus.fail(QStringLiteral("the bus answers unreliably: %1 drivers in a "
                                                  "row answered the search but not at the "
                                                  "address they were given")
                                       .arg(kUnconfirmedRunning));
                        return false;
                    }
                }
                if (found.unconfirmed < 0)
                    m_unconfirmedRunning = 0;
            }
            if (found.shortAddress < 0 && found.unconfirmed < 0)
                ++m_result.leftWithout;
        }
        if (!m_bus.send(kWithdraw, 0x00))
            return false;
        m_result.drivers.append(found);
        if (m_options.control.progress)
            m_options.control.progress(m_result.addressed(), kAddresses);
        return true;
    }

    // Whether the driver selected by its random address took address `a`:
    // VERIFY SHORT ADDRESS, asked again when it got no answer (an answer may
    // be lost on the line); then the random address of the driver at `a`.
    Answer verify(int a, quint32 random)
    {
        for (int i = 0; i < 2; ++i) {
            const Answer verified = m_bus.ask(kVerifyShortAddress, 2 * a + 1);
            if (verified != Answer::No)
                return verified;
        }
        const std::optional<quint32> there = m_bus.randomAddress(a);
        if (m_bus.portFailed())
            return Answer::Failed;
        return there == random ? Answer::One : Answer::No;
    }

public:
    bool cancelled() const { return m_cancelled; }

private:
    Bus& m_bus;
    const Options& m_options;
    Result& m_result;
    QSet<int> m_inUse;
    QVector<int> m_shared;
    int m_nextCandidate = 0;
    int m_keep = -1;
    int m_separatedFrom = -1;
    bool m_cancelled = false;
    bool m_again = false;
    bool m_topSilent = false; // the last COMPARE was at 0xFFFFFF and got no answer
    int m_placed = 0;
    int m_unconfirmedRunning = 0; // drivers not confirmed, one after the other
    static constexpr int kUnconfirmedRunning = 3;
    quint32 m_lastPlaced = 0;
};

// Ends the search (as long as the port works); true when it went out.
bool terminate(Bus& bus)
{
    return !bus.portFailed() && bus.send(kTerminate, 0x00);
}

// One run of commissioning: the scan, the search of the new drivers (or of
// all), then each shared short address separated on its own.
class Run
{
public:
    Run(FrameLink& link, const Options& options) : m_bus(link), m_options(options) {}

    Result run()
    {
        const bool ok = scan() && searchNew() && separateShared();
        if (!ok)
            for (const Pending& p : m_pending)
                if (m_result.takenOff != p.address)
                    m_result.notSeparated.append(p.address);
        m_result.terminated = terminate(m_bus);
        m_result.portFailed = m_bus.portFailed();
        if (m_cancelled) {
            m_result.outcome = Result::Cancelled;
        } else if (!ok) {
            m_result.outcome = Result::Failed;
            m_result.failure = m_bus.failure();
        }
        return m_result;
    }

private:
    // A shared short address still to be separated.
    struct Pending
    {
        int address = -1;
        int rounds = 0;    // RANDOMISE rounds left for it
        int from = -1;     // the shared address the scan found they came from
        bool again = true; // they drew one random address together
    };

    bool readdress() const { return m_options.mode == Mode::Readdress; }

    // Which addresses answer, and where several drivers do.
    bool scan()
    {
        driverops::Control control;
        control.cancelled = m_options.control.cancelled;
        const driverops::ScanResult scanned = driverops::scanBus(m_bus.link(), control);
        if (scanned.outcome == driverops::TransferResult::Cancelled) {
            m_cancelled = true;
            return false;
        }
        if (scanned.outcome == driverops::TransferResult::Failed) {
            m_bus.portLost();
            return false;
        }
        m_result.hadAddress = 0;
        m_result.hadAddressExact = !scanned.unaddressed;
        for (const driverops::GearPresence& g : scanned.answered) {
            m_inUse.insert(g.address);
            const bool several = g.kind == driverops::GearPresence::Several;
            m_result.hadAddress += several ? 2 : 1;
            if (!several)
                continue;
            m_result.hadAddressExact = false;
            // Readdress numbers them anew; a dry run names them only.
            if (m_options.dryRun)
                m_result.notSeparated.append(g.address);
            else if (!readdress())
                m_pending.append({g.address, kSharedRounds + 1, g.address, false});
        }
        return true;
    }

    // The drivers without an address (all, for readdress) searched and addressed.
    bool searchNew()
    {
        Search search(m_bus, m_options, m_result, false);
        bool ok =
            m_bus.send(kTerminate, 0x00) &&
            m_bus.sendTwice(kInitialise, readdress() ? kInitialiseAll : kInitialiseUnaddressed);
        if (ok && readdress() && !m_options.dryRun) {
            // Every driver loses its short address: DTR0 := none, stored by all.
            ok = m_bus.storeShortAddress(kBroadcastCmd, kNoShortAddress);
            m_result.addressesDeleted = ok;
            m_inUse.clear(); // nobody has one any more
        }
        search.setAddressesInUse(m_inUse);
        ok = ok && m_bus.sendTwice(kRandomise, 0x00);
        m_bus.forgetSearch();
        ok = ok && search.run();
        return finished(search, ok, kSharedRounds, -1);
    }

    // What a search leaves: the addresses in use, and those that drivers
    // drawing one random address took together, to go round again.
    bool finished(const Search& search, bool ok, int roundsLeft, int from)
    {
        m_cancelled = m_cancelled || search.cancelled();
        m_inUse = search.addressesInUse();
        for (int a : search.sharedAddresses()) {
            if (roundsLeft > 0)
                m_pending.append({a, roundsLeft, from, true});
            else if (!m_result.stillShared.contains(a))
                m_result.stillShared.append(a);
        }
        return ok;
    }

    bool separateShared()
    {
        while (!m_pending.isEmpty()) {
            if (m_options.control.cancelled && m_options.control.cancelled()) {
                m_cancelled = true;
                return false;
            }
            const Pending p = m_pending.first();
            if (!separate(p))
                return false;
            m_pending.removeFirst();
        }
        return true;
    }

    // The drivers at p.address alone enter the search, draw anew, and are
    // found apart: the first keeps the address.
    bool separate(const Pending& p)
    {
        const int to = DaliTarget::shortAddress(p.address).commandByte();
        if (!(m_bus.send(kTerminate, 0x00) && m_bus.sendTwice(kInitialise, 2 * p.address + 1) &&
              m_bus.sendTwice(kRandomise, 0x00)))
            return false;
        m_bus.forgetSearch();
        // They lose the address only once they are seen in the search.
        const Answer top = m_bus.compare(kTop);
        if (top == Answer::Failed)
            return false;
        if (top == Answer::No) {
            m_result.stillShared.append(p.address); // they do not take part in a search
            return true;
        }
        if (!m_bus.storeShortAddress(to, kNoShortAddress))
            return false;
        m_result.takenOff = p.address;
        m_inUse.remove(p.address);
        for (int i = m_result.drivers.size() - 1; i >= 0; --i)
            if (m_result.drivers[i].shortAddress == p.address)
                m_result.drivers.remove(i); // found again now
        Search search(m_bus, m_options, m_result, p.again);
        search.setAddressesInUse(m_inUse);
        search.setKeep(p.address);
        search.setSeparatedFrom(p.from);
        const bool ok = search.run(top);
        if (ok)
            m_result.takenOff = -1;
        return finished(search, ok, p.rounds - 1, p.from);
    }

    Bus m_bus;
    const Options& m_options;
    Result m_result;
    QSet<int> m_inUse;
    QVector<Pending> m_pending;
    bool m_cancelled = false;
};

} // namespace

int Result::addressed() const
{
    int n = 0;
    for (const Found& f : drivers)
        n += f.shortAddress >= 0;
    return n;
}

int Result::unconfirmed() const
{
    int n = 0;
    for (const Found& f : drivers)
        n += f.unconfirmed >= 0;
    return n;
}

int Result::lostAddress() const
{
    if (!addressesDeleted || hadAddress < 0)
        return 0;
    return qMax(0, hadAddress - addressed() - unconfirmed());
}

QMap<int, QVector<int>> Result::separated() const
{
    QMap<int, QVector<int>> out;
    for (const Found& f : drivers)
        if (f.separatedFrom >= 0 && f.shortAddress >= 0 && !stillShared.contains(f.shortAddress))
            out[f.separatedFrom].append(f.shortAddress);
    return out;
}

Result commission(FrameLink& link, const Options& options)
{
    return Run(link, options).run();
}

Identify identify(FrameLink& link, int address, int seconds, const driverops::Control& control)
{
    Identify result;
    Bus bus(link);
    const int to = DaliTarget::shortAddress(address).commandByte();
    auto refused = [&](const QString& why) {
        result.portFailed = bus.portFailed();
        result.failure = result.portFailed ? bus.failure() : why;
        return result;
    };
    // Several drivers at one address would all flash, and their levels
    // could not be told apart: one alone, or none.
    const Answer there = bus.present(address);
    if (there == Answer::Failed)
        return refused(QString());
    if (there == Answer::No)
        return refused(QStringLiteral("no driver answers at address %1").arg(address));
    if (there == Answer::Several)
        return refused(QStringLiteral("several drivers answer at address %1: give each an "
                                      "address of its own first")
                           .arg(address));
    const std::optional<int> level = bus.query(to, kQueryActualLevel);
    if (!level)
        return refused(
            QStringLiteral("the driver at address %1 does not tell its level").arg(address));
    result.level = *level;
    const qint64 start = link.now();
    bool on = true;
    bool ok = true;
    while (link.now() - start < qint64(seconds) * 1000) {
        if (control.cancelled && control.cancelled()) {
            result.cancelled = true;
            break;
        }
        if (!bus.send(to, on ? kRecallMaxLevel : kOff)) {
            ok = false;
            break;
        }
        on = !on;
        link.pause(kFlashMs - timing::kFramePaceMs);
        if (control.progress)
            control.progress(int(qMin<qint64>(link.now() - start, seconds * 1000)), seconds * 1000);
    }
    // Back to the level it had; 255 says it does not know its level, and
    // the lamp is left off.
    if (!bus.portFailed() && *level != kLevelNotKnown) {
        result.restored = bus.send(DaliTarget::shortAddress(address).dapcByte(), *level);
        ok = result.restored && ok;
    } else if (!bus.portFailed() && !on) {
        ok = bus.send(to, kOff) && ok; // it was cancelled with the lamp at full level
    }
    result.ok = ok && !result.cancelled;
    result.portFailed = bus.portFailed();
    if (!ok)
        result.failure = bus.failure();
    return result;
}

QString levelAfter(const Identify& r)
{
    return r.level == kLevelNotKnown
               ? QStringLiteral("its level was not known (it answered 255): the lamp is left off")
               : QStringLiteral("back at level %1").arg(r.level);
}

Change changeAddress(FrameLink& link, int from, int to)
{
    Change change;
    Bus bus(link);
    auto failed = [&] {
        change.outcome = Change::Failed;
        change.portFailed = bus.portFailed();
        change.text = bus.failure();
        return change;
    };
    if (to >= 0 && to != from) {
        const Answer there = bus.present(to);
        if (there == Answer::Failed)
            return failed();
        if (isYes(there)) {
            change.outcome = Change::TargetInUse;
            change.text = QStringLiteral("a driver answers at address %1 already").arg(to);
            return change;
        }
    }
    const Answer source = bus.present(from);
    if (source == Answer::Failed)
        return failed();
    if (!isYes(source)) {
        change.outcome = Change::NoDriver;
        change.text = QStringLiteral("no driver answers at address %1").arg(from);
        return change;
    }
    if (source == Answer::Several) {
        change.outcome = Change::Shared;
        change.text =
            QStringLiteral("several drivers answer at address %1: the change would reach them all")
                .arg(from);
        return change;
    }
    if (to == from) {
        change.outcome = Change::NothingToDo;
        change.text =
            QStringLiteral("nothing to do: the driver at address %1 has it already").arg(from);
        return change;
    }
    if (!bus.storeShortAddress(DaliTarget::shortAddress(from).commandByte(),
                               to >= 0 ? 2 * to + 1 : kNoShortAddress))
        return failed();
    const Answer gone = bus.present(from);
    const Answer arrived = to >= 0 ? bus.present(to) : Answer::One;
    if (gone == Answer::Failed || arrived == Answer::Failed)
        return failed();
    if (isYes(gone) || !isYes(arrived)) {
        change.outcome = Change::NotConfirmed;
        change.text = to >= 0 ? QStringLiteral("the driver does not answer at address %1 "
                                               "afterwards")
                                    .arg(to)
                              : QStringLiteral("a driver still answers at address %1").arg(from);
        return change;
    }
    change.text = to >= 0 ? QStringLiteral("address %1 is now address %2").arg(from).arg(to)
                          : QStringLiteral("address %1 deleted").arg(from);
    return change;
}

} // namespace commissioning
