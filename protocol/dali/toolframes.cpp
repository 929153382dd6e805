#include "protocol/dali/toolframes.h"

#include <algorithm>

namespace toolframe {

std::optional<QByteArray> make(int address, int data, int mode)
{
    for (int b : {address, data, mode})
        if (b < 0 || b > 255)
            return std::nullopt;
    QByteArray f(3, '\0');
    f[0] = char(address);
    f[1] = char(data);
    f[2] = char(mode);
    return f;
}

QByteArray checkTool()
{
    return *make(kBroadcastCmd, kQueryStatus, 1);
}

QByteArray dapc(int level, DaliTarget target)
{
    return *make(target.dapcByte(), std::clamp(level, 0, 254), 1);
}

QByteArray recallMaxLevel(DaliTarget target)
{
    return *make(target.commandByte(), kRecallMaxLevel, 1);
}

QByteArray goToScene(int scene, DaliTarget target)
{
    return *make(target.commandByte(), kGoToScene + std::clamp(scene, 0, 15), 1);
}

} // namespace toolframe
