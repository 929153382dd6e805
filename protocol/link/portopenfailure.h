#pragma once

#include <QSerialPort>
#include <QString>

// Why a serial port could not be opened, in terms a user can act on.
//
// QSerialPort reports a port that another program holds and a port the user
// may not open alike (PermissionError), and a folder or a plain file as an
// unknown error. The device node itself tells them apart.
namespace portopen {

enum class Cause
{
    None,
    NoSuchPort,    // nothing by that name
    NoPermission,  // the user may not read and write the device
    InUse,         // another program holds it (its lock file, or an exclusive open)
    NotSerialPort, // a file, folder or device that is no terminal
    Other
};

// What the file system says of the device behind a port name.
struct Facts
{
    bool exists = false;
    bool characterDevice = false;
    bool readWrite = false; // the user may open it for reading and writing
};

// The device path of a port name ("ttyUSB0" -> "/dev/ttyUSB0"; a path stays).
// On Windows a COM port's name in the device namespace ("COM12", "com5" ->
// "\\.\COM12", "\\.\COM5"), which opens every COM port; other names stay.
QString devicePath(const QString& portName);
Facts factsOf(const QString& devicePath);

Cause classify(QSerialPort::SerialPortError error, const Facts& facts);

// The cause and the way out, for messages: "no permission to open it (on
// Linux: add the user to the dialout group, then log out and in again)".
// `detail` is the system's own text, used for a cause with no name.
QString text(Cause cause, const QString& detail = QString());

} // namespace portopen
