#include "windowframe.h"

#include "timing.h"

#include <chrono>

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SentFrame sendWindowFrame(SerialLink& port, const QByteArray& frame)
{
    SentFrame sent;
    SerialLink::Sequence seq = port.lockSequence();
    if (!port.discard() || !port.write(frame))
        return sent;
    sent.ok = true;
    sent.writtenAt = steadyMs();
    timing::sleep(timing::kFramePaceMs);
    return sent;
}
