#pragma once

class QProgressDialog;
class QString;
class QWidget;

// The progress window of a long job the main window runs in the background
// (a whole-driver read, a bus scan): shown at once at 0 of total, not modal,
// so the window keeps working, and it stays up until its owner removes it.
// Its Cancel button only emits canceled(); the job decides when it stops.
QProgressDialog* showJobProgress(QWidget* parent, const QString& objectName, const QString& title,
                                 const QString& label, int total);
