#include "protocol/dali/driveridentity.h"

#include "protocol/dali/locationretry.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

namespace driverops {

namespace {

QVector<MemoryCell> bank0Cells()
{
    QVector<MemoryCell> cells;
    for (int i = 0; i < bank0::kCount; ++i)
        cells.append({bank0::kBank, bank0::kFirst + i});
    return cells;
}

bool fail(TransferResult& r, const MemoryCell& cell, int status)
{
    r.outcome = TransferResult::Failed;
    r.status = status;
    r.failedCell = cell;
    return false;
}

// DTR1 or DTR0: some reply must come.
bool select(FrameLink& link, int address, int data, TransferResult& r, const MemoryCell& cell)
{
    QByteArray reply;
    switch (exchangeToolFrame(link, address, data, 1, reply)) {
    case Exchange::PortFailure:
        return fail(r, cell, memstatus::kPortError);
    case Exchange::NoReply:
        return fail(r, cell, memstatus::kNoReply);
    case Exchange::Reply:
        break;
    }
    return true;
}

// READ MEMORY LOCATION at whatever DTR0 holds, judged as the per-location read.
bool readHere(FrameLink& link, DaliTarget target, TransferResult& r, const MemoryCell& cell)
{
    QByteArray reply;
    switch (
        exchangeToolFrame(link, target.commandByte(), toolframe::kReadMemoryLocation, 3, reply)) {
    case Exchange::PortFailure:
        return fail(r, cell, memstatus::kPortError);
    case Exchange::NoReply:
        return fail(r, cell, memstatus::kNoReply);
    case Exchange::Reply:
        break;
    }
    if (quint8(reply.at(0)) != toolframe::kStatusOk)
        return fail(r, cell, quint8(reply.at(0)));
    if (reply.size() < 2)
        return fail(r, cell, memstatus::kNoReply);
    r.values.insert(cell, quint8(reply.at(1)));
    return true;
}

// Bank 0 in one burst, the link held throughout. A location that fails is
// tried again (Control::retries) with DTR1 and DTR0 sent anew, and the rest
// of the bank is read location by location from there: whether this driver
// moves DTR0 on is told only by the part read in the burst.
TransferResult burstReadBank0(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    TransferResult r;
    const FrameLink::Hold hold = link.hold();
    if (!hold || !link.isOpen()) {
        fail(r, cells.first(), memstatus::kPortError);
        return r;
    }
    LocationRetry retry(link, control, target, r);
    // Reads cells[i] (selecting the bank first when `fresh`, DTR0 when
    // `setDtr0`), trying it again as the retries allow; false when it failed.
    bool fresh = true;
    auto readAt = [&](int i, bool setDtr0) {
        const MemoryCell& cell = cells.at(i);
        for (;;) {
            const bool ok = (!fresh || select(link, toolframe::kSetDtr1, bank0::kBank, r, cell)) &&
                            (!(fresh || setDtr0) ||
                             select(link, toolframe::kSetDtr0, cell.location, r, cell)) &&
                            readHere(link, target, r, cell);
            if (ok) {
                fresh = false;
                return true;
            }
            int status = r.status;
            if (!retry.again(cell, status, QStringLiteral("read"))) {
                r.status = status;
                return false;
            }
            r.outcome = TransferResult::Done;
            r.status = memstatus::kSuccess;
            fresh = true;
        }
    };
    int burstEnd = cells.size(); // the cells read in the burst, before any retry
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0 && control.cancelled && control.cancelled()) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = cells.at(i);
            return r;
        }
        const int retriesBefore = r.retries;
        if (!readAt(i, i == 0 || burstEnd < cells.size()))
            return r;
        if (r.retries != retriesBefore && burstEnd == cells.size())
            burstEnd = i;
        if (control.progress)
            control.progress(++r.done, cells.size());
    }
    const int first = r.values.value(cells.first());
    for (int i = 1; i < burstEnd; ++i)
        if (r.values.value(cells.at(i)) != first)
            return r;
    if (burstEnd < 2)
        return r;
    // One value throughout: DTR0 may have stayed at the first location.
    r.dtr0Stays = true;
    for (int i = 1; i < burstEnd; ++i)
        if (!readAt(i, true))
            return r;
    return r;
}

// One query in mode 3: its answer, -1 for none; false on a port failure.
bool query(FrameLink& link, DaliTarget target, int code, int& answer)
{
    QByteArray reply;
    answer = -1;
    const Exchange e = exchangeToolFrame(link, target.commandByte(), code, 3, reply);
    if (e == Exchange::PortFailure)
        return false;
    if (e == Exchange::Reply && quint8(reply.at(0)) == toolframe::kStatusOk && reply.size() > 1)
        answer = quint8(reply.at(1));
    return true;
}

quint64 bigEndian(const MemoryValues& v, int first, int count)
{
    quint64 n = 0;
    for (int i = 0; i < count; ++i)
        n = (n << 8) | quint64(v.value({bank0::kBank, first + i}));
    return n;
}

} // namespace

Bank0 bank0Of(const MemoryValues& v)
{
    const auto at = [&v](int location) { return v.value({bank0::kBank, location}); };
    Bank0 b;
    b.lastBank = at(bank0::kLastBank);
    b.gtin = bigEndian(v, bank0::kGtin, 6);
    b.firmwareMajor = at(bank0::kFirmware);
    b.firmwareMinor = at(bank0::kFirmware + 1);
    b.identificationNumber = bigEndian(v, bank0::kIdentificationNumber, 8);
    b.hardwareMajor = at(bank0::kHardware);
    b.hardwareMinor = at(bank0::kHardware + 1);
    b.version101 = at(bank0::kVersion101);
    b.version102 = at(bank0::kVersion102);
    b.version103 = at(bank0::kVersion103);
    b.controlDeviceUnits = at(bank0::kControlDeviceUnits);
    b.controlGearUnits = at(bank0::kControlGearUnits);
    b.unitIndex = at(bank0::kUnitIndex);
    return b;
}

IdentityRead readIdentity(FrameLink& link, DaliTarget target, AccessMode mode,
                          const Control& control)
{
    IdentityRead r;
    const QVector<MemoryCell> cells = bank0Cells();
    const auto portFailed = [&r, &cells] {
        r.outcome = IdentityRead::Failed;
        fail(r.transfer, cells.first(), memstatus::kPortError);
        return r;
    };
    if (target.isBroadcast()) {
        switch (queryPresence(link, target)) {
        case Presence::One:
            break;
        case Presence::Nobody:
            r.outcome = IdentityRead::NoDriver;
            return r;
        case Presence::Several:
            r.outcome = IdentityRead::SeveralDrivers;
            return r;
        case Presence::PortFailure:
            return portFailed();
        }
    }
    r.transfer = mode == AccessMode::Burst ? burstReadBank0(link, cells, control, target)
                                           : readCells(link, cells, control, target);
    switch (r.transfer.outcome) {
    case TransferResult::Done:
        r.outcome = IdentityRead::Read;
        r.bank = bank0Of(r.transfer.values);
        break;
    case TransferResult::Cancelled:
        r.outcome = IdentityRead::Cancelled;
        return r;
    case TransferResult::Failed:
        if (r.transfer.status != memstatus::kNoReply || r.transfer.done > 0) {
            r.outcome = IdentityRead::Failed;
            return r;
        }
        // Silent at its first location: no bank 0, or nobody there.
        if (!target.isBroadcast()) {
            const Presence p = queryPresence(link, target);
            if (p == Presence::PortFailure)
                return portFailed();
            if (p == Presence::Nobody) {
                r.outcome = IdentityRead::NoDriver;
                return r;
            }
        }
        r.outcome = IdentityRead::NoBank0;
        break;
    }
    if (!query(link, target, toolframe::kQueryDeviceType, r.deviceType) ||
        !query(link, target, toolframe::kQueryPhysicalMinimum, r.physicalMinimum))
        return portFailed();
    // QUERY VERSION NUMBER answers what bank 0 holds at 0x16: asked only of a
    // driver whose bank 0 could not tell it (one frame less for the others).
    if (r.ok())
        r.versionNumber = r.bank.version102;
    else if (!query(link, target, toolframe::kQueryVersionNumber, r.versionNumber))
        return portFailed();
    return r;
}

QString versionText(int major, int minor)
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

std::optional<QString> versionByteText(int byte)
{
    if (byte < 0 || byte == bank0::kNotImplemented)
        return std::nullopt;
    return versionText(byte >> 2, byte & 3);
}

QString identityFailureText(const IdentityRead& r, DaliTarget target)
{
    switch (r.outcome) {
    case IdentityRead::Read:
        return QString();
    case IdentityRead::NoBank0:
        return QStringLiteral("the driver has no identity: it does not answer memory bank 0");
    case IdentityRead::NoDriver:
        return target.isBroadcast()
                   ? QStringLiteral("no driver answers on the bus")
                   : QStringLiteral("no driver answers at address %1").arg(target.address());
    case IdentityRead::SeveralDrivers:
        return QStringLiteral("several drivers answer at once: the identity of one needs its "
                              "short address");
    case IdentityRead::Cancelled:
        return QStringLiteral("the identity read was interrupted");
    case IdentityRead::Failed:
        break;
    }
    return QStringLiteral("the driver's identity is not known: memory bank 0 could not be read "
                          "at location %1 (%2)")
        .arg(r.transfer.failedCell.location)
        .arg(statusText(r.transfer.status));
}

} // namespace driverops
