/*
 * Loads a HEX file in the worker thread: run() calls hexfile::loadFile, copies the outcome into
 * the public fields and only then emits sigReadResult, so the receiver finds them filled.
 */
#include "threadreadhexfile.h"

ThreadReadHexFile::ThreadReadHexFile(const QString& path, QObject* parent)
    : WorkerThread(parent), FileAddr(path),
      FlashAPP(hexfile::kApplicationBufferSize, hexfile::kFill),
      FlashBL(hexfile::kBootloaderBufferSize, hexfile::kFill),
      FlashData(hexfile::kDataImageSize, hexfile::kFill)
{
}

ThreadReadHexFile::~ThreadReadHexFile()
{
    waitForRunEnd();
}

void ThreadReadHexFile::run()
{
    hexfile::Result r = hexfile::loadFile(FileAddr, [this] { return isInterruptionRequested(); });
    LoadError = r.error;
    ErrorLine = r.line;
    FailureText = r.ok() ? QString() : hexfile::failureText(r);
    if (r.ok()) {
        // Only a good load replaces the images; after a failure the 0xFF-filled buffers from the
        // constructor remain, with both sizes 0.
        FlashAPP = std::move(r.images.application);
        FlashBL = std::move(r.images.bootloader);
        FlashData = std::move(r.images.data);
        FlashAPPSize = r.images.applicationSize;
        FlashBLSize = r.images.bootloaderSize;
        Placement = r.images.placement;
    } else {
        FlashAPPSize = 0;
        FlashBLSize = 0;
    }
    emit sigReadResult(r.ok());
}
