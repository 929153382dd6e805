#include "driverinfodialog.h"

#include "protocol/dali/driveridentity.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/driverconfig/identityfields.h"
#include "windows/kit/captions.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kNotConnected = QStringLiteral("Not connected");

QString driverText(DaliTarget target)
{
    return target.isBroadcast() ? QStringLiteral("Driver: All (broadcast)")
                                : QStringLiteral("Driver: Address %1").arg(target.address());
}

// A line of the protocol's texts as a sentence of the window.
QString sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

DriverInfoDialog::DriverInfoDialog(JobStarter start, QWidget* parent)
    : QDialog(parent), m_start(std::move(start))
{
    setObjectName(QStringLiteral("dlgDriverInfo"));
    setWindowTitle(QStringLiteral("Driver information"));
    setModal(false);

    m_driver = new QLabel(driverText(m_target), this);
    m_driver->setObjectName(QStringLiteral("labelInfoDriver"));
    auto* form = new QFormLayout;
    for (const driverconfig::IdentityField& f :
         driverconfig::identityFields(driverops::IdentityRead())) {
        auto* value = new QLabel(this);
        value->setObjectName(QStringLiteral("labelInfo_") + f.key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(f.caption + QLatin1Char(':'), value);
        m_values.insert(f.key, value);
    }
    m_status = new QLabel(kNotConnected, this);
    m_status->setObjectName(QStringLiteral("labelInfoStatus"));
    m_status->setWordWrap(true);
    m_read = new QPushButton(QStringLiteral("Read"), this);
    m_read->setObjectName(QStringLiteral("btnInfoRead"));
    m_read->setToolTip(QStringLiteral("Read the chosen driver's identity again"));
    m_read->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnInfoClose"));
    close->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_read);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_driver);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_read, &QPushButton::clicked, this, &DriverInfoDialog::read);
    connect(close, &QPushButton::clicked, this, &DriverInfoDialog::close);
    updateButtons();
}

DriverInfoDialog::~DriverInfoDialog()
{
    abandonWork();
}

void DriverInfoDialog::abandonWork()
{
    m_readAgain = false;
    if (!m_worker)
        return;
    m_worker->cancel();
    m_worker->abandon();
    m_worker = nullptr;
}

void DriverInfoDialog::closeEvent(QCloseEvent* event)
{
    // Nobody looks at it any more: a read under way stops.
    abandonWork();
    updateButtons();
    QDialog::closeEvent(event);
}

void DriverInfoDialog::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (!connected) {
        // What was read belongs to a bus that may be gone.
        abandonWork();
        if (m_status->text() != kConnectionLost)
            clearValues(kNotConnected);
    } else if (!busy()) {
        m_status->setText(QStringLiteral("Press Read to read the driver's identity"));
    }
    updateButtons();
}

void DriverInfoDialog::setTarget(DaliTarget target, bool burst)
{
    m_burst = burst;
    if (target == m_target)
        return;
    m_target = target;
    m_driver->setText(driverText(target));
    clearValues(QString());
    if (!isVisible())
        return;
    if (m_worker) {
        m_worker->cancel();
        m_readAgain = true;
        return;
    }
    read();
}

void DriverInfoDialog::clearValues(const QString& text)
{
    for (QLabel* value : qAsConst(m_values))
        value->clear();
    m_status->setText(text);
}

bool DriverInfoDialog::read()
{
    if (m_worker || !m_connected)
        return false;
    auto result = std::make_shared<driverops::IdentityRead>();
    const DaliTarget target = m_target;
    const driverops::AccessMode mode =
        m_burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    ThreadDriverTransfer* worker =
        m_start
            ? m_start([result, target, mode](SerialLink& port, const driverops::Control& control) {
                  *result = driverops::readIdentity(port, target, mode, control);
              })
            : nullptr;
    if (!worker) {
        m_status->setText(kNotConnected);
        return false;
    }
    m_worker = worker;
    clearValues(QStringLiteral("Reading the driver's identity"));
    connect(worker, &ThreadDriverTransfer::Progress, this, [this, worker](int done, int total) {
        if (worker == m_worker)
            m_status->setText(QStringLiteral("Reading the driver's identity: location %1 of %2")
                                  .arg(done)
                                  .arg(total));
    });
    connect(worker, &ThreadDriverTransfer::TransferDone, this, [this, worker, result, target] {
        if (worker != m_worker)
            return;
        const SerialPtr port = worker->port();
        worker->finish();
        m_worker = nullptr;
        updateButtons();
        if (m_readAgain) {
            m_readAgain = false;
            read();
            return;
        }
        if (result->outcome == driverops::IdentityRead::Failed &&
            result->transfer.status == memstatus::kPortError) {
            clearValues(kConnectionLost);
            emit connectionLost(port);
            return;
        }
        if (result->outcome == driverops::IdentityRead::Cancelled) {
            clearValues(QStringLiteral("Read cancelled"));
            return;
        }
        for (const driverconfig::IdentityField& f : driverconfig::identityFields(*result))
            m_values.value(f.key)->setText(f.text);
        const QString line = result->ok()
                                 ? QStringLiteral("Driver information read")
                                 : sentence(driverops::identityFailureText(*result, target));
        m_status->setText(line);
        emit message(line);
    });
    updateButtons();
    worker->start();
    return true;
}

void DriverInfoDialog::updateButtons()
{
    m_read->setEnabled(m_connected && !busy());
}
