#pragma once

#include <QString>

// Every text the firmware dialog shows, as the users of the tool know it:
// word for word, odd spellings and spaces included, so they stay as they are.
// The dialog and the command line both take them from here.
namespace fwmsg {

// Titles.
inline const QString tipTitle = QStringLiteral("Tip");
inline const QString questionTitle = QStringLiteral("Infor");
inline const QString powerTitle = QStringLiteral("Tips");

// Captions.
inline const QString browse = QStringLiteral("Browse");
inline const QString reading = QStringLiteral("Reading");
inline const QString firmwareUpdate = QStringLiteral("Firmware update");
inline const QString updating = QStringLiteral("Updating");
inline const QString erasing = QStringLiteral("Erasing flash");
inline const QString writingInformation = QStringLiteral("Writing information");

// File.
inline const QString noFileChosen =
    QStringLiteral("Could not fine firmware file,please correct the file addr");
inline const QString loadFailed = QStringLiteral("Could not load hex file. Please check again!");
inline const QString openFileCaption = QStringLiteral("Open file");
inline const QString openFileFilter = QStringLiteral("Hex files(*.hex)");

// Entry and exit.
inline const QString askAppMode = QStringLiteral("Is driver in app mode?");
inline const QString waitPowerOn = QStringLiteral("Wait for AC power on");
inline const QString otherMode =
    QStringLiteral("MCU is in other mode,please power off and power on again");
inline const QString enterFailed =
    QStringLiteral("Driver enters bootloader failed.Please power off and power on again");
inline const QString ready = QStringLiteral("MCU is ready for updating");
inline const QString exited = QStringLiteral("MCU exit bootloader sucessfully");

// Update.
inline const QString unsupported =
    QStringLiteral("Unsupported MCU type. Please choose right hex file.");
inline const QString eraseFailed = QStringLiteral("Erase flash failed.");
inline const QString updateFailed = QStringLiteral("Update failed");
inline const QString updateSucceeded = QStringLiteral("Update successfully");
inline const QString powerCycleDriver =
    QStringLiteral("Please power off the driver ,wait 30s,and power on again.");
inline const QString bootloaderFailed = QStringLiteral("Update bootloader failed");
inline const QString replaceBootloader =
    QStringLiteral("The bootloader of the driver is about to be replaced. If this update fails, "
                   "the driver cannot start any more. Replace the bootloader?");
inline const QString bootloaderSucceeded = QStringLiteral("Update bootloader successfully");
inline const QString connectionLost = QStringLiteral("Connection has been lost");

// Refusals while the port or the loaded image is in use.
inline const QString updateRunning =
    QStringLiteral("Firmware update is in progress. Please wait until it ends.");
inline const QString entryRunning =
    QStringLiteral("Entering update mode. Please wait until it ends.");
inline const QString loadRunning =
    QStringLiteral("Hex file is loading. Please wait until it ends.");

} // namespace fwmsg
