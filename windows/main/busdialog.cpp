#include "busdialog.h"

#include "protocol/dali/bussurvey.h"
#include "protocol/dali/commissioning.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/driverconfig/busprogram.h"
#include "protocol/driverconfig/busreport.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"
#include "windows/kit/captions.h"
#include "windows/kit/statusline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>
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

// The settings of some writes, once each: "outputCurrent.ch2, timerDim.mode".
QString settingNames(const QVector<MemoryCell>& cells)
{
    QStringList names;
    for (const MemoryCell& c : cells) {
        const QString n = driverconfig::settingOfCell(c);
        if (!names.contains(n))
            names << n;
    }
    return names.join(QStringLiteral(", "));
}

// What Program all… did to one driver, for its row.
QString programOutcome(const driverops::BusDriverResult& d)
{
    using R = driverops::BusDriverResult;
    switch (d.outcome) {
    case R::Verified:
        return QStringLiteral("programmed");
    case R::Rewritten: {
        QVector<MemoryCell> cells;
        for (const MemoryWrite& w : d.rewritten)
            cells << w.cell;
        QStringList names;
        if (!cells.isEmpty())
            names << settingNames(cells);
        for (const dalisettings::Command& c : d.daliRewritten)
            names << dalisettings::settingName(c.setting);
        return QStringLiteral("programmed; written again by address: %1")
            .arg(names.join(QStringLiteral(", ")));
    }
    case R::Differs: {
        QVector<MemoryCell> cells;
        for (const driverops::Difference& diff : d.differences)
            cells << diff.cell;
        QStringList names;
        if (!cells.isEmpty())
            names << settingNames(cells);
        for (const dalisettings::Difference& diff : d.daliDifferences)
            names << dalisettings::settingName(diff.setting);
        return QStringLiteral("differs: %1").arg(names.join(QStringLiteral(", ")));
    }
    case R::Failed:
        if (d.failedStep == QLatin1String("DALI settings"))
            return QStringLiteral("failed at the DALI settings (%1: %2)")
                .arg(d.daliFailure.step, d.daliFailure.failure);
        return QStringLiteral("failed at %1 (bank %2, location %3: %4)")
            .arg(d.failedStep)
            .arg(d.failure.failedCell.bank)
            .arg(d.failure.failedCell.location)
            .arg(driverops::statusText(d.failure.status));
    case R::Cancelled:
        return QStringLiteral("cancelled");
    case R::NotOfFamily:
        return QStringLiteral("not of this family: %1").arg(d.familyMismatch);
    case R::DaliRefused:
        return QStringLiteral("refused: %1").arg(d.daliFailure.failure);
    case R::NotWritten:
        break;
    }
    return QStringLiteral("not written");
}

// The line after Program all….
QString programLine(const driverops::BusProgramResult& r, int skipped, bool unaddressed)
{
    using R = driverops::BusDriverResult;
    if (r.outcome == driverops::BusProgramResult::Refused) {
        QStringList refused;
        for (const R& d : r.drivers)
            if (d.outcome == R::NotOfFamily)
                refused << QStringLiteral("not of this family: address %1 (%2)")
                               .arg(d.address)
                               .arg(d.familyMismatch);
        for (const R& d : r.drivers)
            if (d.outcome == R::DaliRefused)
                refused << QStringLiteral("address %1 cannot take the dali group (%2)")
                               .arg(d.address)
                               .arg(d.daliFailure.failure);
        return QStringLiteral("Program all refused: %1; nothing was written")
            .arg(refused.join(QStringLiteral(", ")));
    }
    int ok = 0, again = 0;
    QVector<int> bad;
    for (const R& d : r.drivers) {
        ok += d.ok();
        again += d.outcome == R::Rewritten;
        if (!d.ok())
            bad << d.address;
    }
    QString line =
        QStringLiteral("Program all: %1 of %2 programmed").arg(ok).arg(drivers(r.drivers.size()));
    if (again > 0)
        line += QStringLiteral(" (%1 written again by address)").arg(again);
    if (!bad.isEmpty())
        line += QStringLiteral("; not programmed: %1 (see the table)").arg(addressesText(bad));
    if (r.outcome == driverops::BusProgramResult::Cancelled)
        line += QStringLiteral("; cancelled");
    if (skipped > 0 || unaddressed)
        line += QStringLiteral("; left out: %1 (each driver was written by its address; \"Address "
                               "new drivers\" gives them addresses of their own)")
                    .arg(skipped > 0 && unaddressed
                             ? QStringLiteral("shared addresses and drivers without one")
                         : skipped > 0 ? QStringLiteral("shared addresses")
                                       : QStringLiteral("drivers without an address"));
    return line;
}

} // namespace

BusDialog::BusDialog(JobStarter start, QWidget* parent)
    : QDialog(parent), m_start(std::move(start)), m_askAddress(askAddressDefault)
{
    setObjectName(QStringLiteral("dlgDaliBus"));
    setWindowTitle(QStringLiteral("DALI bus"));
    setModal(false);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("tableBusDrivers"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Random address"),
                                        QStringLiteral("Note"), QStringLiteral("Program all")});
    m_table->verticalHeader()->hide();
    for (int c = 0; c < 3; ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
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

    m_programAll = button(QStringLiteral("Program all…"), "btnBusProgramAll",
                          QStringLiteral("Write a document into every driver on the bus at once, "
                                         "read each back by its address and write again what "
                                         "one does not hold"),
                          this);
    m_saveReport = button(QStringLiteral("Save report…"), "btnBusSaveReport",
                          QStringLiteral("Save the bus report (CSV or JSON): each driver's short "
                                         "and random address, identity, and shared addresses"),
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
    busRow->addWidget(m_programAll);
    busRow->addWidget(m_saveReport);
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
    connect(m_programAll, &QPushButton::clicked, this, &BusDialog::programAll);
    connect(m_saveReport, &QPushButton::clicked, this, &BusDialog::saveReport);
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
        m_outcome.clear();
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
            takeScan(*result);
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

void BusDialog::programAll()
{
    if (busy() || !m_connected)
        return;
    const QString title = QStringLiteral("Program all");
    const QString dir = m_documentDir.isEmpty() ? QDir::currentPath() : m_documentDir;
    const QString path =
        m_askOpen ? m_askOpen(this, dir)
                  : QFileDialog::getOpenFileName(
                        this, QStringLiteral("Program every driver from document"), dir,
                        QStringLiteral("Configuration documents (*.json);;All files (*)"));
    if (path.isEmpty())
        return;
    m_documentDir = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = QStringLiteral("Cannot read %1: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString());
        endJob(text);
        QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this).exec();
        return;
    }
    const driverconfig::ReadResult doc = driverconfig::parseDocument(file.readAll());
    if (!doc.ok()) {
        endJob(QStringLiteral("Program all: invalid document; nothing was sent"));
        QMessageBox(QMessageBox::Warning, title,
                    QStringLiteral("%1 has %2 error(s); nothing was sent.\n\n%3")
                        .arg(name)
                        .arg(doc.errors.size())
                        .arg(doc.errors.join(QLatin1Char('\n'))),
                    QMessageBox::Ok, this)
            .exec();
        return;
    }
    QMessageBox ask(QMessageBox::Question, title,
                    QStringLiteral("Every driver on the bus gets the settings of %1: they are "
                                   "written into all at once, then each driver is read back and "
                                   "written again by its address where it does not hold them. "
                                   "Program all drivers?")
                        .arg(name),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes || busy() || !m_connected)
        return;

    struct Outcome
    {
        driverops::ScanResult scan;
        driverops::BusProgramResult program;
        bool programmed = false;
    };
    auto result = std::make_shared<Outcome>();
    // The phase the job is in, for its progress line (read in this thread).
    auto phase = std::make_shared<std::atomic<int>>(0);
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(doc.config);
    const std::optional<dalisettings::StandardSettings> dali =
        driverconfig::daliToWrite(doc.config);
    const driverops::AccessMode mode =
        m_burst && m_burst() ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    const QStringList phases{
        QStringLiteral("scanning the bus"), QStringLiteral("reading the identities"),
        QStringLiteral("writing every driver"), QStringLiteral("reading each driver back"),
        QStringLiteral("writing again by address")};
    runJob(
        QStringLiteral("Program all: scanning the bus"),
        [result, phase, writes, dali, mode](SerialLink& port, const driverops::Control& control) {
            result->scan = driverops::scanBus(port, control);
            if (!result->scan.ok())
                return;
            QVector<int> alone;
            bool shared = false;
            for (const driverops::GearPresence& g : result->scan.answered) {
                if (g.kind == driverops::GearPresence::Present)
                    alone << g.address;
                shared = shared || g.kind == driverops::GearPresence::Several;
            }
            if (alone.isEmpty())
                return;
            driverops::BusProgramOptions options;
            options.mode = mode;
            options.together = !shared && !result->scan.unaddressed;
            options.dali = dali;
            options.control = control;
            options.phaseStarted = [phase](const QString& name) {
                static const QStringList keys{QStringLiteral("identity"), QStringLiteral("write"),
                                              QStringLiteral("verify"), QStringLiteral("rewrite"),
                                              QStringLiteral("dali")};
                phase->store(keys.indexOf(name) + 1);
            };
            result->program = driverops::programBus(port, alone, writes, options);
            result->programmed = true;
        },
        [phase, phases](int done, int total) {
            return QStringLiteral("Program all: %1, %2 of %3")
                .arg(phases.value(phase->load()))
                .arg(done)
                .arg(total);
        },
        [this, result](const SerialPtr& port, bool same) {
            const driverops::BusProgramResult& p = result->program;
            const bool lost =
                result->scan.outcome == driverops::TransferResult::Failed ||
                (result->programmed && p.outcome == driverops::BusProgramResult::Failed &&
                 std::any_of(p.drivers.begin(), p.drivers.end(),
                             [](const driverops::BusDriverResult& d) {
                                 return d.failure.outcome == driverops::TransferResult::Failed &&
                                        d.failure.status == memstatus::kPortError;
                             }));
            if (lost) {
                portFailed(port, same);
                return;
            }
            if (!same) {
                m_line->setText(m_connected ? kIdle : kNotConnected);
                return;
            }
            if (result->scan.outcome == driverops::TransferResult::Cancelled) {
                endJob(QStringLiteral("Program all cancelled during the scan; nothing was "
                                      "written"));
                return;
            }
            takeScan(result->scan);
            int skipped = 0;
            for (const driverops::GearPresence& g : result->scan.answered)
                if (g.kind == driverops::GearPresence::Several) {
                    m_outcome.insert(g.address, QStringLiteral("skipped: several drivers"));
                    ++skipped;
                }
            if (!result->programmed) {
                showRows();
                endJob(QStringLiteral("Program all: no driver answers alone at a short address; "
                                      "nothing was written"));
                return;
            }
            for (const driverops::BusDriverResult& d : p.drivers)
                m_outcome.insert(d.address, programOutcome(d));
            showRows();
            endJob(programLine(p, skipped, result->scan.unaddressed));
        });
}

void BusDialog::saveReport()
{
    if (busy() || !m_connected)
        return;
    const QString dir = m_documentDir.isEmpty() ? QDir::currentPath() : m_documentDir;
    const QString proposed = QDir(dir).filePath(QStringLiteral("bus-report.csv"));
    QString path =
        m_askSave ? m_askSave(this, proposed)
                  : QFileDialog::getSaveFileName(this, QStringLiteral("Save bus report"), proposed,
                                                 QStringLiteral("CSV (*.csv);;JSON (*.json)"));
    if (path.isEmpty())
        return;
    if (!driverconfig::reportFormatOf(path))
        path += QStringLiteral(".csv");
    m_documentDir = QFileInfo(path).absolutePath();
    const driverconfig::ReportFormat format = *driverconfig::reportFormatOf(path);
    const driverops::AccessMode mode =
        m_burst && m_burst() ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    auto result = std::make_shared<driverops::BusSurvey>();
    runJob(
        QStringLiteral("Save report: scanning the bus"),
        [result, mode](SerialLink& port, const driverops::Control& control) {
            *result = driverops::surveyBus(port, mode, control);
        },
        [](int done, int total) {
            return done <= DaliTarget::kLastShortAddress + 1 && total == kAddresses
                       ? QStringLiteral("Save report: scanning the bus, address %1 of %2")
                             .arg(done)
                             .arg(total)
                       : QStringLiteral("Save report: reading the drivers, %1 of %2")
                             .arg(done - kAddresses)
                             .arg(total - kAddresses);
        },
        [this, result, path, format](const SerialPtr& port, bool same) {
            if (result->outcome == driverops::TransferResult::Failed) {
                portFailed(port, same);
                return;
            }
            if (!same) {
                m_line->setText(m_connected ? kIdle : kNotConnected);
                return;
            }
            if (!result->ok()) {
                endJob(QStringLiteral("Save report cancelled; nothing was saved"));
                return;
            }
            takeScan(result->scan);
            for (const driverops::SurveyedDriver& d : result->drivers)
                if (d.randomAddress)
                    m_random.insert(d.address, *d.randomAddress);
            showRows();
            const QJsonObject about{
                {QStringLiteral("port"), port ? port->name() : QString()},
                {QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                {QStringLiteral("tool_version"), QCoreApplication::applicationVersion()}};
            const QByteArray bytes = driverconfig::report(format, *result, about);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit()) {
                endJob(QStringLiteral("Save report: cannot write %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
                return;
            }
            int shared = 0;
            for (const driverops::SurveyedDriver& d : result->drivers)
                shared += d.shared;
            endJob(QStringLiteral("Report saved: %1 address(es), %2 shared%3 (%4)")
                       .arg(result->drivers.size())
                       .arg(shared)
                       .arg(result->unaddressed != driverops::PresenceReply::None
                                ? QStringLiteral(", drivers without an address answer too")
                                : QString())
                       .arg(QDir::toNativeSeparators(path)));
        });
}

void BusDialog::takeScan(const driverops::ScanResult& scan)
{
    m_rows.clear();
    for (const driverops::GearPresence& g : scan.answered)
        m_rows.append({g.address, g.kind == driverops::GearPresence::Several});
    // Random addresses are kept only for addresses that still answer.
    const QVector<int> answered = scan.addresses();
    for (auto it = m_random.begin(); it != m_random.end();)
        it = answered.contains(it.key()) ? std::next(it) : m_random.erase(it);
    m_outcome.clear();
    showRows();
    m_unaddressed->setVisible(scan.unaddressed);
    emit driversFound(scan.answered);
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
        auto* outcome = new QTableWidgetItem(m_outcome.value(r.address));
        outcome->setToolTip(outcome->text());
        int column = 0;
        for (QTableWidgetItem* item : {address, randomItem, note, outcome}) {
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
    m_programAll->setEnabled(idle);
    m_saveReport->setEnabled(idle);
    m_identify->setEnabled(chosen);
    m_change->setEnabled(chosen);
    m_delete->setEnabled(chosen);
    m_cancel->setEnabled(busy());
}
