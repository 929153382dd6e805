#include "protocol/uart_drv/memorylocation.h"

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryaccess.h"

MemoryLocationWorker::MemoryLocationWorker(SerialPtr port, int bank, int location, QObject* parent)
    : WorkerThread(parent), MemIndex(bank), MemLocation(location), CurrentSerial(std::move(port))
{
}

void MemoryLocationWorker::runSequence(
    const std::function<driverops::MemoryResult(SerialLink&)>& sequence)
{
    SeveralDrivers = false;
    if (!CurrentSerial) {
        ACKBuffer = memstatus::failure(memstatus::kPortError);
        return;
    }
    // The question who answered belongs to the same turn as the sequence.
    const SerialLink::Sequence turn = CurrentSerial->lockSequence();
    const driverops::MemoryResult r = sequence(*CurrentSerial);
    ACKBuffer = r.buffer;
    if (AskWhoAnswered && turn)
        SeveralDrivers = driverops::severalDriversAnswered(*CurrentSerial, r, Target);
}

ThreadReadMemoryLocation::ThreadReadMemoryLocation(SerialPtr port, int bank, int location,
                                                   QObject* parent)
    : MemoryLocationWorker(std::move(port), bank, location, parent)
{
}

ThreadReadMemoryLocation::~ThreadReadMemoryLocation()
{
    waitForRunEnd();
}

void ThreadReadMemoryLocation::run()
{
    runSequence([this](SerialLink& port) {
        return driverops::readLocation(port, MemIndex, MemLocation, Target);
    });
    emit ReadState();
}

ThreadWriteMemoryLocation::ThreadWriteMemoryLocation(SerialPtr port, int bank, int location,
                                                     int data, QObject* parent)
    : MemoryLocationWorker(std::move(port), bank, location, parent), MemData(data)
{
}

ThreadWriteMemoryLocation::~ThreadWriteMemoryLocation()
{
    waitForRunEnd();
}

int ThreadWriteMemoryLocation::SerialWrite(int address, int data, int mode)
{
    if (!CurrentSerial) {
        ACKBuffer = memstatus::failure(memstatus::kPortError);
        return 0;
    }
    const int status = driverops::strictExchange(*CurrentSerial, address, data, mode, m_lastReply);
    if (status != memstatus::kSuccess) {
        ACKBuffer = memstatus::failure(status);
        return 0;
    }
    return 1;
}

void ThreadWriteMemoryLocation::run()
{
    runSequence([this](SerialLink& port) {
        return driverops::writeLocation(port, MemIndex, MemLocation, MemData, Target);
    });
    emit WriteState();
}
