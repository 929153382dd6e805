#include "busdialog.h"

#include "protocol/dali/commissioning.h"
#include "windows/kit/captions.h"
#include "windows/kit/statusline.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kAddresses = DaliTarget::kLastShortAddress + 1;
const QString kIdle = QStringLiteral("Press Scan to find the drivers on the bus");
const QString kNotConnected = QStringLiteral("Not connected");

QPushButton* button(const QString& text, const char* name, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

int askAddressDefault(QWidget* parent, int from, int proposed)
{
    bool ok = false;
    const int to = QInputDialog::getInt(
        parent, QStringLiteral("Change address"),
        QStringLiteral("New short address of the driver at address %1:").arg(from), proposed, 0,
        kAddresses - 1, 1, &ok);
    return ok ? to : -1;
}

QString drivers(int n)
{
    return n == 1 ? QStringLiteral("1 driver") : QStringLiteral("%1 drivers").arg(n);
}

// "3, 1".
QString numbers(const QVector<int>& addresses)
{
    QStringList list;
    for (int a : addresses)
        list << QString::number(a);
    return list.join(QStringLiteral(", "));
}

// "address 5", "addresses 5, 9".
QString addressesText(const QVector<int>& addresses)
{
    return (addresses.size() == 1 ? QStringLiteral("address ") : QStringLiteral("addresses ")) +
           numbers(addresses);
}

// What the line after addressing adds about shared addresses and lost ones.
QString sharedClauses(const commissioning::Result& r)
{
    QString text;
    const QMap<int, QVector<int>> separated = r.separated();
    for (auto it = separated.cbegin(); it != separated.cend(); ++it)
        text += QStringLiteral("; drivers that shared address %1 have addresses of their own "
                               "now: %2")
                    .arg(it.key())
                    .arg(numbers(it.value()));
    if (!r.stillShared.isEmpty())
        text += QStringLiteral("; several drivers still share %1 (%2 rounds of new random "
                               "addresses did not tell them apart): \"Readdress all…\", or a "
                               "power cycle and then \"Address new drivers\", gives them "
                               "addresses of their own")
                    .arg(addressesText(r.stillShared))
                    .arg(commissioning::kSharedRounds + 1);
    if (!r.notSeparated.isEmpty())
        text += QStringLiteral("; several drivers still share %1 (\"Address new drivers\" gives "
                               "each of them an address of its own)")
                    .arg(addressesText(r.notSeparated));
    if (r.takenOff >= 0)
        text += QStringLiteral("; the drivers that shared address %1 lost it to be searched "
                               "apart (\"Address new drivers\" gives those without one an "
                               "address)")
                    .arg(r.takenOff);
    if (!r.ok() && r.addressesDeleted) {
        const int lost = r.lostAddress();
        if (lost > 0)
            text += QStringLiteral("; %1%2 lost their address (\"Address new drivers\" gives "
                                   "them one)")
                        .arg(r.hadAddressExact ? QString() : QStringLiteral("at least "))
                        .arg(drivers(lost));
        else if (!r.hadAddressExact)
            text += QStringLiteral("; other drivers may have lost their address (\"Address new "
                                   "drivers\" gives them one)");
    }
    return text;
}

} // namespace

BusDialog::BusDialog(JobStarter start, QWidget* parent)
    : QDialog(parent), m_start(std::move(start)), m_askAddress(askAddressDefault)
{
    setObjectName(QStringLiteral("dlgDaliBus"));
    setWindowTitle(QStringLiteral("DALI bus"));
    setModal(false);

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("tableBusDrivers"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Random address"), QStringLiteral("Note")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMinimumSize(460, 220);

    m_unaddressed = new QLabel(QStringLiteral("Drivers without a short address answer too: "
                                              "\"Address new drivers\" gives them one"),
                               this);
    m_unaddressed->setObjectName(QStringLiteral("labelBusUnaddressed"));
    m_unaddressed->setWordWrap(true);
    m_unaddressed->hide();

    // One row whatever the job says: a long last line is cut, whole in its tool tip.
    m_line = new StatusLine(kNotConnected, this);
    m_line->setObjectName(QStringLiteral("labelBusProgress"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBus"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(140);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cancel = button(QStringLiteral("Cancel"), "btnBusCancel",
                      QStringLiteral("Stop the job before its next frame"), this);

    m_scan = button(QStringLiteral("Scan"), "btnBusScan",
                    QStringLiteral("Find the drivers on the bus by their short addresses"), this);
    m_identify = button(QStringLiteral("Identify"), "btnBusIdentify",
                        QStringLiteral("Flash the lamp of the chosen driver for %1 s, then set "
                                       "its level again")
                            .arg(commissioning::kIdentifySeconds),
                        this);
    m_change = button(QStringLiteral("Change address…"), "btnBusChangeAddress",
                      QStringLiteral("Give the chosen driver another short address"), this);
    m_delete = button(QStringLiteral("Delete address"), "btnBusDeleteAddress",
                      QStringLiteral("The chosen driver loses its short address"), this);
    m_addressNew = button(QStringLiteral("Address new drivers"), "btnBusAddressNew",
                          QStringLiteral("Give the drivers without a short address the lowest "
                                         "free ones; the others keep theirs. Drivers that share "
                                         "an address are searched apart: one keeps it, each "
                                         "other gets a free one"),
                          this);
    m_readdress = button(QStringLiteral("Readdress all…"), "btnBusReaddress",
                         QStringLiteral("Delete every short address and number the whole bus "
                                        "again from 0"),
                         this);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_line, 1);
    progressRow->addWidget(m_bar);
    progressRow->addWidget(m_cancel);
    auto* driverRow = new QHBoxLayout;
    for (QPushButton* b : {m_scan, m_identify, m_change, m_delete})
        driverRow->addWidget(b);
    driverRow->addStretch(1);
    auto* busRow = new QHBoxLayout;
    busRow->addWidget(m_addressNew);
    busRow->addWidget(m_readdress);
    busRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_unaddressed);
    layout->addLayout(progressRow);
    layout->addLayout(driverRow);
    layout->addLayout(busRow);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_worker)
            m_worker->cancel();
    });
    connect(m_scan, &QPushButton::clicked, this, &BusDialog::scan);
    connect(m_identify, &QPushButton::clicked, this, &BusDialog::identify);
    connect(m_change, &QPushButton::clicked, this, &BusDialog::changeAddress);
    connect(m_delete, &QPushButton::clicked, this, &BusDialog::deleteAddress);
    connect(m_addressNew, &QPushButton::clicked, this, [this] { commission(false); });
    connect(m_readdress, &QPushButton::clicked, this, [this] { commission(true); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &BusDialog::updateButtons);
    updateButtons();
}

BusDialog::~BusDialog()
{
    abandonWork();
}

void BusDialog::abandonWork()
{
    if (!m_worker)
        return;
    m_worker->cancel();
    m_worker->abandon();
    m_worker = nullptr;
    m_done = nullptr;
}

void BusDialog::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (!connected) {
        // Whatever runs belongs to this connection; its results go nowhere.
        ++m_connection;
        m_rows.clear();
        m_random.clear();
        m_unaddressed->hide();
        showRows();
    }
    // The lost-connection line stays until the next connection.
    if (!busy() && (connected || m_line->text() != kConnectionLost))
        m_line->setText(connected ? kIdle : kNotConnected);
    updateButtons();
}

bool BusDialog::runJob(const QString& running, ThreadDriverTransfer::Job job, ProgressText progress,
                       Done done)
{
    if (m_worker || !m_connected)
        return false;
    ThreadDriverTransfer* worker = m_start ? m_start(std::move(job)) : nullptr;
    if (!worker) {
        m_line->setText(kNotConnected);
        return false;
    }
    m_worker = worker;
    m_workerConnection = m_connection;
    m_done = std::move(done);
    m_progressText = std::move(progress);
    connect(worker, &ThreadDriverTransfer::Progress, this, [this, worker](int n, int total) {
        if (worker != m_worker)
            return;
        if (total > 0) {
            m_bar->setRange(0, total);
            m_bar->setValue(n);
        }
        if (m_progressText)
            m_line->setText(m_progressText(n, total));
    });
    connect(worker, &ThreadDriverTransfer::TransferDone, this, &BusDialog::jobDone);
    m_line->setText(running);
    m_bar->setRange(0, 0); // busy until the first progress
    updateButtons();
    worker->start();
    return true;
}

void BusDialog::jobDone()
{
    auto* w = qobject_cast<ThreadDriverTransfer*>(sender());
    if (!w || w != m_worker)
        return;
    const SerialPtr port = w->port();
    w->finish();
    m_worker = nullptr;
    const Done done = std::move(m_done);
    m_done = nullptr;
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    const bool same = m_connected && m_workerConnection == m_connection;
    if (done)
        done(port, same);
    updateButtons();
}

void BusDialog::endJob(const QString& line)
{
    m_line->setText(line);
    emit message(line);
}

void BusDialog::portFailed(const SerialPtr& port, bool sameConnection)
{
    m_line->setText(sameConnection || !m_connected ? kConnectionLost : kIdle);
    emit connectionLost(port);
}

bool BusDialog::scan()
{
    return startScan(QString());
}

bool BusDialog::startScan(const QString& before)
{
    auto result = std::make_shared<driverops::ScanResult>();
    return runJob(
        QStringLiteral("Scanning the bus"),
        [result](SerialLink& port, const driverops::Control& control) {
            *result = driverops::scanBus(port, control);
        },
        [](int done, int total) {
            return QStringLiteral("Scanning the bus: address %1 of %2").arg(done).arg(total);
        },
        [this, result, before](const SerialPtr& port, bool same) {
            if (result->outcome == driverops::TransferResult::Failed) {
                portFailed(port, same);
                return;
            }
            if (!same) {
                m_line->setText(m_connected ? kIdle : kNotConnected);
                return; // found on a bus that is gone
            }
            if (result->outcome == driverops::TransferResult::Cancelled) {
                endJob(before.isEmpty() ? QStringLiteral("Scan cancelled")
                                        : QStringLiteral("%1. Scan cancelled").arg(before));
                return;
            }
            m_rows.clear();
            for (const driverops::GearPresence& g : result->answered)
                m_rows.append({g.address, g.kind == driverops::GearPresence::Several});
            // Random addresses are kept only for addresses that still answer.
            for (auto it = m_random.begin(); it != m_random.end();)
                it = result->addresses().contains(it.key()) ? std::next(it) : m_random.erase(it);
            showRows();
            m_unaddressed->setVisible(result->unaddressed);
            emit driversFound(result->answered);
            const QString found = QStringLiteral("Scan bus: %1 found").arg(result->answered.size());
            endJob(before.isEmpty() ? found : QStringLiteral("%1. %2").arg(before, found));
        });
}

void BusDialog::identify()
{
    const int address = selectedAddress();
    if (address < 0)
        return;
    auto result = std::make_shared<commissioning::Identify>();
    runJob(
        QStringLiteral("Identifying address %1").arg(address),
        [result, address](SerialLink& port, const driverops::Control& control) {
            *result =
                commissioning::identify(port, address, commissioning::kIdentifySeconds, control);
        },
        [address](int done, int total) {
            return QStringLiteral("Identifying address %1: the lamp flashes, %2 s left")
                .arg(address)
                .arg((total - done + 999) / 1000);
        },
        [this, result, address](const SerialPtr& port, bool same) {
            if (result->portFailed) {
                portFailed(port, same);
                return;
            }
            const QString after = commissioning::levelAfter(*result);
            if (result->ok)
                endJob(QStringLiteral("Identify: address %1 flashed; %2").arg(address).arg(after));
            else if (result->cancelled)
                endJob(QStringLiteral("Identify stopped: address %1 %2").arg(address).arg(after));
            else
                endJob(QStringLiteral("Identify address %1: %2").arg(address).arg(result->failure));
        });
}

void BusDialog::changeAddress()
{
    const int from = selectedAddress();
    if (from < 0 || busy())
        return;
    const int to = m_askAddress(this, from, proposedAddress());
    if (to < 0 || to == from)
        return;
    setAddress(from, to);
}

void BusDialog::deleteAddress()
{
    const int from = selectedAddress();
    if (from >= 0)
        setAddress(from, -1);
}

void BusDialog::setAddress(int from, int to)
{
    auto result = std::make_shared<commissioning::Change>();
    const QString what =
        to >= 0 ? QStringLiteral("Change address") : QStringLiteral("Delete address");
    runJob(
        to >= 0 ? QStringLiteral("Changing address %1 to %2").arg(from).arg(to)
                : QStringLiteral("Deleting address %1").arg(from),
        [result, from, to](SerialLink& port, const driverops::Control&) {
            *result = commissioning::changeAddress(port, from, to);
        },
        nullptr,
        [this, result, from, to, what](const SerialPtr& port, bool same) {
            if (result->portFailed) {
                portFailed(port, same);
                return;
            }
            if (!same) {
                m_line->setText(m_connected ? kIdle : kNotConnected);
                return;
            }
            const auto row = [this](int a) {
                for (int i = 0; i < m_rows.size(); ++i)
                    if (m_rows[i].address == a)
                        return i;
                return -1;
            };
            switch (result->outcome) {
            case commissioning::Change::Done: {
                const int i = row(from);
                const bool several = i >= 0 && m_rows[i].several;
                if (i >= 0)
                    m_rows.remove(i);
                const bool hadRandom = m_random.contains(from);
                const quint32 random = m_random.take(from);
                if (to >= 0) {
                    m_rows.append({to, several});
                    if (hadRandom)
                        m_random.insert(to, random);
                }
                break;
            }
            case commissioning::Change::TargetInUse:
                if (row(to) < 0)
                    m_rows.append({to, false}); // someone is there: now we know
                break;
            case commissioning::Change::NoDriver:
                if (row(from) >= 0)
                    m_rows.remove(row(from));
                break;
            case commissioning::Change::NothingToDo:
            case commissioning::Change::Shared:
            case commissioning::Change::NotConfirmed:
            case commissioning::Change::Failed:
                break;
            }
            std::sort(m_rows.begin(), m_rows.end(),
                      [](const Row& a, const Row& b) { return a.address < b.address; });
            showRows();
            QVector<driverops::GearPresence> found;
            for (const Row& r : m_rows)
                found.append({r.address, r.several ? driverops::GearPresence::Several
                                                   : driverops::GearPresence::Present});
            emit driversFound(found);
            endJob(result->ok() ? QStringLiteral("%1: %2").arg(what, result->text)
                   : result->outcome == commissioning::Change::TargetInUse
                       ? QStringLiteral("%1: %2; nothing changed").arg(what, result->text)
                   : result->outcome == commissioning::Change::Shared
                       ? QStringLiteral("%1: %2; nothing changed (\"Address new drivers\" gives "
                                        "each of them an address of its own)")
                             .arg(what, result->text)
                       : QStringLiteral("%1 failed: %2").arg(what, result->text));
        });
}

void BusDialog::commission(bool readdress)
{
    if (busy() || !m_connected)
        return;
    if (readdress) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Readdress all"),
                        QStringLiteral("Every driver on the bus loses its short address and the "
                                       "bus is numbered again from 0. Settings chosen by address "
                                       "then reach other drivers. Readdress all drivers?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    const QString what =
        readdress ? QStringLiteral("Readdress all") : QStringLiteral("Address new drivers");
    auto result = std::make_shared<commissioning::Result>();
    runJob(
        readdress ? QStringLiteral("Readdressing the bus (it is scanned first)")
                  : QStringLiteral("Addressing new drivers (the bus is scanned first)"),
        [result, readdress](SerialLink& port, const driverops::Control& control) {
            commissioning::Options options;
            options.mode = readdress ? commissioning::Mode::Readdress : commissioning::Mode::Extend;
            options.control = control;
            *result = commissioning::commission(port, options);
        },
        [what](int done, int) {
            return QStringLiteral("%1: %2 given an address so far").arg(what, drivers(done));
        },
        [this, result, what, readdress](const SerialPtr& port, bool same) {
            if (result->portFailed) {
                portFailed(port, same);
                return;
            }
            if (!same) {
                m_line->setText(m_connected ? kIdle : kNotConnected);
                return;
            }
            if (readdress)
                m_random.clear();
            for (const commissioning::Found& f : result->drivers)
                if (f.shortAddress >= 0)
                    m_random.insert(f.shortAddress, f.randomAddress);
            int given = 0; // the keepers of a shared address had one before
            for (const commissioning::Found& f : result->drivers)
                given += f.shortAddress >= 0 && f.separatedFrom < 0;
            QString line;
            switch (result->outcome) {
            case commissioning::Result::Done:
                line = QStringLiteral("%1: %2 got an address").arg(what, drivers(given));
                break;
            case commissioning::Result::Cancelled:
                line = QStringLiteral("%1 cancelled: %2 got an address before")
                           .arg(what, drivers(result->addressed()));
                break;
            case commissioning::Result::Failed:
                line = QStringLiteral("%1 failed: %2; %3 got an address before")
                           .arg(what, result->failure, drivers(result->addressed()));
                break;
            }
            if (result->unconfirmed() > 0)
                line += QStringLiteral("; %1 did not confirm the address sent (scan, then address "
                                       "new drivers again)")
                            .arg(drivers(result->unconfirmed()));
            if (result->leftWithout > 0)
                line += QStringLiteral("; %1 left without one (every address is taken)")
                            .arg(drivers(result->leftWithout));
            line += sharedClauses(*result);
            endJob(line);
            // The list and the Driver choice show what answers now.
            startScan(line);
        });
}

int BusDialog::selectedAddress() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(Qt::UserRole).toInt();
}

int BusDialog::proposedAddress() const
{
    for (int a = 0; a < kAddresses; ++a)
        if (std::none_of(m_rows.begin(), m_rows.end(),
                         [a](const Row& r) { return r.address == a; }))
            return a;
    return 0;
}

void BusDialog::showRows()
{
    const int chosen = selectedAddress();
    QSignalBlocker block(m_table);
    m_table->setRowCount(0);
    for (const Row& r : m_rows) {
        const int i = m_table->rowCount();
        m_table->insertRow(i);
        auto* address = new QTableWidgetItem(QString::number(r.address));
        const auto random = m_random.find(r.address);
        auto* randomItem = new QTableWidgetItem(
            random == m_random.end() ? QString()
                                     : QStringLiteral("%1").arg(*random, 6, 16, QLatin1Char('0')));
        auto* note =
            new QTableWidgetItem(r.several ? QStringLiteral("several answers") : QString());
        int column = 0;
        for (QTableWidgetItem* item : {address, randomItem, note}) {
            item->setData(Qt::UserRole, r.address);
            m_table->setItem(i, column++, item);
        }
        if (r.address == chosen)
            m_table->selectRow(i);
    }
    block.unblock();
    updateButtons();
}

void BusDialog::updateButtons()
{
    const bool idle = m_connected && !busy();
    const bool chosen = idle && selectedAddress() >= 0;
    m_scan->setEnabled(idle);
    m_addressNew->setEnabled(idle);
    m_readdress->setEnabled(idle);
    m_identify->setEnabled(chosen);
    m_change->setEnabled(chosen);
    m_delete->setEnabled(chosen);
    m_cancel->setEnabled(busy());
}
