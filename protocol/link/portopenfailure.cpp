#include "protocol/link/portopenfailure.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace portopen {

QString devicePath(const QString& portName)
{
#ifdef Q_OS_UNIX
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#else
    return portName;
#endif
}

Facts factsOf(const QString& path)
{
    Facts f;
#ifdef Q_OS_UNIX
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return f;
    f.exists = true;
    f.characterDevice = S_ISCHR(st.st_mode);
    f.readWrite = ::access(p.constData(), R_OK | W_OK) == 0;
#else
    f.exists = QFile::exists(path);
    f.characterDevice = f.exists;
    f.readWrite = f.exists;
#endif
    return f;
}

Cause classify(QSerialPort::SerialPortError error, const Facts& facts)
{
    if (error == QSerialPort::NoError)
        return Cause::None;
    if (error == QSerialPort::DeviceNotFoundError || !facts.exists)
        return Cause::NoSuchPort;
    if (!facts.characterDevice || error == QSerialPort::UnsupportedOperationError)
        return Cause::NotSerialPort;
    if (!facts.readWrite)
        return Cause::NoPermission;
    // The user may open the device, and yet the open was refused: another
    // program's lock file, or its exclusive hold on the terminal.
    if (error == QSerialPort::PermissionError || error == QSerialPort::ResourceError)
        return Cause::InUse;
    return Cause::Other;
}

QString text(Cause cause, const QString& detail)
{
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::NoSuchPort:
        return QStringLiteral("no such port (is the interface tool plugged in?)");
    case Cause::NoPermission:
        return QStringLiteral("no permission to open it (on Linux: add the user to the dialout "
                              "group, then log out and in again)");
    case Cause::InUse:
        return QStringLiteral("in use by another program (close that program and try again)");
    case Cause::NotSerialPort:
        return QStringLiteral("not a serial port");
    case Cause::Other:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("port could not be opened")
                            : QStringLiteral("port could not be opened (%1)").arg(detail);
}

} // namespace portopen
