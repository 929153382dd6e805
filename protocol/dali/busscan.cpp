#include "protocol/dali/busscan.h"

#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

namespace driverops {

QVector<int> ScanResult::addresses() const
{
    QVector<int> list;
    for (const GearPresence& g : answered)
        list.append(g.address);
    return list;
}

PresenceReply classifyPresenceReply(const QByteArray& reply)
{
    if (reply.isEmpty())
        return PresenceReply::None;
    const bool okStatus = quint8(reply.at(0)) == toolframe::kStatusOk;
    if (okStatus && reply.size() < 2)
        return PresenceReply::None;
    if (okStatus && quint8(reply.at(1)) == toolframe::kGearPresentAnswer)
        return PresenceReply::Present;
    return PresenceReply::Several;
}

ScanResult scanBus(FrameLink& link, const Control& control)
{
    ScanResult r;
    const int total = DaliTarget::kLastShortAddress + 1;
    for (int a = 0; a < total; ++a) {
        if (control.cancelled && control.cancelled()) {
            r.outcome = TransferResult::Cancelled;
            return r;
        }
        QByteArray reply;
        const Exchange ex = exchangeToolFrame(link, DaliTarget::shortAddress(a).commandByte(),
                                              toolframe::kQueryControlGearPresent, 3, reply);
        if (ex == Exchange::PortFailure) {
            r.outcome = TransferResult::Failed;
            return r;
        }
        switch (classifyPresenceReply(reply)) {
        case PresenceReply::None:
            break;
        case PresenceReply::Present:
            r.answered.append({a, GearPresence::Present});
            break;
        case PresenceReply::Several:
            r.answered.append({a, GearPresence::Several});
            break;
        }
        r.addressesDone = a + 1;
        if (control.progress)
            control.progress(r.addressesDone, total);
    }
    if (control.cancelled && control.cancelled()) {
        r.outcome = TransferResult::Cancelled;
        return r;
    }
    // Drivers fresh from the factory answer no short address; any answer
    // here, several at once too, says they are there.
    QByteArray reply;
    if (exchangeToolFrame(link, toolframe::kBroadcastCmd, toolframe::kQueryMissingShortAddress, 3,
                          reply) == Exchange::PortFailure) {
        r.outcome = TransferResult::Failed;
        return r;
    }
    r.unaddressedReply = classifyPresenceReply(reply);
    r.unaddressed = r.unaddressedReply != PresenceReply::None;
    return r;
}

} // namespace driverops
