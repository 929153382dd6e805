#include "simfaultrule.h"

#include <QRegularExpression>

namespace {
std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                      ? text.mid(2).toInt(&ok, 16)
                      : text.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}
} // namespace

std::optional<SimFault> parseFaultRule(const QString& rule, QString* error)
{
    static const QRegularExpression form(
        QStringLiteral(
            "^(silent|status|answer|store)(?:=(0x[0-9a-f]+|\\d+))?@(write|read):(0x[0-9a-f]+|\\d+):"
            "(0x[0-9a-f]+|\\d+)(?:x(\\d+))?$"),
        QRegularExpression::CaseInsensitiveOption);
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("--fault %1: %2").arg(rule, why);
        return std::nullopt;
    };
    const QRegularExpressionMatch m = form.match(rule.trimmed());
    if (!m.hasMatch())
        return fail(QStringLiteral("not of the form KIND[=N]@write|read:BANK:LOCATION[xTIMES]"));
    const QString kind = m.captured(1);
    const bool needsValue = kind != QLatin1String("silent");
    const auto value = number(m.captured(2));
    if (needsValue != !m.captured(2).isEmpty() ||
        (needsValue && (!value || *value < 0 || *value > 255)))
        return fail(needsValue ? QStringLiteral("%1 takes a byte value, %1=N").arg(kind)
                               : QStringLiteral("silent takes no value"));
    const auto bank = number(m.captured(4));
    const auto location = number(m.captured(5));
    if (!bank || !location || *bank < 0 || *bank > 255 || *location < 0 || *location > 255)
        return fail(QStringLiteral("bank and location are bytes"));
    SimFault f;
    if (kind == QLatin1String("silent"))
        f.kind = SimFault::NoReply;
    else if (kind == QLatin1String("status"))
        f.kind = SimFault::FailStatus;
    else if (kind == QLatin1String("answer"))
        f.kind = SimFault::WrongEcho;
    else
        f.kind = SimFault::StoreOther;
    if (f.kind == SimFault::StoreOther && m.captured(3) != QLatin1String("write"))
        return fail(QStringLiteral("store applies to writes"));
    f.value = value.value_or(0);
    f.times = m.captured(6).isEmpty() ? -1 : m.captured(6).toInt();
    f.match = m.captured(3) == QLatin1String("write") ? SimFault::writeTo(*bank, *location)
                                                      : SimFault::readOf(*bank, *location);
    return f;
}
