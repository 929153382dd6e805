#pragma once

#include <QByteArray>

// The bootloader side of the simulated driver. The pty server hands it every
// frame that starts with the bootloader start byte 0xFA (whole, by its length
// byte) and, while it expects a block, the raw block bytes.
class SimBootloader
{
public:
    virtual ~SimBootloader() = default;
    // A whole 0xFA frame; returns the reply (empty: no reply).
    virtual QByteArray handleFrame(const QByteArray& frame) = 0;
    // Number of raw bytes still expected as the block after a block header (0: none).
    virtual int pendingBlockBytes() const = 0;
    // The raw block, exactly pendingBlockBytes() long; returns the reply.
    virtual QByteArray handleBlock(const QByteArray& block) = 0;
};
