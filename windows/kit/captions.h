#pragma once

#include <QString>

// The captions of every Read and Write button, at rest and while its
// operation runs (main window and add-on dialog).
namespace caption {
inline const QString read = QStringLiteral("Read");
inline const QString write = QStringLiteral("Write");
inline const QString reading = QStringLiteral("Reading");
inline const QString writing = QStringLiteral("Writing");
} // namespace caption

// The main window's one Tip of its own, when the port fails under it.
inline const QString kConnectionLost = QStringLiteral("Connection has been lost!");
