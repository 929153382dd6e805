#pragma once

#include "uart_drv/seriallink.h"

#include <QDialog>

// Modal dialog opened from the main window; it uses the port it is given and
// never opens or closes it.
class WindowFirmwareUpdate : public QDialog
{
    Q_OBJECT
public:
    explicit WindowFirmwareUpdate(SerialPtr port, QWidget* parent = nullptr);
    ~WindowFirmwareUpdate() override;

    SerialPtr CurrentSerial;
};
