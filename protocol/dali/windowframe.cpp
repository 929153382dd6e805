#include "protocol/dali/windowframe.h"

#include "protocol/link/timing.h"

driverops::SentFrame driverops::sendWindowFrame(FrameLink& link, const QByteArray& frame)
{
    const Reply r = link.exchange(frame, ReplyWait::pace(timing::kFramePaceMs));
    SentFrame sent;
    sent.ok = !r.portFailed;
    sent.writtenAt = r.writtenAt;
    return sent;
}
