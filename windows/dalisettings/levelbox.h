#pragma once

#include <QSpinBox>

// A DALI level 0..254, or 255 shown as "mask" (no change): the power-on and
// system-failure levels.
class LevelBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit LevelBox(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};
