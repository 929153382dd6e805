#include "windowfirmwareupdate.h"

WindowFirmwareUpdate::WindowFirmwareUpdate(SerialPtr port, QWidget* parent) : QDialog(parent), CurrentSerial(std::move(port))
{
}

WindowFirmwareUpdate::~WindowFirmwareUpdate() = default;
