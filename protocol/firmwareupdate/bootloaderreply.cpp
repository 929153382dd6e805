#include "bootloaderreply.h"

#include "protocol/uart_drv/timing.h"

bool waitForBootloaderReply(SerialLink& port, QByteArray& reply, int polls)
{
    reply.clear();
    if (!port.takeAvailable(reply))
        return false;
    for (int n = 0; reply.isEmpty() && n < polls; ++n) {
        timing::sleep(bootloader::kAckPollMs);
        QByteArray more;
        if (!port.takeAvailable(more))
            return false;
        reply += more;
    }
    return true;
}
