#include "transfermessages.h"

#include "protocol/dali/memoryaccess.h"
#include "protocol/driverconfig/configsettings.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace cli {

namespace {

// How to reach one driver when several answer a broadcast.
const QString kSeveralHint = QStringLiteral(
    "several drivers answered at once: 'novira-cli scan' lists their short addresses, and "
    "--address A talks to one of them");

QString stoppedAt(const driverops::TransferResult& r)
{
    const QString setting = driverconfig::settingOfCell(r.failedCell);
    QString at =
        QStringLiteral("bank %1 location %2").arg(r.failedCell.bank).arg(r.failedCell.location);
    if (!setting.isEmpty())
        at += QStringLiteral(" (%1)").arg(setting);
    return at;
}

} // namespace

QString transferFailure(const QString& operation, const driverops::TransferResult& r)
{
    if (r.outcome == driverops::TransferResult::Cancelled)
        return QStringLiteral("%1 interrupted after %2 locations; no further location was touched")
            .arg(operation)
            .arg(r.done);
    if (r.noDriver)
        return QStringLiteral("%1 stopped before its first location: no driver answers on the bus")
            .arg(operation);
    if (r.severalDrivers && r.done == 0 && r.status == memstatus::kNoReply &&
        operation.startsWith(QLatin1String("read")))
        return QStringLiteral("%1 stopped before its first location: %2")
            .arg(operation, kSeveralHint);
    QString line;
    if (r.recallFailed)
        line = QStringLiteral("%1 failed: RECALL MAX LEVEL before bank %2 location %3 could not "
                              "be sent (port failure)")
                   .arg(operation)
                   .arg(r.failedCell.bank)
                   .arg(r.failedCell.location);
    else
        line = QStringLiteral("%1 failed at bank %2 location %3%4: %5")
                   .arg(operation)
                   .arg(r.failedCell.bank)
                   .arg(r.failedCell.location)
                   .arg(r.attempts > 1 ? QStringLiteral(" (tried %1 times)").arg(r.attempts)
                                       : QString())
                   .arg(driverops::statusText(r.status));
    if (r.severalDrivers)
        line += QStringLiteral("; ") + kSeveralHint;
    return line;
}

QString daliFailure(const QString& operation, const dalisettings::Outcome& o)
{
    switch (o.kind) {
    case dalisettings::Outcome::Done:
        return QString();
    case dalisettings::Outcome::Refused:
        return QStringLiteral("%1 refused: %2").arg(operation, o.failure);
    case dalisettings::Outcome::Cancelled:
        return QStringLiteral("%1 interrupted before %2; no further DALI command was sent")
            .arg(operation, o.step);
    case dalisettings::Outcome::Failed:
        break;
    }
    if (o.noDriver)
        return QStringLiteral("%1 stopped before its first query: no driver answers on the bus")
            .arg(operation);
    QString line = QStringLiteral("%1 failed at %2: %3").arg(operation, o.step, o.failure);
    if (o.severalDrivers)
        line += QStringLiteral("; ") + kSeveralHint;
    return line;
}

QString dtr0StaysNote(Dtr0Stays then, const MemoryCell& at)
{
    const QString head = QStringLiteral(
        "the driver does not move DTR0 on with each memory access (or does not tell where DTR0 "
        "points), as --burst assumes: ");
    switch (then) {
    case Dtr0Stays::Read:
        return head + QStringLiteral("it was read location by location");
    case Dtr0Stays::WrittenPerLocation:
        return head + QStringLiteral("it was read, and is written and verified, location by "
                                     "location");
    case Dtr0Stays::Compared:
        return head + QStringLiteral("it was compared location by location");
    case Dtr0Stays::WrittenFromThere:
        return head + QStringLiteral("it was written location by location from bank %1 "
                                     "location %2 on, and is verified location by location")
                          .arg(at.bank)
                          .arg(at.location);
    }
    return head;
}

QString retriesText(int retries)
{
    if (retries <= 0)
        return QString();
    return retries == 1 ? QStringLiteral("; 1 retry") : QStringLiteral("; %1 retries").arg(retries);
}

QString differenceLine(const driverops::Difference& d)
{
    return QStringLiteral("verify: bank %1 location %2: written %3, read back %4")
        .arg(d.cell.bank)
        .arg(d.cell.location)
        .arg(d.written)
        .arg(d.readBack);
}

QString settingDifferenceLine(const driverconfig::SettingComparison& c)
{
    QStringList bytes;
    for (const driverconfig::ByteDifference& b : c.bytes)
        bytes << QStringLiteral("bank %1 location %2: driver %3, document %4")
                     .arg(b.cell.bank)
                     .arg(b.cell.location)
                     .arg(b.driver)
                     .arg(b.document);
    return QStringLiteral("%1: driver %2, document %3 (%4)")
        .arg(c.setting, c.driverText, c.documentText, bytes.join(QStringLiteral("; ")));
}

WriteState writeState(const QVector<MemoryWrite>& writes, int done)
{
    // Settings in the order of their first write, with how many of their
    // writes are done.
    QStringList order;
    QHash<QString, QPair<int, int>> counts; // done, all
    for (int i = 0; i < writes.size(); ++i) {
        QString name = driverconfig::settingOfCell(writes.at(i).cell);
        if (name.isEmpty())
            name = QStringLiteral("bank %1 location %2")
                       .arg(writes.at(i).cell.bank)
                       .arg(writes.at(i).cell.location);
        if (!counts.contains(name))
            order << name;
        auto& c = counts[name];
        c.second += 1;
        if (i < done)
            c.first += 1;
    }
    WriteState s;
    for (const QString& name : order) {
        const auto c = counts.value(name);
        if (c.first == c.second)
            s.written << name;
        else if (c.first == 0)
            s.notWritten << name;
        else
            s.partlyWritten << name;
    }
    return s;
}

QString settingsText(const QStringList& settings)
{
    static const QRegularExpression indexed(QStringLiteral("^(.*)\\[(\\d+)\\]$"));
    QStringList out;
    for (int i = 0; i < settings.size();) {
        const QRegularExpressionMatch m = indexed.match(settings.at(i));
        if (!m.hasMatch()) {
            out << settings.at(i++);
            continue;
        }
        const QString base = m.captured(1);
        const int first = m.captured(2).toInt();
        int last = first;
        int j = i + 1;
        for (; j < settings.size(); ++j) {
            const QRegularExpressionMatch n = indexed.match(settings.at(j));
            if (!n.hasMatch() || n.captured(1) != base || n.captured(2).toInt() != last + 1)
                break;
            last = n.captured(2).toInt();
        }
        out << (first == last ? settings.at(i)
                              : QStringLiteral("%1[%2..%3]").arg(base).arg(first).arg(last));
        i = j;
    }
    return out.join(QStringLiteral(", "));
}

QStringList writeStateLines(const QString& operation, const driverops::TransferResult& r,
                            const QVector<MemoryWrite>& writes)
{
    QStringList lines;
    const bool interrupted = r.outcome == driverops::TransferResult::Cancelled;
    if (interrupted)
        lines << QStringLiteral("%1 interrupted before %2; %3 of %4 locations written")
                     .arg(operation, stoppedAt(r))
                     .arg(r.done)
                     .arg(writes.size());
    else
        lines << transferFailure(operation, r);
    const WriteState s = writeState(writes, r.done);
    if (!s.written.isEmpty())
        lines << QStringLiteral("written (new values): %1").arg(settingsText(s.written));
    if (!s.partlyWritten.isEmpty())
        lines << QStringLiteral("partly written (some bytes new, some old): %1")
                     .arg(settingsText(s.partlyWritten));
    if (!s.notWritten.isEmpty())
        lines
            << QStringLiteral("not written (old values kept): %1").arg(settingsText(s.notWritten));
    if (r.severalDrivers)
        lines << QStringLiteral("a broadcast reaches every driver at once: write them by address "
                                "instead, one with --address A or each in turn with --address "
                                "all");
    else
        lines << (interrupted ? QStringLiteral("the same command again finishes the job")
                              : QStringLiteral("once the cause is mended, the same command again "
                                               "finishes the job"));
    return lines;
}

QJsonObject writeStateJson(const WriteState& state)
{
    return QJsonObject{
        {QStringLiteral("written"), QJsonArray::fromStringList(state.written)},
        {QStringLiteral("partly_written"), QJsonArray::fromStringList(state.partlyWritten)},
        {QStringLiteral("not_written"), QJsonArray::fromStringList(state.notWritten)}};
}

} // namespace cli
