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
