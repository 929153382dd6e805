#pragma once

#include <QString>
#include <QStringList>

// What the main window adds to a read or write failure when it knows why
// it failed: the failure's own text first, then each cause with what to do.
namespace failurecause {

// Several drivers answered a broadcast at once.
QString severalDrivers();
// The firmware dialog left the driver in its bootloader; `exitCaption` is
// the caption of the dialog's button that leaves it.
QString inBootloader(const QString& exitCaption);

// "Read failed; cause; cause", or "Write failed. Cause; cause." after a
// text that ends with a full stop. No causes: the text as it is.
QString withCauses(const QString& failure, const QStringList& causes);

} // namespace failurecause
