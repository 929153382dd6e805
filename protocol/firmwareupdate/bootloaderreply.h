#pragma once

#include "bootloaderframes.h"
#include "protocol/uart_drv/seriallink.h"

#include <QByteArray>

// The bootloader's reply wait, in the holder's turn: what has arrived,
// polling every 0.1 s up to `polls` times while nothing has. False when the
// port failed meanwhile.
bool waitForBootloaderReply(SerialLink& port, QByteArray& reply, int polls = bootloader::kAckPolls);
