#include "protocol/uart_drv/commissioning.h"

#include "protocol/uart_drv/memoryaccess.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/timing.h"
#include "protocol/uart_drv/toolframes.h"

#include <QSet>

#include <memory>

#include <optional>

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
    // A command DALI wants twice: the tool's pair.
    bool sendTwice(int address, int data)
    {
        return send(address, data, 2) && send(address, data, 1);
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
    // The answer byte of a query, or nothing.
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

private:
    FrameLink& m_link;
    int m_sent[3] = {-1, -1, -1};
    QString m_failure;
    bool m_portFailed = false;
};

// One run of the search over the bus.
class Search
{
public:
    // `again`: the drivers searched shared a short address before.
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
    bool run()
    {
        for (;;) {
            if (stopped())
                return false;
            const Answer a = m_bus.compare(kTop);
            if (a == Answer::Failed)
                return false;
            if (a == Answer::No)
                return true; // nobody is left in the search
            if (!find(0, kTop, a == Answer::One ? One : Several))
                return false;
        }
    }

    // The addresses that were shared by several drivers, to be found again apart.
    QVector<int> sharedAddresses() const { return m_shared; }
    void setAddressesInUse(const QSet<int>& inUse) { m_inUse = inUse; }
    QSet<int> addressesInUse() const { return m_inUse; }
    void setCheckFree(bool check) { m_checkFree = check; }

private:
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
        const Answer left = m_bus.compare(mid);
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
        const Answer right = m_bus.compare(hi);
        if (right == Answer::Failed)
            return false;
        if (right == Answer::No)
            return true;
        return find(mid + 1, hi, right == Answer::One ? One : Several);
    }

    // The lowest address nobody has, asking the bus where it must; -1 when
    // none is left.
    int freeAddress()
    {
        for (int a = m_nextCandidate; a < kAddresses; ++a) {
            if (m_inUse.contains(a))
                continue;
            if (m_checkFree) {
                const Answer there = m_bus.present(a);
                if (there == Answer::Failed)
                    return -2;
                if (isYes(there)) {
                    m_inUse.insert(a);
                    continue;
                }
            }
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
        if (!m_bus.setSearch(random))
            return false;
        Found found;
        found.randomAddress = random;
        found.shared = m_again || known == Several;
        if (!m_options.dryRun) {
            const int a = freeAddress();
            if (a == -2)
                return false;
            if (a >= 0) {
                if (!m_bus.send(kProgramShortAddress, 2 * a + 1))
                    return false;
                const Answer verified = m_bus.ask(kVerifyShortAddress, 2 * a + 1);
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
                    m_nextCandidate = a; // not taken: the address stays free
                }
            }
            if (found.shortAddress < 0)
                ++m_result.leftWithout;
        }
        if (!m_bus.send(kWithdraw, 0x00))
            return false;
        m_result.drivers.append(found);
        if (m_options.control.progress)
            m_options.control.progress(m_result.addressed(), kAddresses);
        return true;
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
    bool m_checkFree = true;
    bool m_cancelled = false;
    bool m_again = false;
};

// Ends the search (as long as the port works); true when it went out.
bool terminate(Bus& bus)
{
    return !bus.portFailed() && bus.send(kTerminate, 0x00);
}

} // namespace

int Result::addressed() const
{
    int n = 0;
    for (const Found& f : drivers)
        n += f.shortAddress >= 0;
    return n;
}

Result commission(FrameLink& link, const Options& options)
{
    Result result;
    Bus bus(link);
    auto search = std::make_unique<Search>(bus, options, result, false);
    auto finish = [&](bool ok) {
        result.terminated = terminate(bus);
        result.portFailed = bus.portFailed();
        if (search->cancelled())
            result.outcome = Result::Cancelled;
        else if (!ok) {
            result.outcome = Result::Failed;
            result.failure = bus.failure();
        }
        return result;
    };

    const bool readdress = options.mode == Mode::Readdress;
    bool ok = bus.send(kTerminate, 0x00) &&
              bus.sendTwice(kInitialise, readdress ? kInitialiseAll : kInitialiseUnaddressed);
    if (ok && readdress && !options.dryRun) {
        // Every driver loses its short address: DTR0 := none, stored by all.
        ok = bus.send(kSetDtr0, kNoShortAddress) &&
             bus.sendTwice(kBroadcastCmd, kStoreDtrAsShortAddress);
        search->setCheckFree(false); // nobody has one any more
    }
    ok = ok && bus.sendTwice(kRandomise, 0x00);
    bus.forgetSearch();
    ok = ok && search->run();

    // Drivers that drew the same random address took the same short address:
    // they lose it and are found again among themselves after a new
    // RANDOMISE, each getting the lowest free address (the first, the one
    // they shared).
    for (int round = 0; ok && round < 3 && !search->sharedAddresses().isEmpty(); ++round) {
        const QVector<int> shared = search->sharedAddresses();
        QSet<int> inUse = search->addressesInUse();
        auto again = std::make_unique<Search>(bus, options, result, true);
        for (int a : shared) {
            ok = ok && bus.send(kTerminate, 0x00) && bus.sendTwice(kInitialise, 2 * a + 1) &&
                 bus.send(kSetDtr0, kNoShortAddress) &&
                 bus.sendTwice(DaliTarget::shortAddress(a).commandByte(), kStoreDtrAsShortAddress);
            inUse.remove(a);
            for (int i = result.drivers.size() - 1; i >= 0; --i)
                if (result.drivers[i].shortAddress == a)
                    result.drivers.remove(i);
        }
        again->setAddressesInUse(inUse);
        ok = ok && bus.sendTwice(kRandomise, 0x00);
        bus.forgetSearch();
        ok = ok && again->run();
        search = std::move(again);
    }
    return finish(ok);
}

Identify identify(FrameLink& link, int address, int seconds, const driverops::Control& control)
{
    Identify result;
    Bus bus(link);
    const int to = DaliTarget::shortAddress(address).commandByte();
    const std::optional<int> level = bus.query(to, kQueryActualLevel);
    if (!level) {
        result.portFailed = bus.portFailed();
        result.failure = result.portFailed
                             ? bus.failure()
                             : QStringLiteral("no driver answers at address %1").arg(address);
        return result;
    }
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
    // Back to the level it had (255 says it does not know its level).
    if (!bus.portFailed() && *level <= 254)
        ok = bus.send(DaliTarget::shortAddress(address).dapcByte(), *level) && ok;
    result.ok = ok && !result.cancelled;
    result.portFailed = bus.portFailed();
    if (!ok)
        result.failure = bus.failure();
    return result;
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
    if (to >= 0) {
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
    if (!bus.send(kSetDtr0, to >= 0 ? 2 * to + 1 : kNoShortAddress) ||
        !bus.sendTwice(DaliTarget::shortAddress(from).commandByte(), kStoreDtrAsShortAddress))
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
