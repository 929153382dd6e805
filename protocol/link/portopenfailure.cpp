#include "protocol/link/portopenfailure.h"

#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace portopen {

QString devicePath(const QString& portName)
{
#ifdef Q_OS_WIN
    // COM1 to COM9 open by their bare names, COM10 and above only in the
    // device namespace: every COM name is opened as \\.\COMn.
    static const QRegularExpression com(QStringLiteral("^com([0-9]+):?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(portName);
    return m.hasMatch() ? QStringLiteral("\\\\.\\COM") + m.captured(1) : portName;
#else
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#endif
}

Facts factsOf(const QString& path)
{
    Facts f;
#ifdef Q_OS_WIN
    // The device namespace knows every serial port the system has, open or not.
    QString name = path;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    wchar_t target[512];
    f.exists = QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target, 512) != 0;
    // Whether the user may open it shows only in the open itself: Windows
    // answers "access denied" also for a port that another program holds.
    f.characterDevice = f.exists;
    f.readWrite = f.exists;
#else
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return f;
    f.exists = true;
    f.characterDevice = S_ISCHR(st.st_mode);
    f.readWrite = ::access(p.constData(), R_OK | W_OK) == 0;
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
#ifdef Q_OS_WIN
    case Cause::NoSuchPort:
        return QStringLiteral("no such port (is the interface tool plugged in? Device Manager "
                              "lists the COM ports under Ports (COM & LPT))");
    case Cause::NoPermission:
        return QStringLiteral("access denied (this user may not open the port; ask the "
                              "computer's administrator)");
    case Cause::InUse:
        return QStringLiteral("in use by another program, or access denied (Windows answers "
                              "so for a port that is open elsewhere: close that program and try "
                              "again)");
#else
    case Cause::NoSuchPort:
        return QStringLiteral("no such port (is the interface tool plugged in?)");
    case Cause::NoPermission:
        return QStringLiteral("no permission to open it (on Linux: add the user to the dialout "
                              "group, then log out and in again)");
    case Cause::InUse:
        return QStringLiteral("in use by another program (close that program and try again)");
#endif
    case Cause::NotSerialPort:
        return QStringLiteral("not a serial port");
    case Cause::Other:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("port could not be opened")
                            : QStringLiteral("port could not be opened (%1)").arg(detail);
}

} // namespace portopen
