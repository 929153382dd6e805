#pragma once

#include "protocol/dali/standardsettings.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class LevelBox;

// The fields of the standard DALI settings of one driver: the levels, fade
// time, fade rate and extended fade time (combo boxes in seconds and steps
// a second), the 16 groups (check boxes) and the 16 scenes (each in the
// scene or not, and its level), with the read-only physical minimum and
// actual level. A view: it knows no port. Blank and disabled until a record
// is shown.
class DaliSettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit DaliSettingsForm(QWidget* parent = nullptr);

    // Shows every setting of a record read from the driver and enables the fields.
    void showRecord(const dalisettings::StandardSettings& record);
    // Blank and disabled (nothing known of the driver).
    void clear();
    bool holdsRecord() const { return m_holds; }

    // Room for every item of the combo boxes, once the window's style sheets are set.
    void fitToTexts();

    // The settings as the fields show them, every one of them.
    dalisettings::StandardSettings shown() const;

signals:
    // The user changed a field.
    void changed();

private:
    void setFieldsEnabled(bool on);
    void updateSceneRows();

    bool m_holds = false;
    bool m_filling = false;
    QSpinBox* m_max = nullptr;
    QSpinBox* m_min = nullptr;
    LevelBox* m_powerOn = nullptr;
    LevelBox* m_failure = nullptr;
    QLabel* m_physical = nullptr;
    QLabel* m_actual = nullptr;
    QComboBox* m_fadeTime = nullptr;
    QComboBox* m_fadeRate = nullptr;
    QComboBox* m_extended = nullptr;
    std::array<QCheckBox*, dalisettings::kGroups> m_groups{};
    std::array<QCheckBox*, dalisettings::kScenes> m_inScene{};
    std::array<QSpinBox*, dalisettings::kScenes> m_sceneLevel{};
};
