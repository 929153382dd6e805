#!/bin/sh
# Fails when a file of the headless library (protocol/) includes a header of
# the windows (windows/, a form's ui_*.h) or of Qt Widgets, Gui or Charts.
# Usage: check-headless.sh SOURCE_DIR
set -u
root="${1:?source dir}"
pattern='#[[:space:]]*include[[:space:]]*[<"](windows/|ui_|QtWidgets|QtGui|QtCharts|QWidget|QDialog|QMainWindow|QApplication|QGuiApplication|QPainter|QPixmap|QImage|QIcon|QFont|QColor|QMessageBox|QPushButton|QLabel|QLineEdit|QComboBox|QChart)'
found=$(grep -rnE "$pattern" "$root/protocol" --include='*.h' --include='*.cpp')
if [ -n "$found" ]; then
  echo "headless files that include a window header:"
  echo "$found"
  exit 1
fi
echo "protocol/ includes no window header"
