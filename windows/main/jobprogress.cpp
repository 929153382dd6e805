/*
 * Builds a progress dialog that stays open until its owner closes it, whatever value it reaches.
 */
#include "jobprogress.h"

#include <QProgressDialog>

QProgressDialog* showJobProgress(QWidget* parent, const QString& objectName, const QString& title,
                                 const QString& label, int total)
{
    auto* progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, total, parent);
    progress->setObjectName(objectName);
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::NonModal);
    // With auto-close and auto-reset left on, reaching total would reset and hide the dialog while
    // the job may still be finishing.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();
    return progress;
}
