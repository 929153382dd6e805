#include "textfit.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QToolButton>

#include "windows/kit/statusline.h"

namespace {

// QLineEdit keeps this many pixels clear on each side of its text.
constexpr int kLineEditSideMargin = 2;

struct Checker
{
    QStringList misfits;

    void check(const QWidget* w, const QString& text, const QFont& font, const QRect& area)
    {
        if (text.isEmpty())
            return;
        const QFontMetrics fm(font);
        // Width: the advance of the whole text, so that no glyph touches the
        // padding. Height: the ink of the text, which is what a clip would cut;
        // the font's leading may run into the padding.
        const QSize need(fm.horizontalAdvance(text), fm.tightBoundingRect(text).height());
        if (need.width() > area.width() || need.height() > area.height())
            misfits << QStringLiteral("%1 \"%2\" %3x%4 in %5x%6")
                           .arg(w->objectName(), text)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(area.width())
                           .arg(area.height());
    }

    // A status line may cut its text, as long as the whole text is in its
    // tool tip.
    void statusLine(StatusLine* l)
    {
        if (l->text().isEmpty())
            return;
        const QFontMetrics fm(l->font());
        const int inset = qMax(l->margin(), 0);
        const QRect area = l->contentsRect().adjusted(inset, inset, -inset, -inset);
        if (fm.tightBoundingRect(l->text()).height() > area.height())
            misfits << QStringLiteral("%1 \"%2\" %3 high in %4")
                           .arg(l->objectName(), l->text())
                           .arg(fm.tightBoundingRect(l->text()).height())
                           .arg(area.height());
        else if (fm.horizontalAdvance(l->text()) > area.width() &&
                 !l->toolTip().startsWith(l->text()))
            misfits << QStringLiteral("%1 \"%2\" cut without its whole text in the tool tip")
                           .arg(l->objectName(), l->text());
    }

    void label(QLabel* l)
    {
        if (l->text().isEmpty())
            return;
        const int inset = qMax(l->margin(), 0) + qMax(l->indent(), 0);
        const QRect area = l->contentsRect().adjusted(inset, 0, -inset, 0);
        if (!l->wordWrap()) {
            check(l, l->text(), l->font(), area);
            return;
        }
        // A wrapping label shows its text on as many lines as its width
        // needs; they must all be inside its height, and no word may be
        // wider than a line.
        const QFontMetrics fm(l->font());
        const QRect need =
            fm.boundingRect(QRect(0, 0, area.width(), 100000), Qt::TextWordWrap, l->text());
        if (need.width() > area.width() || need.height() > area.height())
            misfits << QStringLiteral("%1 \"%2\" %3x%4 in %5x%6")
                           .arg(l->objectName(), l->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(area.width())
                           .arg(area.height());
    }

    void pushButton(QPushButton* b, const QStringList& extra)
    {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        opt.features =
            b->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        QRect area = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        if (!b->icon().isNull() && !b->icon().availableSizes().isEmpty())
            area.setLeft(area.left() + b->iconSize().width() + 4);
        for (const QString& text : QStringList(b->text()) + extra)
            check(b, text, b->font(), area);
    }

    // A tool button (the tool bar's) that shows its text: no narrower than
    // its icon, text and margins ask.
    void toolButton(QToolButton* b)
    {
        if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        const QSize need = b->sizeHint();
        if (b->width() < need.width() || b->height() < need.height())
            misfits << QStringLiteral("%1 \"%2\" %3x%4 in %5x%6")
                           .arg(b->objectName(), b->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(b->width())
                           .arg(b->height());
    }

    // A line edit of its own or the editor inside a spin or time box; `owner`
    // names the widget in the report.
    void lineEdit(QLineEdit* e, const QWidget* owner, const QStringList& texts)
    {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->contentsRect();
        opt.lineWidth =
            e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        QRect area = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        const QMargins m = e->textMargins();
        area = area.adjusted(m.left() + kLineEditSideMargin, m.top(),
                             -m.right() - kLineEditSideMargin, -m.bottom());
        for (const QString& text : texts)
            check(owner, text, e->font(), area);
    }

    void comboBox(QComboBox* c)
    {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect area =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        for (int i = 0; i < c->count(); ++i)
            check(c, c->itemText(i), c->font(), area);
    }

    void tabBar(QTabBar* bar)
    {
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            // A tab pushed out of the bar's visible width is cut as well.
            QRect area = tab.adjusted(space / 2, 0, -space / 2, 0);
            if (!bar->rect().contains(tab))
                area.setWidth(0);
            check(bar, bar->tabText(i), bar->font(), area);
        }
    }

    void groupBox(QGroupBox* g)
    {
        if (g->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        QRect area =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The title is painted in its rectangle and clipped by the box.
        area = area.intersected(g->rect());
        check(g, g->title(), g->font(), area);
    }
};

QStringList spinTexts(QAbstractSpinBox* box)
{
    QStringList texts{box->text()};
    if (auto* spin = qobject_cast<QSpinBox*>(box)) {
        for (int v : {spin->minimum(), spin->maximum()})
            texts << spin->prefix() + spin->locale().toString(v) + spin->suffix();
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(box)) {
        // Every hour of the day, with the widest minutes.
        for (int h = 0; h < 24; ++h)
            texts << edit->locale().toString(QTime(h, 58), edit->displayFormat());
    }
    return texts;
}

} // namespace

QStringList textMisfits(QWidget* window, const QHash<QString, QStringList>& captions)
{
    Checker c;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        if (auto* line = qobject_cast<StatusLine*>(w))
            c.statusLine(line);
        else if (auto* l = qobject_cast<QLabel*>(w))
            c.label(l);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            c.pushButton(b, captions.value(b->objectName()));
        else if (auto* t = qobject_cast<QToolButton*>(w))
            c.toolButton(t);
        else if (auto* box = qobject_cast<QAbstractSpinBox*>(w))
            c.lineEdit(box->findChild<QLineEdit*>(), box, spinTexts(box));
        else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (!qobject_cast<QAbstractSpinBox*>(e->parentWidget()) &&
                !qobject_cast<QComboBox*>(e->parentWidget()))
                c.lineEdit(e, e, {e->text()});
        } else if (auto* combo = qobject_cast<QComboBox*>(w))
            c.comboBox(combo);
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            c.tabBar(bar);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            c.groupBox(g);
    }
    c.misfits.removeDuplicates();
    return c.misfits;
}
