#include "levelbox.h"

#include "protocol/dali/standardsettings.h"

namespace {
const QString kMaskText = QStringLiteral("mask");
} // namespace

LevelBox::LevelBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, dalisettings::kMask);
    setToolTip(QStringLiteral("0..254, or mask (the highest value): no change"));
}

QString LevelBox::textFromValue(int value) const
{
    return value == dalisettings::kMask ? kMaskText : QSpinBox::textFromValue(value);
}

int LevelBox::valueFromText(const QString& text) const
{
    if (kMaskText.startsWith(text.trimmed(), Qt::CaseInsensitive) && !text.trimmed().isEmpty())
        return dalisettings::kMask;
    return QSpinBox::valueFromText(text);
}

QValidator::State LevelBox::validate(QString& text, int& pos) const
{
    const QString t = text.trimmed();
    if (!t.isEmpty() && kMaskText.startsWith(t, Qt::CaseInsensitive))
        return t.size() == kMaskText.size() ? QValidator::Acceptable : QValidator::Intermediate;
    return QSpinBox::validate(text, pos);
}
