#!/bin/sh
# Fails when a file of the headless library (protocol/) includes a header of
# the windows (windows/, a form's ui_*.h) or of Qt Widgets, Gui or Charts, or
# when a layer of it includes one above it: the link (protocol/link/) knows
# nothing of DALI, and the DALI layer (protocol/dali/) nothing of the
# workers (protocol/uart_drv/) nor of the document.
# Usage: check-headless.sh SOURCE_DIR
set -u
root="${1:?source dir}"
status=0
pattern='#[[:space:]]*include[[:space:]]*[<"](windows/|ui_|QtWidgets|QtGui|QtCharts|QWidget|QDialog|QMainWindow|QApplication|QGuiApplication|QPainter|QPixmap|QImage|QIcon|QFont|QColor|QMessageBox|QPushButton|QLabel|QLineEdit|QComboBox|QChart)'
found=$(grep -rnE "$pattern" "$root/protocol" --include='*.h' --include='*.cpp')
if [ -n "$found" ]; then
  echo "headless files that include a window header:"
  echo "$found"
  status=1
fi
layer() { # folder, what it must not include
  hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*\"protocol/($2)/" "$root/protocol/$1" --include='*.h' --include='*.cpp')
  if [ -n "$hits" ]; then
    echo "protocol/$1 includes a layer above it:"
    echo "$hits"
    status=1
  fi
}
layer link 'dali|uart_drv|driverconfig|addonfunctions|firmwareupdate'
layer dali 'uart_drv|driverconfig|addonfunctions|firmwareupdate'
layer kit 'link|dali|uart_drv|driverconfig|addonfunctions|firmwareupdate'
[ "$status" -eq 0 ] && echo "protocol/ includes no window header, and each layer only those below it"
exit "$status"
