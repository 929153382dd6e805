#include "protocol/uart_drv/memorylocation.h"

#include "protocol/dali/memoryaccess.h"

MemoryLocationWorker::MemoryLocationWorker(SerialPtr port, int bank, int location, QObject* parent)
    : WorkerThread(parent), MemIndex(bank), MemLocation(location), CurrentSerial(std::move(port))
{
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
    ACKBuffer = CurrentSerial
                    ? driverops::readLocation(*CurrentSerial, MemIndex, MemLocation, Target).buffer
                    : memstatus::failure(memstatus::kPortError);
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
    ACKBuffer = CurrentSerial ? driverops::writeLocation(*CurrentSerial, MemIndex, MemLocation,
                                                         MemData, Target)
                                    .buffer
                              : memstatus::failure(memstatus::kPortError);
    emit WriteState();
}
