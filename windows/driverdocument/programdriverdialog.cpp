#include "programdriverdialog.h"
#include "windows/kit/captions.h"

#include "programoutcome.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configtransfer.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/threaddrivertransfer.h"
#include "windows/kit/columnfit.h"
#include "windows/style/stylesheets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
enum Column
{
    kSetting,
    kDriverNow,
    kDocument,
    kChanges,
    kOutcome,
    kColumns
};

const QString kChangesText = QStringLiteral("changes");
const QString kUnchangedText = QStringLiteral("unchanged");

QString at(const MemoryCell& c)
{
    return QStringLiteral("bank %1, location %2").arg(c.bank).arg(c.location);
}

QString failureText(const QString& what, const driverops::TransferResult& r)
{
    if (r.noDriver)
        return QStringLiteral("%1: no driver answers on the bus.").arg(what);
    const QString text = QStringLiteral("%1 failed at %2: %3")
                             .arg(what, at(r.failedCell), driverops::statusText(r.status));
    if (!r.severalDrivers)
        return text;
    return text + QStringLiteral(". Several drivers answered at once: scan the bus and choose "
                                 "one driver.");
}
} // namespace

ProgramDriverDialog::ProgramDriverDialog(SerialPtr port, const driverconfig::DriverConfig& document,
                                         const QString& documentName, QWidget* parent,
                                         DaliTarget target, bool burst, bool compareOnly)
    : QDialog(parent), m_port(std::move(port)), m_target(target), m_compareOnly(compareOnly),
      m_document(document), m_settings(driverconfig::documentSettings(document)),
      m_daliDocument(document.dali.value_or(dalisettings::StandardSettings())),
      m_daliSettings(dalisettings::settingsOf(m_daliDocument))
{
    setObjectName(QStringLiteral("dlgProgramDriver"));
    setWindowTitle(QStringLiteral("%1 - %2").arg(what(), documentName));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Arial"), 11);
    setFont(font);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("labelProgramStatus"));
    m_status->setWordWrap(true);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressProgram"));
    m_progress->setStyleSheet(stylesheets::progressBar());
    m_progress->setRange(0, 1);
    m_progress->setValue(0);

    m_table = new QTableWidget(rows(), kColumns, this);
    m_table->setObjectName(QStringLiteral("tableSettings"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Driver now"),
                                        QStringLiteral("Document"), QStringLiteral("Changes"),
                                        QStringLiteral("Outcome")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    // Every column in view at any size of the window; long cells are cut,
    // whole in their tool tips.
    m_columns = new ColumnFit(m_table);

    m_writeAll = new QCheckBox(QStringLiteral("Write all settings, also the unchanged ones"), this);
    m_writeAll->setObjectName(QStringLiteral("checkWriteAll"));
    m_writeAll->setEnabled(false);
    connect(m_writeAll, &QCheckBox::toggled, this, &ProgramDriverDialog::refreshChanges);

    m_burst = new QCheckBox(QStringLiteral("Burst"), this);
    m_burst->setObjectName(QStringLiteral("checkBurst"));
    m_burst->setChecked(burst);
    m_burst->setEnabled(false);
    m_burst->setToolTip(
        QStringLiteral("Read and write bank by bank, one frame per location: for drivers that "
                       "move DTR0 on by one with each memory read and write and keep writing "
                       "enabled across them. What is written is always read back; a location "
                       "that reads back different is read again location by location."));
    connect(m_burst, &QCheckBox::toggled, this, &ProgramDriverDialog::burstChanged);

    const QString buttonSheet = stylesheets::pushButton(stylesheets::ButtonFace::Standard, 80);
    QFont buttonFont(QStringLiteral("Arial"), 12);
    buttonFont.setBold(true);
    m_program = new QPushButton(QStringLiteral("Program"), this);
    m_program->setObjectName(QStringLiteral("btnProgram"));
    m_program->setEnabled(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btnCloseProgram"));
    for (QPushButton* b : {m_program, m_close}) {
        b->setStyleSheet(buttonSheet);
        b->setFont(buttonFont);
        b->setAutoDefault(false);
    }
    connect(m_program, &QPushButton::released, this, &ProgramDriverDialog::program);
    connect(m_close, &QPushButton::released, this, &QDialog::close);
    // Compare only: nothing here can write.
    m_program->setVisible(!m_compareOnly);
    m_writeAll->setVisible(!m_compareOnly);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_writeAll);
    buttons->addWidget(m_burst);
    buttons->addStretch();
    buttons->addWidget(m_program);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    fillTable();
    resize(820, 520);
}

ProgramDriverDialog::~ProgramDriverDialog()
{
    abandonTransfer();
}

void ProgramDriverDialog::abandonTransfer()
{
    if (!m_worker)
        return;
    m_worker->cancel();
    m_worker->abandon();
    m_worker = nullptr;
}

void ProgramDriverDialog::closeEvent(QCloseEvent* event)
{
    if (m_worker) {
        abandonTransfer();
        emit statusMessage(what() + QStringLiteral(": cancelled"));
    }
    event->accept();
}

void ProgramDriverDialog::fillTable()
{
    for (int row = 0; row < m_settings.size(); ++row) {
        const QString& name = m_settings[row].name;
        m_table->setItem(row, kSetting, new QTableWidgetItem(name));
        m_table->setItem(row, kDriverNow, new QTableWidgetItem);
        m_table->setItem(row, kDocument,
                         new QTableWidgetItem(driverconfig::settingText(m_document, name)));
        m_table->setItem(row, kChanges, new QTableWidgetItem);
        m_table->setItem(row, kOutcome, new QTableWidgetItem);
    }
    for (int i = 0; i < m_daliSettings.size(); ++i) {
        const dalisettings::Setting& s = m_daliSettings[i];
        const int row = m_settings.size() + i;
        m_table->setItem(row, kSetting, new QTableWidgetItem(dalisettings::settingName(s)));
        m_table->setItem(row, kDriverNow, new QTableWidgetItem);
        m_table->setItem(row, kDocument,
                         new QTableWidgetItem(dalisettings::valueText(
                             s, *dalisettings::valueOf(m_daliDocument, s))));
        m_table->setItem(row, kChanges, new QTableWidgetItem);
        m_table->setItem(row, kOutcome, new QTableWidgetItem);
    }
    m_columns->fit();
}

QString ProgramDriverDialog::totals(int locations, int daliSettings) const
{
    if (m_daliSettings.isEmpty())
        return QStringLiteral("%1 locations").arg(locations);
    return QStringLiteral("%1 locations and %2 DALI settings").arg(locations).arg(daliSettings);
}

bool ProgramDriverDialog::daliLost(const dalisettings::Outcome& o)
{
    if (!o.portFailed)
        return false;
    m_status->setText(kConnectionLost);
    emit connectionLost(m_port);
    return true;
}

namespace {
// A control whose progress counts on from `before` out of `before` + the
// job's own total.
driverops::Control after(const driverops::Control& control, int before)
{
    driverops::Control c = control;
    if (control.progress)
        c.progress = [control, before](int done, int total) {
            control.progress(before + done, before + total);
        };
    return c;
}
} // namespace

QString ProgramDriverDialog::what() const
{
    return m_compareOnly ? QStringLiteral("Compare driver") : QStringLiteral("Program driver");
}

void ProgramDriverDialog::start()
{
    const QVector<MemoryCell> cells = driverconfig::comparisonCells(m_document);
    auto results = m_results = std::make_shared<Results>();
    // The DALI settings after the memory: with the physical minimum for a
    // minimum to write, and both levels for either (their order against the
    // driver's clamping), so that Program sends without asking again.
    QVector<dalisettings::Setting> dali = m_daliSettings;
    const bool physical = m_daliDocument.minLevel.has_value() && !m_compareOnly;
    if ((m_daliDocument.maxLevel || m_daliDocument.minLevel) && !m_compareOnly)
        for (dalisettings::Setting::Kind k :
             {dalisettings::Setting::MaxLevel, dalisettings::Setting::MinLevel})
            if (!dali.contains(dalisettings::Setting{k, 0}))
                dali.append(dalisettings::Setting{k, 0});
    // Compare only reads as `novira-cli verify` does: a burst reads a
    // location that differs again location by location before it counts.
    startWorker(
        QStringLiteral("Reading the driver"),
        cells.size() + (dali.isEmpty() ? 0 : dalisettings::queriesFor(dali, physical)),
        [results, cells, dali, physical, document = m_document, compare = m_compareOnly,
         target = m_target,
         mode = chosenMode()](SerialLink& port, const driverops::Control& control) {
            // (A document of DALI settings alone reads no location.)
            if (!cells.isEmpty())
                results->transfer =
                    compare
                        ? driverops::compareConfig(mode, port, document, control, target).transfer
                        : driverops::readCellsOfOne(mode, port, cells, control, target);
            if (results->transfer.ok() && !dali.isEmpty())
                results->daliRead = dalisettings::readSettings(port, dali, physical, target,
                                                               after(control, cells.size()));
        },
        &ProgramDriverDialog::compareDone);
}

void ProgramDriverDialog::startWorker(
    const QString& step, int total, std::function<void(SerialLink&, const driverops::Control&)> job,
    void (ProgramDriverDialog::*done)())
{
    m_step = step;
    const QString items =
        m_daliSettings.isEmpty() ? QStringLiteral("locations") : QStringLiteral("steps");
    m_status->setText(QStringLiteral("%1: 0 of %2 %3").arg(step).arg(total).arg(items));
    m_progress->setRange(0, qMax(1, total));
    m_progress->setValue(0);
    m_worker = new ThreadDriverTransfer(m_port, std::move(job));
    connect(m_worker, &ThreadDriverTransfer::Progress, this, [this, items](int done, int all) {
        m_progress->setRange(0, qMax(1, all));
        m_progress->setValue(done);
        m_status->setText(
            QStringLiteral("%1: %2 of %3 %4").arg(m_step).arg(done).arg(all).arg(items));
    });
    connect(m_worker, &ThreadDriverTransfer::TransferDone, this, [this, done] {
        endWorker();
        (this->*done)();
    });
    m_worker->start();
}

void ProgramDriverDialog::endWorker()
{
    if (m_worker)
        m_worker->finish();
    m_worker = nullptr;
}

bool ProgramDriverDialog::lostConnection(const driverops::TransferResult& r)
{
    if (r.outcome != driverops::TransferResult::Failed ||
        (r.status != memstatus::kPortError && !r.recallFailed))
        return false;
    m_status->setText(kConnectionLost);
    emit connectionLost(m_port);
    return true;
}

void ProgramDriverDialog::compareDone()
{
    const driverops::TransferResult r = m_results->transfer;
    m_stage = Stage::Compared;
    m_retries = r.retries;
    if (!r.ok()) {
        m_stage = Stage::Done;
        if (!lostConnection(r)) {
            m_status->setText(failureText(QStringLiteral("Reading the driver"), r));
            emit statusMessage(r.severalDrivers
                                   ? what() + QStringLiteral(": several drivers answered at "
                                                             "once; scan the bus and choose one "
                                                             "driver")
                                   : what() + QStringLiteral(": read failed"));
        }
        return;
    }
    const dalisettings::ReadResult& dali = m_results->daliRead;
    if (!dali.outcome.ok()) {
        m_stage = Stage::Done;
        if (!daliLost(dali.outcome)) {
            m_status->setText(
                dali.outcome.severalDrivers || dali.outcome.noDriver
                    ? QStringLiteral("Reading the driver's DALI settings: %1. Scan the bus and "
                                     "choose one driver.")
                          .arg(dali.outcome.failure)
                    : QStringLiteral("Reading the driver's DALI settings failed at %1: %2")
                          .arg(dali.outcome.step, dali.outcome.failure));
            emit statusMessage(what() + QStringLiteral(": read failed"));
        }
        return;
    }
    m_daliDriver = dali.settings;
    m_driverValues = r.values;
    m_driver = driverconfig::configFromMemory(m_driverValues);
    m_comparison = driverconfig::compareSettings(m_document, m_driverValues);
    for (int row = 0; row < m_comparison.size(); ++row) {
        const driverconfig::SettingComparison& s = m_comparison[row];
        m_table->item(row, kDriverNow)->setText(s.driverText);
        m_table->item(row, kChanges)->setText(s.differs() ? kChangesText : kUnchangedText);
        // Same text, other bytes (a trigger point whose copy at location 13
        // is not the point + 10): say which bytes change, so the row does not
        // look changed for nothing.
        if (s.differs() && s.driverText == s.documentText) {
            QStringList bytes;
            for (const driverconfig::ByteDifference& b : s.bytes)
                bytes
                    << QStringLiteral("%1: %2 to %3").arg(at(b.cell)).arg(b.driver).arg(b.document);
            m_table->item(row, kChanges)
                ->setData(ColumnFit::kDetailRole, bytes.join(QLatin1Char('\n')));
            m_table->item(row, kChanges)
                ->setText(
                    QStringLiteral("%1 (%2)").arg(kChangesText, bytes.join(QStringLiteral("; "))));
        }
        if (s.differs()) {
            for (int col = 0; col < kColumns; ++col) {
                QFont f = m_table->item(row, col)->font();
                f.setBold(true);
                m_table->item(row, col)->setFont(f);
            }
        }
    }
    m_daliDiffering = 0;
    for (int i = 0; i < m_daliSettings.size(); ++i) {
        const dalisettings::Setting& s = m_daliSettings[i];
        const int row = m_settings.size() + i;
        const std::optional<int> now = dalisettings::valueOf(m_daliDriver, s);
        m_table->item(row, kDriverNow)->setText(now ? dalisettings::valueText(s, *now) : QString());
        const bool changes = now != dalisettings::valueOf(m_daliDocument, s);
        m_daliDiffering += changes;
        m_table->item(row, kChanges)->setText(changes ? kChangesText : kUnchangedText);
        if (changes)
            for (int col = 0; col < kColumns; ++col) {
                QFont f = m_table->item(row, col)->font();
                f.setBold(true);
                m_table->item(row, col)->setFont(f);
            }
    }
    m_columns->fit();
    m_writeAll->setEnabled(true);
    m_burst->setEnabled(true);
    m_dtr0Stays = r.dtr0Stays;
    refreshChanges();
}

driverops::AccessMode ProgramDriverDialog::chosenMode() const
{
    return m_burst->isChecked() ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
}

void ProgramDriverDialog::addBurstNote()
{
    if (m_dtr0Stays)
        m_status->setText(m_status->text() +
                          (m_compareOnly
                               ? QStringLiteral(" This driver does not move DTR0 on with each "
                                                "memory access: it was read location by location.")
                               : QStringLiteral(" This driver does not move DTR0 on with each "
                                                "memory access: it was read, and is programmed, "
                                                "location by location.")));
}

void ProgramDriverDialog::refreshChanges()
{
    if (m_stage != Stage::Compared)
        return;
    if (m_compareOnly) {
        showComparison();
        return;
    }
    int changing = 0;
    for (int row = 0; row < rows(); ++row)
        changing += m_table->item(row, kChanges)->text().startsWith(kChangesText);
    const bool all = m_writeAll->isChecked();
    m_program->setEnabled(all ? rows() > 0 : changing > 0);
    if (all)
        m_status->setText(QStringLiteral("%1 of %2 settings change; all %2 will be written.")
                              .arg(changing)
                              .arg(rows()));
    else if (changing == 0)
        m_status->setText(
            QStringLiteral("The driver already holds every setting of the document."));
    else
        m_status->setText(QStringLiteral("%1 of %2 settings change; only these will be written.")
                              .arg(changing)
                              .arg(rows()));
    addBurstNote();
}

void ProgramDriverDialog::showComparison()
{
    int differing = m_daliDiffering;
    for (const driverconfig::SettingComparison& s : m_comparison)
        differing += s.differs();
    m_stage = Stage::Done;
    if (differing == 0) {
        m_status->setText(QStringLiteral("The driver holds every setting of the document."));
        emit statusMessage(QStringLiteral("Compare driver: the driver holds the document"));
    } else {
        m_status->setText(QStringLiteral("%1 of %2 settings differ from the document; nothing "
                                         "was written.")
                              .arg(differing)
                              .arg(m_comparison.size() + m_daliSettings.size()));
        emit statusMessage(QStringLiteral("Compare driver: %1 setting(s) differ").arg(differing));
    }
    addBurstNote();
}

void ProgramDriverDialog::program()
{
    if (m_stage != Stage::Compared || m_compareOnly)
        return;
    const bool all = m_writeAll->isChecked();
    QSet<QString> chosen;
    for (int row = 0; row < m_settings.size(); ++row) {
        if (all || m_table->item(row, kChanges)->text().startsWith(kChangesText))
            chosen.insert(m_settings[row].name);
    }
    // A driver that the compare read found keeping DTR0 where it is would
    // store a burst in the wrong places: it is programmed location by location.
    m_mode = m_dtr0Stays ? driverops::AccessMode::PerLocation : chosenMode();
    m_sent = driverops::sendingOrder(
        m_mode, driverconfig::writesOf(driverconfig::documentWrites(m_document),
                                       [&chosen](const QString& s) { return chosen.contains(s); }));
    dalisettings::StandardSettings dali;
    for (int i = 0; i < m_daliSettings.size(); ++i) {
        const dalisettings::Setting& s = m_daliSettings[i];
        if (all || m_table->item(m_settings.size() + i, kChanges)->text().startsWith(kChangesText))
            dalisettings::setValue(dali, s, *dalisettings::valueOf(m_daliDocument, s));
    }
    m_daliChosen = dalisettings::settingsOf(dali);
    m_stage = Stage::Writing;
    m_program->setEnabled(false);
    m_writeAll->setEnabled(false);
    m_burst->setEnabled(false);
    auto results = m_results = std::make_shared<Results>();
    const QVector<MemoryWrite> writes = m_sent;
    const int daliCount = m_daliChosen.size();
    startWorker(
        QStringLiteral("Programming"), writes.size() + daliCount,
        [results, writes, dali, daliCount, known = m_daliDriver, target = m_target,
         mode = m_mode](SerialLink& port, const driverops::Control& control) {
            // The DALI settings are planned first from what the compare read
            // found: a refusal sends nothing at all.
            if (daliCount > 0) {
                results->daliPlan =
                    dalisettings::planWrite(port, dali, target, false, control, &known);
                if (!results->daliPlan.outcome.ok())
                    return;
            }
            if (!writes.isEmpty())
                results->transfer = driverops::writeCells(mode, port, writes, control, target);
            if (results->transfer.ok() && daliCount > 0)
                results->daliSend = dalisettings::sendCommands(
                    port, results->daliPlan.plan.commands, target, after(control, writes.size()));
        },
        &ProgramDriverDialog::writeDone);
}

void ProgramDriverDialog::writeDone()
{
    const dalisettings::Outcome plan = m_results->daliPlan.outcome;
    if (!plan.ok()) {
        // Nothing was sent.
        m_stage = Stage::Done;
        if (!daliLost(plan)) {
            m_status->setText(
                plan.kind == dalisettings::Outcome::Refused
                    ? QStringLiteral("Programming refused: %1; nothing was sent.").arg(plan.failure)
                    : QStringLiteral("Programming failed at %1: %2; nothing was "
                                     "sent.")
                          .arg(plan.step, plan.failure));
            emit statusMessage(QStringLiteral("Program driver: refused, nothing sent"));
        }
        showOutcomes(nullptr);
        return;
    }
    m_written = m_results->transfer;
    m_daliSent = m_results->daliPlan.plan.commands;
    m_daliWritten = m_results->daliSend;
    m_retries += m_written.retries;
    if (m_written.dtr0Stays) {
        // The write's own look at DTR0 found it staying: written location by
        // location from there, and verified so.
        m_dtr0Stays = true;
        m_mode = driverops::AccessMode::PerLocation;
    }
    // What was written is read back, also when a later location failed.
    const QVector<MemoryWrite> writes = m_sent.mid(0, m_written.done);
    const QVector<dalisettings::Command> daliWrites = m_daliSent.mid(0, m_daliWritten.done);
    const bool lost = lostConnection(m_written) || daliLost(m_daliWritten.outcome);
    if (lost || (writes.isEmpty() && daliWrites.isEmpty())) {
        m_stage = Stage::Done;
        showOutcomes(nullptr);
        if (!lost && !m_written.ok()) {
            m_status->setText(failureText(QStringLiteral("Programming"), m_written));
            emit statusMessage(programFailedStatus());
        }
        return;
    }
    m_stage = Stage::Verifying;
    QVector<MemoryCell> cells;
    for (const MemoryWrite& w : writes)
        if (!cells.contains(w.cell))
            cells.append(w.cell);
    QVector<dalisettings::Setting> daliRead;
    for (const dalisettings::Command& c : daliWrites)
        daliRead.append(c.setting);
    auto results = m_results = std::make_shared<Results>();
    startWorker(
        QStringLiteral("Verifying"),
        cells.size() + (daliRead.isEmpty() ? 0 : dalisettings::queriesFor(daliRead, false)),
        [results, writes, daliWrites, before = cells.size(), target = m_target,
         mode = m_mode](SerialLink& port, const driverops::Control& control) {
            if (!writes.isEmpty())
                results->verify = driverops::verifyWrites(mode, port, writes, control, target);
            if (results->verify.transfer.ok() && !daliWrites.isEmpty())
                results->daliVerify =
                    dalisettings::verifyCommands(port, daliWrites, target, after(control, before));
        },
        &ProgramDriverDialog::verifyDone);
}

void ProgramDriverDialog::verifyDone()
{
    const driverops::VerifyResult v = m_results->verify;
    m_daliVerified = m_results->daliVerify;
    m_daliVerifyRan = v.transfer.ok() && m_daliWritten.done > 0;
    m_stage = Stage::Done;
    m_retries += v.transfer.retries;
    showOutcomes(&v);
    const int daliDiffer = m_daliVerified.differences.size();
    const int differ = v.differences.size() + daliDiffer;
    if (!v.transfer.ok()) {
        if (!lostConnection(v.transfer)) {
            m_status->setText(failureText(QStringLiteral("Verifying"), v.transfer));
            emit statusMessage(QStringLiteral("Program driver: verify failed"));
        }
    } else if (!m_daliVerified.outcome.ok()) {
        if (!daliLost(m_daliVerified.outcome)) {
            m_status->setText(
                QStringLiteral("Verifying the DALI settings failed at %1: %2")
                    .arg(m_daliVerified.outcome.step, m_daliVerified.outcome.failure));
            emit statusMessage(QStringLiteral("Program driver: verify failed"));
        }
    } else if (!m_daliWritten.outcome.ok()) {
        m_status->setText(QStringLiteral("Programming failed at %1: %2; the %3 written before it "
                                         "were read back, %4 different.")
                              .arg(m_daliWritten.outcome.step, m_daliWritten.outcome.failure,
                                   totals(m_written.done, m_daliWritten.done))
                              .arg(differ));
        emit statusMessage(programFailedStatus());
    } else if (!m_written.ok()) {
        QString failed = failureText(QStringLiteral("Programming"), m_written);
        if (failed.endsWith(QLatin1Char('.')))
            failed.chop(1); // the sentence goes on
        m_status->setText(
            QStringLiteral("%1; the %2 locations written before it were read back, %3 different.")
                .arg(failed)
                .arg(m_written.done)
                .arg(v.differences.size()));
        emit statusMessage(programFailedStatus());
    } else if (differ > 0) {
        m_status->setText(QStringLiteral("Programmed %1; %2 read back different.")
                              .arg(totals(m_written.done, m_daliWritten.done))
                              .arg(differ));
        emit statusMessage(
            daliDiffer == 0
                ? QStringLiteral("Program driver: %1 location(s) differ").arg(v.differences.size())
                : QStringLiteral("Program driver: %1 setting(s) differ").arg(differ));
    } else {
        const QString retried = m_retries == 0   ? QString()
                                : m_retries == 1 ? QStringLiteral(" (1 retry)")
                                                 : QStringLiteral(" (%1 retries)").arg(m_retries);
        m_status->setText(QStringLiteral("Programmed and verified %1%2.")
                              .arg(totals(m_written.done, m_daliWritten.done), retried));
        emit statusMessage(QStringLiteral("Driver programmed and verified"));
    }
    m_dtr0Stays = m_dtr0Stays || v.transfer.dtr0Stays;
    addBurstNote();
}

QString ProgramDriverDialog::programFailedStatus() const
{
    return m_written.severalDrivers
               ? QStringLiteral("Program driver failed: several drivers answered at once; scan "
                                "the bus and choose one driver")
               : QStringLiteral("Program driver failed");
}

void ProgramDriverDialog::showOutcomes(const driverops::VerifyResult* verified)
{
    for (int row = 0; row < m_settings.size(); ++row) {
        const driverconfig::Setting& s = m_settings[row];
        const bool sent = std::any_of(m_sent.begin(), m_sent.end(), [&](const MemoryWrite& w) {
            return driverconfig::settingOfCell(w.cell) == s.name;
        });
        const QString text = sent ? programoutcome::settingOutcome(s, m_sent, m_written, verified)
                                  : QStringLiteral("not written (unchanged)");
        QTableWidgetItem* item = m_table->item(row, kOutcome);
        item->setText(text);
        if (programoutcome::isFailure(text))
            item->setForeground(QColor(0xC0, 0x00, 0x00));
    }
    for (int i = 0; i < m_daliSettings.size(); ++i) {
        const QString text = daliOutcome(m_daliSettings[i], verified != nullptr);
        QTableWidgetItem* item = m_table->item(m_settings.size() + i, kOutcome);
        item->setText(text);
        if (programoutcome::isFailure(text))
            item->setForeground(QColor(0xC0, 0x00, 0x00));
    }
    m_columns->fit();
}

QString ProgramDriverDialog::daliOutcome(const dalisettings::Setting& s, bool verified) const
{
    int at = -1;
    for (int i = 0; i < m_daliSent.size(); ++i)
        if (m_daliSent[i].setting == s)
            at = i;
    if (at < 0)
        return m_daliChosen.contains(s) ? QStringLiteral("not written")
                                        : QStringLiteral("not written (unchanged)");
    if (at >= m_daliWritten.done) {
        if (at == m_daliWritten.done && m_daliWritten.outcome.kind == dalisettings::Outcome::Failed)
            return QStringLiteral("failed at %1").arg(m_daliWritten.outcome.step);
        return QStringLiteral("not written");
    }
    if (!verified || !m_daliVerifyRan || !m_daliVerified.outcome.ok())
        return QStringLiteral("written, not verified");
    for (const dalisettings::Difference& d : m_daliVerified.differences)
        if (d.setting == s)
            return QStringLiteral("differs: written %1, read back %2")
                .arg(dalisettings::valueText(s, d.expected),
                     d.readBack < 0 ? QStringLiteral("nothing")
                                    : dalisettings::valueText(s, d.readBack));
    return QStringLiteral("written and verified");
}
