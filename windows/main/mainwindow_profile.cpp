// The parameter profile: Profile/config.ini in the start-up working directory.
#include "mainwindow.h"

#include "ui_mainwindow_ui.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kChannelKey = QStringLiteral("Current_Programming/Channel");
const QString kCurrentKey = QStringLiteral("Current_Programming/Current");
const QString kTriggerKey = QStringLiteral("OTP/Trigger_Point");

// A text entry as typed; a hand-edited value with commas reads back as a list.
QString textOf(const QVariant& v)
{
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}
} // namespace

void MainWindow::Slot_SavedData(bool)
{
    QDir().mkpath(QFileInfo(dirConfigFile).absolutePath());
    // QSettings writes to a temporary file and renames it over the profile,
    // so an interrupted save never leaves a truncated profile behind.
    ParaConfig = std::make_unique<QSettings>(dirConfigFile, QSettings::IniFormat);
    ParaConfig->clear();
    ParaConfig->setValue(kChannelKey, ui->ComBoxChannel->currentIndex());
    ParaConfig->setValue(kCurrentKey, ui->lineEditCurrent->text());
    ParaConfig->setValue(kTriggerKey, ui->lineEditHighOTP->text());
    ParaConfig->sync();
}

void MainWindow::Slot_LoadData(bool)
{
    if (!QFileInfo::exists(dirConfigFile))
        return;
    ParaConfig = std::make_unique<QSettings>(dirConfigFile, QSettings::IniFormat);

    // Entries that are missing or unusable leave their widget as it is; the
    // channel box therefore always keeps one of its four items.
    if (ParaConfig->contains(kChannelKey)) {
        bool ok = false;
        const int index = textOf(ParaConfig->value(kChannelKey)).trimmed().toInt(&ok);
        if (ok && index >= 0 && index < ui->ComBoxChannel->count())
            ui->ComBoxChannel->setCurrentIndex(index);
    }
    if (ParaConfig->contains(kCurrentKey))
        ui->lineEditCurrent->setText(textOf(ParaConfig->value(kCurrentKey)));
    if (ParaConfig->contains(kTriggerKey))
        ui->lineEditHighOTP->setText(textOf(ParaConfig->value(kTriggerKey)));
}
