#pragma once

#include <QByteArray>
#include <QString>

// What the bytes on the line to the interface tool mean, for traces and
// logs: tool frames by their DALI command, bootloader frames by name.
namespace framemeaning {

// "C3 03 01"
QString hex(const QByteArray& bytes);

// A three-byte tool frame: "DTR1 3", "WRITE MEMORY LOCATION 0x55",
// "QUERY STATUS", "RECALL MAX LEVEL (address 12)", "DAPC 128", "GO TO SCENE 3 (group 2)".
QString toolFrame(const QByteArray& frame);

// A tool reply: "0x04" (status 1 and an answer), "ok, no answer" (status 1
// alone), "status 0x02" (a failing status, with its answer byte if any).
QString toolReply(const QByteArray& reply);

// Whether the bytes form one whole bootloader frame (start byte 0xFA, length byte).
bool isBootloaderFrame(const QByteArray& bytes);

// A bootloader frame: "CMDEnterBL", "CMDEraseFlash application region",
// "CMDDownlaodInfo 512 bytes, sum 0xFE00", "CMDWriteInfo 0x05 12 34 56 78".
QString bootloaderFrame(const QByteArray& frame);

// The bootloader's reply: "ok" (first byte 0x01) or "refused (0x00)".
QString bootloaderReply(const QByteArray& reply);

} // namespace framemeaning
