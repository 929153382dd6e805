#include "dalisettingsform.h"

#include "levelbox.h"
#include "protocol/dali/fadetables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace dalisettings;

namespace {

template <typename W> W* named(W* w, const QString& name, const QString& tip = QString())
{
    w->setObjectName(name);
    if (!tip.isEmpty())
        w->setToolTip(tip);
    return w;
}

QSpinBox* levelSpin(QWidget* parent, const QString& name, int lo, const QString& tip)
{
    auto* box = named(new QSpinBox(parent), name, tip);
    box->setRange(lo, kHighestLevel);
    return box;
}

void select(QComboBox* box, int data)
{
    const int i = box->findData(data);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

} // namespace

DaliSettingsForm::DaliSettingsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("formDaliSettings"));

    auto* levels =
        named(new QGroupBox(QStringLiteral("Levels"), this), QStringLiteral("groupDaliLevels"));
    m_max = levelSpin(levels, QStringLiteral("spinMaxLevel"), 1,
                      QStringLiteral("The highest level the driver goes to (1..254)"));
    m_min = levelSpin(levels, QStringLiteral("spinMinLevel"), 1,
                      QStringLiteral("The lowest level above off (the physical minimum..254)"));
    m_powerOn = named(new LevelBox(levels), QStringLiteral("spinPowerOnLevel"));
    m_failure = named(new LevelBox(levels), QStringLiteral("spinSystemFailureLevel"));
    m_physical = named(new QLabel(levels), QStringLiteral("labelPhysicalMinimum"),
                       QStringLiteral("The lowest level the driver can give (read only)"));
    m_actual = named(new QLabel(levels), QStringLiteral("labelActualLevel"),
                     QStringLiteral("The level at the last read (read only)"));
    auto* levelForm = new QFormLayout(levels);
    levelForm->addRow(QStringLiteral("Maximum level"), m_max);
    levelForm->addRow(QStringLiteral("Minimum level"), m_min);
    levelForm->addRow(QStringLiteral("Power-on level"), m_powerOn);
    levelForm->addRow(QStringLiteral("System-failure level"), m_failure);
    levelForm->addRow(QStringLiteral("Physical minimum"), m_physical);
    levelForm->addRow(QStringLiteral("Actual level"), m_actual);

    auto* fade =
        named(new QGroupBox(QStringLiteral("Fade"), this), QStringLiteral("groupDaliFade"));
    m_fadeTime = named(new QComboBox(fade), QStringLiteral("comboFadeTime"),
                       QStringLiteral("How long a change of level takes; 0: the extended fade "
                                      "time applies"));
    for (int x = 0; x <= fade::kLastFadeTime; ++x)
        m_fadeTime->addItem(fade::fadeTimeText(x), x);
    m_fadeRate = named(new QComboBox(fade), QStringLiteral("comboFadeRate"),
                       QStringLiteral("How fast the level moves on UP and DOWN"));
    for (int x = fade::kFirstFadeRate; x <= fade::kLastFadeRate; ++x)
        m_fadeRate->addItem(fade::fadeRateText(x), x);
    m_extended = named(new QComboBox(fade), QStringLiteral("comboExtendedFadeTime"),
                       QStringLiteral("The fade time that applies while the fade time is 0"));
    for (int ms : fade::extendedFadeTimesMs())
        m_extended->addItem(fade::extendedFadeText(ms), ms);
    auto* fadeForm = new QFormLayout(fade);
    fadeForm->addRow(QStringLiteral("Fade time"), m_fadeTime);
    fadeForm->addRow(QStringLiteral("Fade rate"), m_fadeRate);
    fadeForm->addRow(QStringLiteral("Extended fade time"), m_extended);

    auto* groups =
        named(new QGroupBox(QStringLiteral("Groups"), this), QStringLiteral("groupDaliGroups"));
    auto* groupGrid = new QGridLayout(groups);
    for (int g = 0; g < kGroups; ++g) {
        m_groups[size_t(g)] =
            named(new QCheckBox(QString::number(g), groups), QStringLiteral("checkGroup%1").arg(g),
                  QStringLiteral("The driver is a member of group %1").arg(g));
        groupGrid->addWidget(m_groups[size_t(g)], g / 8, g % 8);
    }

    auto* scenes =
        named(new QGroupBox(QStringLiteral("Scenes"), this), QStringLiteral("groupDaliScenes"));
    auto* sceneGrid = new QGridLayout(scenes);
    constexpr int kRows = kScenes / 2;
    for (int s = 0; s < kScenes; ++s) {
        m_inScene[size_t(s)] =
            named(new QCheckBox(QStringLiteral("Scene %1").arg(s), scenes),
                  QStringLiteral("checkScene%1").arg(s),
                  QStringLiteral("The driver is in scene %1, at the level beside").arg(s));
        m_sceneLevel[size_t(s)] =
            levelSpin(scenes, QStringLiteral("spinScene%1").arg(s), 0,
                      QStringLiteral("The level of scene %1 (0: off)").arg(s));
        const int row = s % kRows, column = 2 * (s / kRows);
        sceneGrid->addWidget(m_inScene[size_t(s)], row, column);
        sceneGrid->addWidget(m_sceneLevel[size_t(s)], row, column + 1);
    }
    sceneGrid->setColumnMinimumWidth(2, 0);

    auto* left = new QVBoxLayout;
    left->addWidget(levels);
    left->addWidget(fade);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(groups);
    right->addWidget(scenes);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    const auto edit = [this] {
        if (!m_filling)
            emit changed();
    };
    for (QSpinBox* box :
         {m_max, m_min, static_cast<QSpinBox*>(m_powerOn), static_cast<QSpinBox*>(m_failure)})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, edit);
    for (QComboBox* box : {m_fadeTime, m_fadeRate, m_extended})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, edit);
    for (QCheckBox* box : m_groups)
        connect(box, &QCheckBox::toggled, this, edit);
    for (int s = 0; s < kScenes; ++s) {
        connect(m_inScene[size_t(s)], &QCheckBox::toggled, this, [this, edit] {
            updateSceneRows();
            edit();
        });
        connect(m_sceneLevel[size_t(s)], QOverload<int>::of(&QSpinBox::valueChanged), this, edit);
    }
    clear();
}

void DaliSettingsForm::fitToTexts()
{
    // The combo box's own hint for its longest item comes out a pixel short
    // under its style sheet.
    for (QComboBox* box : {m_fadeTime, m_fadeRate, m_extended}) {
        box->ensurePolished();
        box->setMinimumWidth(box->sizeHint().width() + box->fontMetrics().averageCharWidth());
    }
}

void DaliSettingsForm::setFieldsEnabled(bool on)
{
    for (QWidget* w : findChildren<QWidget*>())
        if (!qobject_cast<QGroupBox*>(w) && !qobject_cast<QLabel*>(w))
            w->setEnabled(on);
    if (on)
        updateSceneRows();
}

void DaliSettingsForm::updateSceneRows()
{
    for (int s = 0; s < kScenes; ++s)
        m_sceneLevel[size_t(s)]->setEnabled(m_holds && m_inScene[size_t(s)]->isChecked());
}

void DaliSettingsForm::clear()
{
    m_filling = true;
    m_holds = false;
    m_max->setValue(kHighestLevel);
    m_min->setValue(1);
    m_powerOn->setValue(kHighestLevel);
    m_failure->setValue(kHighestLevel);
    m_physical->setText(QStringLiteral("?"));
    m_actual->setText(QStringLiteral("?"));
    select(m_fadeTime, 0);
    select(m_fadeRate, 7);
    select(m_extended, 0);
    for (QCheckBox* box : m_groups)
        box->setChecked(false);
    for (int s = 0; s < kScenes; ++s) {
        m_inScene[size_t(s)]->setChecked(false);
        m_sceneLevel[size_t(s)]->setValue(kHighestLevel);
    }
    setFieldsEnabled(false);
    m_filling = false;
}

void DaliSettingsForm::showRecord(const StandardSettings& r)
{
    m_filling = true;
    m_holds = true;
    m_max->setValue(r.maxLevel.value_or(kHighestLevel));
    m_min->setValue(r.minLevel.value_or(1));
    m_powerOn->setValue(r.powerOnLevel.value_or(kHighestLevel));
    m_failure->setValue(r.systemFailureLevel.value_or(kHighestLevel));
    m_physical->setText(r.physicalMinimum ? QString::number(*r.physicalMinimum)
                                          : QStringLiteral("?"));
    m_actual->setText(!r.actualLevel            ? QStringLiteral("?")
                      : *r.actualLevel == kMask ? QStringLiteral("not known")
                                                : QString::number(*r.actualLevel));
    select(m_fadeTime, r.fadeTime.value_or(0));
    select(m_fadeRate, r.fadeRate.value_or(7));
    select(m_extended, r.extendedFadeTimeMs.value_or(0));
    for (int g = 0; g < kGroups; ++g)
        m_groups[size_t(g)]->setChecked(r.groups[size_t(g)].value_or(false));
    for (int s = 0; s < kScenes; ++s) {
        const int level = r.scenes[size_t(s)].value_or(kMask);
        m_inScene[size_t(s)]->setChecked(level != kMask);
        if (level != kMask)
            m_sceneLevel[size_t(s)]->setValue(level);
    }
    setFieldsEnabled(true);
    m_filling = false;
}

StandardSettings DaliSettingsForm::shown() const
{
    StandardSettings r;
    r.maxLevel = m_max->value();
    r.minLevel = m_min->value();
    r.powerOnLevel = m_powerOn->value();
    r.systemFailureLevel = m_failure->value();
    r.fadeTime = m_fadeTime->currentData().toInt();
    r.fadeRate = m_fadeRate->currentData().toInt();
    r.extendedFadeTimeMs = m_extended->currentData().toInt();
    for (int g = 0; g < kGroups; ++g)
        r.groups[size_t(g)] = m_groups[size_t(g)]->isChecked();
    for (int s = 0; s < kScenes; ++s)
        r.scenes[size_t(s)] =
            m_inScene[size_t(s)]->isChecked() ? m_sceneLevel[size_t(s)]->value() : kMask;
    return r;
}
