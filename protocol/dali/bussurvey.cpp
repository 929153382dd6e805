#include "protocol/dali/bussurvey.h"

#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

namespace driverops {

namespace {

// QUERY RANDOM ADDRESS H, M, L to the driver; none unless each has a clean
// answer. False on a port failure.
bool randomAddress(FrameLink& link, int address, std::optional<quint32>& value)
{
    value.reset();
    const int to = DaliTarget::shortAddress(address).commandByte();
    quint32 v = 0;
    bool clean = true;
    for (int command : {toolframe::kQueryRandomAddressH, toolframe::kQueryRandomAddressM,
                        toolframe::kQueryRandomAddressL}) {
        QByteArray reply;
        if (exchangeToolFrame(link, to, command, 3, reply) == Exchange::PortFailure)
            return false;
        clean = clean && reply.size() > 1 && quint8(reply.at(0)) == toolframe::kStatusOk;
        v = (v << 8) | quint32(reply.size() > 1 ? quint8(reply.at(1)) : 0);
    }
    if (clean)
        value = v;
    return true;
}

} // namespace

BusSurvey surveyBus(FrameLink& link, AccessMode mode, const Control& control)
{
    BusSurvey s;
    s.scan = scanBus(link, control);
    s.unaddressed = s.scan.unaddressedReply;
    for (const GearPresence& g : s.scan.answered) {
        SurveyedDriver d;
        d.address = g.address;
        d.shared = g.kind == GearPresence::Several;
        d.dali.outcome.kind = dalisettings::Outcome::Refused; // not read (yet)
        if (d.shared)
            d.identity.outcome = IdentityRead::SeveralDrivers;
        s.drivers.append(d);
    }
    if (!s.scan.ok()) {
        s.outcome = s.scan.outcome;
        return s;
    }
    const int total = s.scan.addressesDone + s.drivers.size();
    int done = s.scan.addressesDone;
    for (SurveyedDriver& d : s.drivers) {
        if (control.cancelled && control.cancelled()) {
            s.outcome = TransferResult::Cancelled;
            return s;
        }
        if (!d.shared) {
            if (!randomAddress(link, d.address, d.randomAddress)) {
                s.outcome = TransferResult::Failed;
                return s;
            }
            Control inner; // the survey's own progress, not the bank's
            inner.cancelled = control.cancelled;
            inner.retries = control.retries;
            d.identity = readIdentity(link, DaliTarget::shortAddress(d.address), mode, inner);
            if (d.identity.outcome == IdentityRead::Cancelled) {
                s.outcome = TransferResult::Cancelled;
                return s;
            }
            if (d.identity.outcome == IdentityRead::Failed &&
                d.identity.transfer.status == memstatus::kPortError) {
                s.outcome = TransferResult::Failed;
                return s;
            }
            d.dali = dalisettings::readAll(link, DaliTarget::shortAddress(d.address), inner);
            if (d.dali.outcome.kind == dalisettings::Outcome::Cancelled) {
                s.outcome = TransferResult::Cancelled;
                return s;
            }
            if (d.dali.outcome.portFailed) {
                s.outcome = TransferResult::Failed;
                return s;
            }
        }
        if (control.progress)
            control.progress(++done, total);
    }
    return s;
}

} // namespace driverops
