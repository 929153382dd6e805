#include "windowextrafunctions.h"

WindowExtraFunctions::WindowExtraFunctions(SerialPtr port, QWidget* parent) : QDialog(parent), CurrentSerial(std::move(port))
{
}

WindowExtraFunctions::~WindowExtraFunctions() = default;
