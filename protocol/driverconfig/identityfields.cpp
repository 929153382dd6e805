#include "protocol/driverconfig/identityfields.h"

#include <QRegularExpression>

namespace driverconfig {

namespace {

IdentityField field(const char* key, const char* documentKey, const char* caption)
{
    return {QString::fromLatin1(key), QString::fromLatin1(documentKey),
            QString::fromLatin1(caption), QJsonValue::Null, QStringLiteral("unknown")};
}

void setText(IdentityField& f, const QString& text)
{
    f.value = text;
    f.text = text;
}

void setNumber(IdentityField& f, int n)
{
    f.value = n;
    f.text = QString::number(n);
}

void setVersionByte(IdentityField& f, int byte)
{
    if (const auto t = driverops::versionByteText(byte))
        setText(f, *t);
    else
        f.text = QStringLiteral("not implemented");
}

// A query's answer; -1 is none.
void setAnswer(IdentityField& f, int answer, bool version = false)
{
    if (answer < 0)
        f.text = QStringLiteral("no answer");
    else if (version)
        setVersionByte(f, answer);
    else
        setNumber(f, answer);
}

} // namespace

QString gtinText(quint64 gtin)
{
    return QString::number(gtin);
}

QString identificationNumberText(quint64 number)
{
    return QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
}

QVector<IdentityField> identityFields(const driverops::IdentityRead& r)
{
    QVector<IdentityField> f{
        field("gtin", "gtin", "GTIN"),
        field("identification_number", "identificationNumber", "Identification number"),
        field("firmware_version", "firmwareVersion", "Firmware version"),
        field("hardware_version", "hardwareVersion", "Hardware version"),
        field("last_memory_bank", "lastMemoryBank", "Last memory bank"),
        field("iec62386_101_version", "iec62386Part101Version", "IEC 62386-101 version"),
        field("iec62386_102_version", "iec62386Part102Version", "IEC 62386-102 version"),
        field("iec62386_103_version", "iec62386Part103Version", "IEC 62386-103 version"),
        field("control_device_units", "controlDeviceUnits", "Logical control device units"),
        field("control_gear_units", "controlGearUnits", "Logical control gear units"),
        field("unit_index", "unitIndex", "Unit index"),
        field("device_type", "deviceType", "Device type"),
        field("physical_minimum", "physicalMinimum", "Physical minimum level"),
        field("version_number", "versionNumber", "Version number"),
    };
    if (r.ok()) {
        const driverops::Bank0& b = r.bank;
        setText(f[0], gtinText(b.gtin));
        setText(f[1], QString::number(b.identificationNumber));
        setText(f[2], driverops::versionText(b.firmwareMajor, b.firmwareMinor));
        setText(f[3], driverops::versionText(b.hardwareMajor, b.hardwareMinor));
        setNumber(f[4], b.lastBank);
    }
    if (r.ok() && !r.unitFieldsOnly) {
        const driverops::Bank0& b = r.bank;
        setVersionByte(f[5], b.version101);
        setVersionByte(f[6], b.version102);
        setVersionByte(f[7], b.version103);
        setNumber(f[8], b.controlDeviceUnits);
        setNumber(f[9], b.controlGearUnits);
        setNumber(f[10], b.unitIndex);
    }
    const bool asked = r.ok() || r.outcome == driverops::IdentityRead::NoBank0;
    if (asked) {
        setAnswer(f[11], r.deviceType);
    }
    if (asked && !r.unitFieldsOnly) {
        setAnswer(f[12], r.physicalMinimum);
        setAnswer(f[13], r.versionNumber, true);
    }
    return f;
}

QJsonObject identityGroup(const driverops::IdentityRead& r)
{
    QJsonObject group;
    if (!r.ok())
        return group;
    for (const IdentityField& f : identityFields(r))
        group.insert(f.documentKey, f.value);
    return group;
}

QJsonObject unitSummary(const driverops::IdentityRead& r)
{
    QJsonObject unit;
    if (!r.ok())
        return unit;
    for (const IdentityField& f : identityFields(r).mid(0, 4))
        unit.insert(f.key, f.value);
    return unit;
}

QString unitText(const driverops::IdentityRead& r)
{
    if (!r.ok())
        return QStringLiteral("no identity");
    return documentFileStem(&r, QString()) + QStringLiteral(" fw ") +
           driverops::versionText(r.bank.firmwareMajor, r.bank.firmwareMinor);
}

QString documentFileStem(const driverops::IdentityRead* identity, const QString& port)
{
    if (identity && identity->ok())
        return gtinText(identity->bank.gtin) + QLatin1Char('-') +
               identificationNumberText(identity->bank.identificationNumber);
    // "/dev/ttyUSB0" gives "dev_ttyUSB0", "\\.\COM10" gives "COM10".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString name = port;
    name.replace(unsafe, QStringLiteral("_"));
    while (!name.isEmpty() &&
           (name.front() == QLatin1Char('_') || name.front() == QLatin1Char('.')))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('_') || name.back() == QLatin1Char('.')))
        name.chop(1);
    return QStringLiteral("port-") + (name.isEmpty() ? QStringLiteral("unnamed") : name);
}

} // namespace driverconfig
