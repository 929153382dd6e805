/*
 * Holds the wording of the firmware dialog as inline functions, one per text, so that code can
 * name a message instead of spelling it out. Each function builds its QString from a literal whose
 * data is laid out at compile time, so a call is cheap, and there is no shared state or set-up
 * order to respect. Being inline, the functions can be included by several source files without
 * clashing at link time.
 */
#pragma once

#include <QString>

// Every text the firmware dialog shows, as the users of the tool know it.
namespace fwmsg {

// Titles.
inline QString tipTitle() { return QStringLiteral("Tip"); }
inline QString questionTitle() { return QStringLiteral("Infor"); }
// One letter longer than tipTitle, so swapping the two changes a title the user sees.
inline QString powerTitle() { return QStringLiteral("Tips"); }

// Captions.
inline QString browse() { return QStringLiteral("Browse"); }
inline QString reading() { return QStringLiteral("Reading"); }
inline QString firmwareUpdate() { return QStringLiteral("Firmware update"); }
inline QString updating() { return QStringLiteral("Updating"); }
inline QString erasing() { return QStringLiteral("Erasing flash"); }
inline QString writingInformation() { return QStringLiteral("Writing information"); }

// File.
inline QString noFileChosen() { return QStringLiteral("Could not fine firmware file,please correct the file addr"); }
inline QString loadFailed() { return QStringLiteral("Could not load hex file. Please check again!"); }
inline QString noImageInFile() { return QStringLiteral("No application or bootloader data in this hex file. Please choose right hex file."); }
inline QString openFileCaption() { return QStringLiteral("Open file"); }
// The file dialog takes the pattern from the parentheses, so it lists only files whose names end
// in .hex.
inline QString openFileFilter() { return QStringLiteral("Hex files(*.hex)"); }

// Entry and exit.
inline QString askAppMode() { return QStringLiteral("Is driver in app mode?"); }
inline QString waitPowerOn() { return QStringLiteral("Wait for AC power on"); }
inline QString otherMode() { return QStringLiteral("MCU is in other mode,please power off and power on again"); }
inline QString enterFailed() { return QStringLiteral("Driver enters bootloader failed.Please power off and power on again"); }
inline QString ready() { return QStringLiteral("MCU is ready for updating"); }
inline QString exited() { return QStringLiteral("MCU exit bootloader sucessfully"); }

// Update.
inline QString unsupported() { return QStringLiteral("Unsupported MCU type. Please choose right hex file."); }
inline QString eraseFailed() { return QStringLiteral("Erase flash failed."); }
inline QString updateFailed() { return QStringLiteral("Update failed"); }
inline QString updateSucceeded() { return QStringLiteral("Update successfully"); }
inline QString powerCycleDriver() { return QStringLiteral("Please power off the driver ,wait 30s,and power on again."); }
inline QString bootloaderFailed() { return QStringLiteral("Update bootloader failed"); }
inline QString bootloaderSucceeded() { return QStringLiteral("Update bootloader successfully"); }
// WindowFirmwareUpdate::reportLinkProblem shows this for any link result other than Busy.
inline QString connectionLost() { return QStringLiteral("Connection has been lost"); }

// Refusals while the port or the loaded image is in use.
inline QString updateRunning() { return QStringLiteral("Firmware update is in progress. Please wait until it ends."); }
inline QString entryRunning() { return QStringLiteral("Entering update mode. Please wait until it ends."); }
inline QString loadRunning() { return QStringLiteral("Hex file is loading. Please wait until it ends."); }
// Shown when the port's lock could not be had within the GUI's bounded wait, because another user
// of the port holds it; the frame has not been sent at that point.
inline QString portBusy() { return QStringLiteral("Port is busy. Please try again."); }

} // namespace fwmsg
