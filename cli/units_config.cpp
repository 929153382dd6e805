// read, write and dim on several units at once.
#include "cancellation.h"
#include "transfermessages.h"
#include "unitcommands.h"

#include "driverconfig/configwriter.h"
#include "uart_drv/configtransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

namespace cli {

QCommandLineOption logOption()
{
    return QCommandLineOption(QStringLiteral("log"),
                              QStringLiteral("Append one JSON line per unit to FILE."),
                              QStringLiteral("FILE"));
}

QCommandLineOption outputDirOption()
{
    return QCommandLineOption(QStringLiteral("output-dir"),
                              QStringLiteral("With several ports: write one document per unit "
                                             "into DIR, named by its port."),
                              QStringLiteral("DIR"));
}

// Identifies a document by content, not layout: the text is parsed, rewritten in compact form and
// hashed, so {"b":1, "a":2} and {"a":2,"b":1} give the same 64 hex digits. Text that does not
// parse becomes an empty byte array before hashing, so the digest tells documents apart only when
// they are valid JSON.
QJsonObject documentSubject(const QByteArray& documentText)
{
    // QJsonObject keeps its keys sorted, so the compact form is canonical.
    const QByteArray canonical =
        QJsonDocument::fromJson(documentText).toJson(QJsonDocument::Compact);
    return QJsonObject{
        {QStringLiteral("document_sha256"),
         QString::fromLatin1(
             QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex())}};
}

QJsonObject withAddress(QJsonObject subject, DaliTarget target)
{
    // Broadcast is stored as null instead of leaving the key out, so a subject built here has an
    // address field either way. Both branches are QJsonValue to give the conditional one type.
    subject.insert(QStringLiteral("address"),
                   target.isBroadcast() ? QJsonValue(QJsonValue::Null) : QJsonValue(target.address()));
    return subject;
}

// Turns a port name into a single file name: "/dev/ttyUSB0" becomes "dev_ttyUSB0.json" and "COM3"
// becomes "COM3.json".
QString documentFileName(const QString& port)
{
    QString name = port;
    // Runs before the replace below, which would turn a leading slash into an underscore.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name + QStringLiteral(".json");
}

namespace {

// Builds the callbacks a transfer uses to report and to stop. The output is captured by reference
// and must outlive the control, while the port name and label are copied. The cancel check is not
// tied to a unit, so one request reaches the transfers on all ports.
driverops::Control unitControl(UnitOutput& output, const QString& port, const QString& what)
{
    driverops::Control control;
    control.progress = [&output, port, what](int done, int total) {
        output.progress(port, what, done, total);
    };
    control.cancelled = [] { return cancelRequested(); };
    return control;
}

// Fills the report and tells the operator, but does not end the unit's work; callers return right
// after it.
void transferFailed(UnitOutput& output, UnitReport& report, const QString& operation,
                    const driverops::TransferResult& r)
{
    report.outcome = kOutcomeTransferFailed;
    report.exitCode = kExitTransferFailed;
    report.failedStep = locationStep(operation, r.failedCell);
    output.message(report.port, transferFailure(operation, r));
}

} // namespace

// Writes, then reads back when verify is set; a failed stage returns early, so the read-back only
// starts after a complete write. The write list is captured by reference and shared by the unit
// threads, so it must stay unchanged until runUnits returns.
int writeOnUnits(Context& ctx, const QStringList& ports, const QVector<MemoryWrite>& writes,
                 bool verify, const QJsonObject& subject, DaliTarget target, UnitLog* log)
{
    return runUnits(
        ctx, ports, QStringLiteral("write"), subject, log,
        [&writes, verify, target](SerialLink& port, UnitOutput& output, UnitReport& report) {
            const driverops::TransferResult written = driverops::writeCells(
                port, writes, unitControl(output, report.port, QStringLiteral("write")), target);
            if (!written.ok()) {
                transferFailed(output, report, QStringLiteral("write"), written);
                return;
            }
            if (!verify) {
                output.message(
                    report.port,
                    QStringLiteral("wrote %1 locations (not verified)").arg(written.done));
                return;
            }
            const driverops::VerifyResult verified = driverops::verifyWrites(
                port, writes, unitControl(output, report.port, QStringLiteral("verify")), target);
            // A read-back that breaks off counts as a failed transfer, not as a mismatch; the step
            // name tells it from a failed write.
            if (!verified.transfer.ok()) {
                transferFailed(output, report, QStringLiteral("verify read"), verified.transfer);
                return;
            }
            // Both transfers went through here, so failedStep stays null and the differences alone
            // say which locations hold another value.
            if (!verified.differences.isEmpty()) {
                report.outcome = kOutcomeVerifyFailed;
                report.exitCode = kExitVerifyFailed;
                for (const driverops::Difference& d : verified.differences) {
                    report.differences.append(
                        QJsonObject{{QStringLiteral("bank"), d.cell.bank},
                                    {QStringLiteral("location"), d.cell.location},
                                    {QStringLiteral("written"), d.written},
                                    {QStringLiteral("read"), d.readBack}});
                    output.message(report.port, differenceLine(d));
                }
                return;
            }
            output.message(report.port,
                           QStringLiteral("wrote and verified %1 locations").arg(written.done));
        });
}

// Reads each unit and saves its document under outputDir. The directory is not created here, so a
// missing one ends in the save failure below, after the whole read.
int readOnUnits(Context& ctx, const QStringList& ports, const QString& outputDir,
                DaliTarget target, UnitLog* log)
{
    const QDir dir(outputDir);
    return runUnits(
        ctx, ports, QStringLiteral("read"), withAddress(QJsonObject(), target), log,
        [&dir, target](SerialLink& port, UnitOutput& output, UnitReport& report) {
            const driverops::ConfigRead r = driverops::readConfig(
                port, unitControl(output, report.port, QStringLiteral("read")), target);
            if (!r.transfer.ok()) {
                transferFailed(output, report, QStringLiteral("read"), r.transfer);
                return;
            }
            const QByteArray document = driverconfig::writeDocument(r.config);
            // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
            // failed save leaves an earlier document of the same name as it was.
            QSaveFile file(dir.filePath(documentFileName(report.port)));
            if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
                !file.commit()) {
                report.outcome = kOutcomeTransferFailed;
                report.exitCode = kExitUsage;
                // No memory location is involved, so the step carries only a name; with kExitUsage
                // it sets this case apart from a failed port transfer, which has the same outcome.
                report.failedStep = namedStep(QStringLiteral("save"));
                output.message(
                    report.port,
                    QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
                return;
            }
            output.message(report.port, QStringLiteral("read %1 locations into %2")
                                            .arg(r.transfer.done)
                                            .arg(file.fileName()));
        });
}

int dimOnUnits(Context& ctx, const QStringList& ports, int level, DaliTarget target,
               UnitLog* log)
{
    return runUnits(ctx, ports, QStringLiteral("dim"), withAddress(QJsonObject(), target), log,
                    [level, target](SerialLink& port, UnitOutput& output, UnitReport& report) {
                        if (!driverops::sendDimLevel(port, level, target)) {
                            report.outcome = kOutcomeTransferFailed;
                            report.exitCode = kExitTransferFailed;
                            report.failedStep = namedStep(QStringLiteral("dim"));
                            output.message(report.port,
                                           QStringLiteral("the DAPC frame could not be sent"));
                            return;
                        }
                        // Confirms only that the frame went out; the level is not read back.
                        output.message(report.port, QStringLiteral("level %1 sent").arg(level));
                    });
}

} // namespace cli
