#include "simbus.h"

#include "simbootloader.h"

#include <QString>
#include <QStringList>

namespace {
constexpr int kWriteMemory = 0xC7;
constexpr int kAnswerMode = 3; // the host waits for the backward frame
constexpr int kBootloaderRequestBank = 8, kBootloaderRequestLocation = 8;
} // namespace

SimBus::SimBus(QVector<std::shared_ptr<SimDriver>> drivers) : m_drivers(std::move(drivers))
{
    if (m_drivers.isEmpty())
        m_drivers.append(std::make_shared<SimDriver>());
}

QByteArray SimBus::handleToolFrame(const QByteArray& frame, QVector<int>* acted)
{
    if (frame.size() != 3)
        return QByteArray();
    const int address = quint8(frame[0]);
    const int data = quint8(frame[1]);
    // The tool's pair: the same frame with mode 2, then with mode 1.
    const bool twice = m_lastFrame.size() == 3 && m_lastFrame.left(2) == frame.left(2) &&
                       quint8(m_lastFrame[2]) == 2 && quint8(frame[2]) == 1;
    m_lastFrame = frame;
    QVector<int> answers;
    for (int i = 0; i < m_drivers.size(); ++i) {
        SimDriver& d = *m_drivers[i];
        if (d.bootloader() && !d.bootloader()->applicationRuns())
            continue; // the bootloader runs: the DALI side is silent
        const bool requestCell =
            d.dtr1() == kBootloaderRequestBank && d.dtr0() == kBootloaderRequestLocation;
        const SimDriver::Response r = d.handleForwardFrame(address, data, twice);
        if (r.acted && acted)
            acted->append(i);
        if (r.answer >= 0)
            answers.append(r.answer);
        if (r.acted && address == kWriteMemory && requestCell)
            m_bootloaderDriver = i;
    }
    QByteArray reply(1, char(1));
    if (answers.size() == 1) {
        reply.append(char(answers.first()));
    } else if (answers.size() > 1 && m_garbled) {
        int clash = 0xFF;
        for (int a : answers)
            clash &= a;
        reply.append(char(clash ^ kGarbleMask));
    } else if (answers.size() > 1 && quint8(frame[2]) == kAnswerMode) {
        reply[0] = char(kCollisionStatus);
    }
    return reply;
}

SimBootloader* SimBus::bootloader() const
{
    return m_drivers.at(m_bootloaderDriver)->bootloader();
}

QVector<std::shared_ptr<SimDriver>> makeSimDrivers(const QVector<int>& shortAddresses, quint32 seed)
{
    QVector<std::shared_ptr<SimDriver>> list;
    for (int i = 0; i < shortAddresses.size(); ++i) {
        auto d = std::make_shared<SimDriver>();
        d->setShortAddress(shortAddresses[i]);
        const int current = 1000 + 100 * i;
        for (int k = 1; k <= 3; ++k) {
            d->setMemory(3, 3 * k + 1, current >> 8);
            d->setMemory(3, 3 * k + 2, current & 0xFF);
        }
        d->setMemory(4, 11, 90 + i);
        d->setMemory(4, 13, 100 + i);
        d->setIdentificationNumber(quint64(i) + 1);
        // Each its own generator, the bus as a whole repeatable by its seed.
        d->seedRandom(seed * 2654435761u + quint32(i) * 40503u + 1u);
        d->randomise();
        list.append(d);
    }
    return list;
}

std::optional<QVector<int>> parseShortAddressList(const QString& text)
{
    QVector<int> list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (p == QLatin1String("-")) {
            list.append(-1); // a driver without a short address
            continue;
        }
        bool ok = false;
        const int a = p.toInt(&ok);
        if (!ok || a < 0 || a > 63)
            return std::nullopt;
        list.append(a);
    }
    return list;
}
