// Choosing and loading the HEX file, and choosing the image an update writes.
#include "windowfirmwareupdate.h"

#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/firmwaremessages.h"
#include "protocol/firmwareupdate/imagenotes.h"
#include "protocol/firmwareupdate/threadreadhexfile.h"
#include "ui_dlgfirmwareupdate_ui.h"

#include <QLabel>

void WindowFirmwareUpdate::ChooseHexFile()
{
    if (m_updating) {
        // The running update's image and information words stay as they are.
        DebugMsg(fwmsg::updateRunning);
        return;
    }
    if (ThreadRead)
        return; // one load at a time
    const QString path = askHexFilePath();
    ui->lineEditFileAddr->setText(path);
    if (path.isEmpty()) {
        // A cancelled choice keeps whatever was loaded before.
        DebugMsg(fwmsg::noFileChosen);
        return;
    }
    ui->btnChooseFile->setEnabled(false);
    ui->btnChooseFile->setText(fwmsg::reading);
    auto* loader = new ThreadReadHexFile(path);
    ThreadRead = loader;
    connect(loader, &ThreadReadHexFile::sigReadResult, this,
            &WindowFirmwareUpdate::Slot_ChooseHexFile);
    loader->start();
}

void WindowFirmwareUpdate::Slot_ChooseHexFile(bool ok)
{
    ThreadReadHexFile* loader = ThreadRead;
    if (!loader || sender() != loader)
        return; // a load that was cancelled when the dialog closed

    firmwareimage::Choice choice;
    if (ok)
        choice = firmwareimage::choose(loader->FlashAPP, loader->FlashAPPSize, loader->FlashBL,
                                       loader->FlashBLSize, loader->Placement);
    if (choice.type != firmwareimage::kNoImage) {
        HexFileType = choice.type;
        FlashContent = choice.content;
        DataContent = loader->FlashData;
        ui->lineEditFileSize->setText(firmwareimage::sizeText(choice.size));
        ui->lineEditCheckSum->setText(
            firmwareimage::checksumText(firmwareimage::checksum(choice.content)));
        hexfile::Images images;
        images.application = loader->FlashAPP;
        images.applicationSize = loader->FlashAPPSize;
        images.bootloader = loader->FlashBL;
        images.bootloaderSize = loader->FlashBLSize;
        images.data = loader->FlashData;
        images.placement = loader->Placement;
        showFileNote(firmwareimage::notWritten(images, choice));
    } else {
        // A failed load, or a file whose bytes cannot be written where they
        // belong: nothing can be written, so nothing will be erased.
        HexFileType = firmwareimage::kNoImage;
        FlashContent.clear();
        ui->lineEditFileSize->clear();
        ui->lineEditCheckSum->clear();
        showFileNote({});
        if (ok)
            DebugMsg(choice.refusal);
        else
            DebugMsg(fwmsg::loadFailed, loader->FailureText);
    }

    if (ThreadRead == loader) {
        loader->finish();
        ThreadRead = nullptr;
        ui->btnChooseFile->setEnabled(true);
        ui->btnChooseFile->setText(fwmsg::browse);
    }
}

void WindowFirmwareUpdate::showFileNote(const QStringList& lines)
{
    QStringList shown;
    for (const QString& line : lines)
        shown << m_fileNote->fontMetrics().elidedText(line, Qt::ElideRight, m_fileNote->width());
    m_fileNote->setText(shown.join(QLatin1Char('\n')));
    m_fileNote->setToolTip(lines.join(QLatin1Char('\n')));
}
