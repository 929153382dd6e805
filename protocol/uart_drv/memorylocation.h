#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/workerthread.h"

#include <QByteArray>

#include <functional>

// Common part of the two memory-location workers.
class MemoryLocationWorker : public WorkerThread
{
    Q_OBJECT
public:
    QByteArray ACKBuffer; // status code and answer of the last run
    int MemIndex = 0;     // memory bank
    int MemLocation = 0;  // location within the bank
    SerialPtr CurrentSerial;
    DaliTarget Target; // the driver the sequence goes to (broadcast by default)
    // A broadcast run that fails with an unclean reply then asks QUERY
    // CONTROL GEAR PRESENT, in the same turn, whether several drivers
    // answered at once; SeveralDrivers holds the outcome of the last run.
    bool AskWhoAnswered = false;
    bool SeveralDrivers = false;

    // Status code of the last run.
    int status() const { return ACKBuffer.isEmpty() ? 0 : quint8(ACKBuffer.at(0)); }
    bool succeeded() const { return status() == memstatus::kSuccess; }
    // The driver's answer byte of a successful run.
    int answer() const { return ACKBuffer.size() > 1 ? quint8(ACKBuffer.at(1)) : -1; }

protected:
    MemoryLocationWorker(SerialPtr port, int bank, int location, QObject* parent);
    // Runs one sequence on the port and keeps its outcome.
    void runSequence(const std::function<driverops::MemoryResult(SerialLink&)>& sequence);
    SerialLink* turnPort() const override { return CurrentSerial.get(); }
};

// Reads one location of a memory bank.
class ThreadReadMemoryLocation : public MemoryLocationWorker
{
    Q_OBJECT
public:
    ThreadReadMemoryLocation(SerialPtr port, int bank, int location, QObject* parent = nullptr);
    ~ThreadReadMemoryLocation() override;

signals:
    void ReadState();

protected:
    void run() override;
};

// Writes one location of a memory bank, unlocking the bank first.
class ThreadWriteMemoryLocation : public MemoryLocationWorker
{
    Q_OBJECT
public:
    ThreadWriteMemoryLocation(SerialPtr port, int bank, int location, int data,
                              QObject* parent = nullptr);
    ~ThreadWriteMemoryLocation() override;

    int MemData = 0; // the byte to write

    // One exchange with the strict reply test: 1 on success, 0 on failure
    // (ACKBuffer already holds the failure).
    int SerialWrite(int address, int data, int mode);

signals:
    void WriteState();

protected:
    void run() override;

private:
    QByteArray m_lastReply;
};
