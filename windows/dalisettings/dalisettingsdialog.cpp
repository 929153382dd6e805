#include "dalisettingsdialog.h"

#include "dalisettingsform.h"
#include "protocol/dali/settingstransfer.h"
#include "windows/kit/captions.h"
#include "windows/kit/statusline.h"
#include "windows/style/windowstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace dalisettings;

namespace {

const QString kNotConnected = QStringLiteral("Not connected");

QPushButton* button(const QString& text, const char* name, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

QString driverText(DaliTarget target)
{
    return target.isBroadcast()
               ? QStringLiteral("Driver: all (broadcast; one driver alone must answer)")
               : QStringLiteral("Driver: %1").arg(target.text());
}

QString settings(int n)
{
    return n == 1 ? QStringLiteral("1 setting") : QStringLiteral("%1 settings").arg(n);
}

// The line of a job that did not succeed.
QString failureLine(const QString& what, const Outcome& o)
{
    if (o.kind == Outcome::Refused)
        return QStringLiteral("%1 refused: %2; nothing was sent").arg(what, o.failure);
    if (o.kind == Outcome::Cancelled)
        return QStringLiteral("%1 cancelled").arg(what);
    if (o.noDriver)
        return QStringLiteral("%1: no driver answers on the bus").arg(what);
    if (o.severalDrivers)
        return QStringLiteral("%1: several drivers answered at once; scan the bus and choose "
                              "one driver")
            .arg(what);
    return QStringLiteral("%1 failed at %2: %3").arg(what, o.step, o.failure);
}

} // namespace

DaliSettingsDialog::DaliSettingsDialog(JobStarter start, QWidget* parent)
    : QDialog(parent), m_start(std::move(start))
{
    setObjectName(QStringLiteral("dlgDaliSettings"));
    setWindowTitle(QStringLiteral("DALI settings"));
    setModal(false);

    m_driver = new QLabel(driverText(m_target), this);
    m_driver->setObjectName(QStringLiteral("labelDaliDriver"));
    m_form = new DaliSettingsForm(this);
    // One row whatever it says: a long line is cut, whole in its tool tip
    // (and in the main window's status line).
    m_line = new StatusLine(kNotConnected, this);
    m_line->setObjectName(QStringLiteral("labelDaliProgress"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressDali"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(140);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cancel = button(QStringLiteral("Cancel"), "btnDaliCancel",
                      QStringLiteral("Stop the job before its next frame"), this);
    m_readAll = button(QStringLiteral("Read all"), "btnDaliReadAll",
                       QStringLiteral("Read every setting of the driver"), this);
    m_write = button(QStringLiteral("Write changed"), "btnDaliWriteChanged",
                     QStringLiteral("Send the settings changed since the read, and read them "
                                    "back"),
                     this);
    m_close = button(QStringLiteral("Close"), "btnDaliClose", QString(), this);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_line, 1);
    progressRow->addWidget(m_bar);
    progressRow->addWidget(m_cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_readAll);
    buttons->addWidget(m_write);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_driver);
    layout->addWidget(m_form, 1);
    layout->addLayout(progressRow);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_worker)
            m_worker->cancel();
    });
    connect(m_readAll, &QPushButton::clicked, this, &DaliSettingsDialog::readAll);
    connect(m_write, &QPushButton::clicked, this, &DaliSettingsDialog::writeChanged);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_form, &DaliSettingsForm::changed, this, &DaliSettingsDialog::updateButtons);
    applyWindowStyle(this);
    m_form->fitToTexts();
    updateButtons();
}

DaliSettingsDialog::~DaliSettingsDialog()
{
    abandonWork();
}

void DaliSettingsDialog::abandonWork()
{
    if (!m_worker)
        return;
    m_worker->cancel();
    m_worker->abandon();
    m_worker = nullptr;
    m_done = nullptr;
}

void DaliSettingsDialog::forget(const QString& line)
{
    ++m_epoch;
    m_read.reset();
    m_form->clear();
    if (!busy())
        m_line->setText(line);
}

void DaliSettingsDialog::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (!connected) {
        // Whatever runs belongs to this connection; its results go nowhere.
        // The lost-connection line stays until the next connection.
        forget(m_line->text() == kConnectionLost ? kConnectionLost : kNotConnected);
    } else if (!busy()) {
        m_line->setText(QStringLiteral("Press Read all to show the driver's settings"));
    }
    updateButtons();
}

void DaliSettingsDialog::setTarget(DaliTarget target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_driver->setText(driverText(target));
    forget(QStringLiteral("Another driver: press Read all"));
    // The window follows the choice: an open window shows the new driver's settings.
    if (isVisible())
        readAll();
    updateButtons();
}

bool DaliSettingsDialog::runJob(const QString& running, ThreadDriverTransfer::Job job, Done done)
{
    if (m_worker || !m_connected)
        return false;
    ThreadDriverTransfer* worker = m_start ? m_start(std::move(job)) : nullptr;
    if (!worker) {
        m_line->setText(kNotConnected);
        return false;
    }
    m_worker = worker;
    m_workerEpoch = m_epoch;
    m_done = std::move(done);
    connect(worker, &ThreadDriverTransfer::Progress, this,
            [this, worker, running](int n, int total) {
                if (worker != m_worker || total <= 0)
                    return;
                m_bar->setRange(0, total);
                m_bar->setValue(n);
                m_line->setText(QStringLiteral("%1: %2 of %3").arg(running).arg(n).arg(total));
            });
    connect(worker, &ThreadDriverTransfer::TransferDone, this, &DaliSettingsDialog::jobDone);
    m_line->setText(running);
    m_bar->setRange(0, 0); // busy until the first progress
    updateButtons();
    worker->start();
    return true;
}

void DaliSettingsDialog::jobDone()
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
    const bool current = m_connected && m_workerEpoch == m_epoch;
    if (done)
        done(port, current);
    updateButtons();
    // The Driver choice changed meanwhile: the new driver's settings.
    if (!current && m_connected && isVisible() && !busy())
        readAll();
}

void DaliSettingsDialog::endJob(const QString& line)
{
    m_line->setText(line);
    emit message(line);
}

bool DaliSettingsDialog::readAll()
{
    auto result = std::make_shared<ReadResult>();
    const DaliTarget target = m_target;
    return runJob(
        QStringLiteral("Reading the DALI settings"),
        [result, target](SerialLink& port, const driverops::Control& control) {
            *result = dalisettings::readAll(port, target, control);
        },
        [this, result](const SerialPtr& port, bool current) {
            if (result->outcome.portFailed) {
                m_line->setText(kConnectionLost);
                emit connectionLost(port);
                return;
            }
            if (!current)
                return; // another driver, or another connection, by now
            if (!result->outcome.ok()) {
                endJob(failureLine(QStringLiteral("Read all"), result->outcome));
                return;
            }
            m_read = result->settings;
            m_form->showRecord(*m_read);
            endJob(QStringLiteral("Read all: the settings of the %1 are shown")
                       .arg(m_target.isBroadcast()
                                ? QStringLiteral("driver on the bus")
                                : QStringLiteral("driver at ") + m_target.text()));
        });
}

StandardSettings DaliSettingsDialog::changes() const
{
    StandardSettings changed;
    if (!m_read)
        return changed;
    const StandardSettings shown = m_form->shown();
    for (const Setting& s : allSettings()) {
        const std::optional<int> v = valueOf(shown, s);
        if (v && valueOf(*m_read, s) != v)
            setValue(changed, s, *v);
    }
    return changed;
}

void DaliSettingsDialog::writeChanged()
{
    if (!m_read || busy())
        return;
    const StandardSettings changed = changes();
    const int count = settingsOf(changed).size();
    if (count == 0) {
        m_line->setText(QStringLiteral("Nothing changed since the read"));
        return;
    }
    // As the library does, before anything is sent: the driver would store
    // its physical minimum instead.
    if (changed.minLevel && m_read->physicalMinimum &&
        *changed.minLevel < *m_read->physicalMinimum) {
        endJob(QStringLiteral("Write refused: the minimum level %1 is below the driver's physical "
                              "minimum %2; nothing was sent")
                   .arg(*changed.minLevel)
                   .arg(*m_read->physicalMinimum));
        return;
    }
    auto result = std::make_shared<WriteResult>();
    const DaliTarget target = m_target;
    const StandardSettings known = *m_read;
    runJob(
        QStringLiteral("Writing %1").arg(settings(count)),
        [result, target, changed, known](SerialLink& port, const driverops::Control& control) {
            *result = writeSettings(port, changed, target, true, control, &known);
        },
        [this, result](const SerialPtr& port, bool current) {
            if (result->outcome.portFailed) {
                m_line->setText(kConnectionLost);
                emit connectionLost(port);
                return;
            }
            if (!current)
                return;
            // What the driver holds now: what was sent, and what read back otherwise.
            const QVector<Command>& commands = result->plan.commands;
            for (int i = 0; i < result->sent && i < commands.size(); ++i)
                setValue(*m_read, commands[i].setting, commands[i].value);
            for (const Difference& d : result->differences)
                if (d.readBack >= 0)
                    setValue(*m_read, d.setting, d.readBack);
            if (!result->outcome.ok()) {
                QString line = failureLine(QStringLiteral("Write"), result->outcome);
                if (result->outcome.kind != Outcome::Refused)
                    line += QStringLiteral("; %1 of %2 written")
                                .arg(result->sent)
                                .arg(settings(commands.size()));
                endJob(line);
                return;
            }
            if (!result->differences.isEmpty()) {
                QStringList texts;
                for (const Difference& d : result->differences)
                    texts << differenceText(d);
                endJob(QStringLiteral("Wrote %1; %2 read back different: %3")
                           .arg(settings(result->sent))
                           .arg(result->differences.size())
                           .arg(texts.join(QStringLiteral("; "))));
                return;
            }
            endJob(QStringLiteral("Wrote and verified %1").arg(settings(result->sent)));
        });
}

void DaliSettingsDialog::updateButtons()
{
    const bool idle = m_connected && !busy();
    m_readAll->setEnabled(idle);
    m_write->setEnabled(idle && m_read && !settingsOf(changes()).isEmpty());
    m_cancel->setEnabled(busy());
    m_form->setEnabled(!busy());
}
