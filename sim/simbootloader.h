#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>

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
    // The driver's application firmware saw a memory location written.
    virtual void memoryWritten(int bank, int location, int value)
    {
        (void)bank;
        (void)location;
        (void)value;
    }
    // The line has been quiet for a while although a block is expected: the
    // bootloader gives up waiting for it.
    virtual void lineIdle() {}
    // Whether the driver's application firmware runs and serves the DALI bus
    // (a driver waiting in its bootloader does not answer DALI frames).
    virtual bool applicationRuns() const { return true; }
};

// A driver whose flash holds a bootloader region and an application region,
// with the bootloader the tool talks to.
//
// Modes: Application (the driver runs its firmware and ignores bootloader
// frames), PowerUp (just switched on: the bootloader listens for
// CMDEnterBL, anything else starts the application), Bootloader (answers
// every frame), Dead (the bootloader region was erased and not written
// again, then the power went: nothing answers any more), Off (switched off:
// nothing answers, the DALI side neither, until powerCycle() switches it on).
//
// Entry: the application firmware jumps to the bootloader when the request
// value is written to memory bank 8, location 8, or CMDEnterBL reaches the
// bootloader in its power-up window. Every reply is five bytes: status (1
// success, 0 failure), the command, two zero bytes and the sum of the four
// before; a block is answered with the command 0x0B. setReplyLength() cuts
// the replies short, down to the status byte alone.
//
// Flash: the erase of a region fills it with 0xFF and restarts its write
// position; each acknowledged block is written on from there. written()
// keeps every acknowledged byte in order since the last erase, so a test can
// compare it with the image the host meant to write.
class SimFlashBootloader : public SimBootloader
{
public:
    enum class Mode
    {
        Application,
        PowerUp,
        Bootloader,
        Dead,
        Off
    };

    static constexpr int kDefaultRequestValue = 0xA5;
    static constexpr quint8 kRegionApplication = 0x05;
    static constexpr quint8 kRegionBootloader = 0x04;
    static constexpr int kApplicationRegionSize = 0xB800;
    static constexpr int kBootloaderRegionSize = 0x1800;

    explicit SimFlashBootloader(int requestValue = kDefaultRequestValue);

    QByteArray handleFrame(const QByteArray& frame) override;
    int pendingBlockBytes() const override { return m_pendingSize; }
    QByteArray handleBlock(const QByteArray& block) override;
    void memoryWritten(int bank, int location, int value) override;
    void lineIdle() override;
    bool applicationRuns() const override
    {
        return m_mode != Mode::Bootloader && m_mode != Mode::Off;
    }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    // The driver is switched off and on again (from Off: on).
    void powerCycle();
    // The driver is switched off (Off) until powerCycle().
    void switchOff();

    // A whole region as it stands in flash.
    QByteArray flash(quint8 region) const;
    // Every byte written to a region since its last erase, in order.
    QByteArray written(quint8 region) const;
    int eraseCount(quint8 region) const { return m_eraseCount.value(region); }
    // Bytes of acknowledged blocks that did not fit their region.
    int overflowBytes() const { return m_overflow; }
    // Data bytes of the last information write of each id.
    QMap<int, QByteArray> information() const { return m_info; }
    // Blocks acknowledged since the last erase.
    int blocksWritten() const { return m_blocksWritten; }
    int requestWrites() const { return m_requestWrites; }

    // How many bytes of each five-byte reply are sent (1 to 5; 5 by default).
    void setReplyLength(int bytes) { m_replyLength = qBound(1, bytes, 5); }

    // Faults. Block indices count the block headers since the last erase (from 0).
    void silenceHeader(int blockIndex)
    {
        m_silentHeaders.insert(blockIndex);
    } // header lost, no reply
    void silenceBlock(int blockIndex)
    {
        m_silentBlocks.insert(blockIndex);
    }                                                                     // block taken, no reply
    void failBlock(int blockIndex) { m_failedBlocks.insert(blockIndex); } // block answered 0x00
    // The next `times` frames with this command are answered with status 0x00 and do nothing.
    void failCommand(quint8 command, int times = 1) { m_failCommands[command] += times; }
    // Every fault above cleared.
    void clearFaults()
    {
        m_silentHeaders.clear();
        m_silentBlocks.clear();
        m_failedBlocks.clear();
        m_failCommands.clear();
    }

private:
    QByteArray reply(bool ok, quint8 command) const;
    QByteArray& regionBytes(quint8 region);

    int m_requestValue;
    Mode m_mode = Mode::Application;
    QByteArray m_application;
    QByteArray m_bootloader;
    QMap<quint8, QByteArray> m_written;
    QMap<quint8, int> m_eraseCount;
    QMap<int, QByteArray> m_info;
    quint8 m_region = 0; // region being written (0: none erased yet)
    int m_writePos = 0;
    int m_headerIndex = 0; // headers since the last erase
    int m_pendingSize = 0; // block bytes expected
    quint16 m_pendingSum = 0;
    int m_pendingIndex = -1;
    int m_blocksWritten = 0;
    int m_overflow = 0;
    int m_requestWrites = 0;
    int m_replyLength = 5;
    QSet<int> m_silentHeaders, m_silentBlocks, m_failedBlocks;
    QMap<quint8, int> m_failCommands;
};
