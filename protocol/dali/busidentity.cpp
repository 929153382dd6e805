#include "protocol/dali/busidentity.h"

#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

namespace driverops {

QVector<UnitIdentity> readUnitIdentities(FrameLink& link, const QVector<int>& addresses,
                                         AccessMode mode, const Control& control,
                                         int driversPerHold)
{
    QVector<MemoryCell> cells;
    for (int location = bank0::kFirst; location <= bank0::kHardware + 1; ++location)
        cells.append({bank0::kBank, location});
    QVector<DriverRead> reads;
    for (int a : addresses)
        reads.append({DaliTarget::shortAddress(a), Dtr0Stepping::Unknown, {}});
    readCellsOfEach(mode, link, cells, reads, control, StepCheck::OneValueRereads, driversPerHold);

    QVector<UnitIdentity> out;
    bool portFailed = false;
    for (const DriverRead& d : reads) {
        UnitIdentity u;
        IdentityRead& r = u.identity;
        r.unitFieldsOnly = true;
        r.transfer = d.result;
        u.stepping = d.stepping;
        switch (d.result.outcome) {
        case TransferResult::Done:
            r.outcome = IdentityRead::Read;
            r.bank = bank0Of(d.result.values);
            break;
        case TransferResult::Cancelled:
            r.outcome = IdentityRead::Cancelled;
            break;
        case TransferResult::Failed:
            portFailed = portFailed || d.result.status == memstatus::kPortError;
            // The scan heard the driver: silent at its first location, it
            // has no bank 0.
            r.outcome = d.result.status == memstatus::kNoReply && d.result.done == 0
                            ? IdentityRead::NoBank0
                            : IdentityRead::Failed;
            break;
        }
        out.append(u);
    }
    const auto failAll = [&out, &cells] {
        for (UnitIdentity& u : out) {
            u.identity.outcome = IdentityRead::Failed;
            u.identity.transfer.outcome = TransferResult::Failed;
            u.identity.transfer.status = memstatus::kPortError;
            u.identity.transfer.failedCell = cells.first();
        }
    };
    if (portFailed) {
        failAll();
        return out;
    }
    for (int i = 0; i < out.size(); ++i) {
        IdentityRead& r = out[i].identity;
        if (r.outcome != IdentityRead::Read && r.outcome != IdentityRead::NoBank0)
            continue;
        if (control.cancelled && control.cancelled()) {
            r.outcome = IdentityRead::Cancelled;
            continue;
        }
        QByteArray reply;
        const DaliTarget target = DaliTarget::shortAddress(addresses.at(i));
        const Exchange e =
            exchangeToolFrame(link, target.commandByte(), toolframe::kQueryDeviceType, 3, reply);
        if (e == Exchange::PortFailure) {
            failAll();
            return out;
        }
        if (e == Exchange::Reply && quint8(reply.at(0)) == toolframe::kStatusOk && reply.size() > 1)
            r.deviceType = quint8(reply.at(1));
    }
    return out;
}

} // namespace driverops
