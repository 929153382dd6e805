/*
 * Defines the --address option, turns its value into a DaliTarget and adds that target to the
 * wording of an operation.
 */
#include "clicontext.h"

namespace cli {

QCommandLineOption addressOption()
{
    return QCommandLineOption(QStringLiteral("address"),
                              QStringLiteral("Talk to the driver with DALI short address A "
                                             "(0..63) alone (default: broadcast to every "
                                             "driver on the bus)."),
                              QStringLiteral("A"));
}

int parseTarget(Context& ctx, const QCommandLineParser& parser, const QCommandLineOption& option,
                DaliTarget& target)
{
    // Reset first, so a missing or refused option leaves the default target and not an earlier one
    // of the caller.
    target = DaliTarget();
    if (!parser.isSet(option))
        return -1;
    bool ok = false;
    const int a = parser.value(option).toInt(&ok);
    // ok is false for text such as "5x" or an empty value; 64 and -1 parse but fail the range
    // check, and 0 is valid.
    if (!ok || a < 0 || a > DaliTarget::kLastShortAddress) {
        ctx.message(QStringLiteral("--address takes a short address, a whole number 0..63"));
        return kExitUsage;
    }
    target = DaliTarget::shortAddress(a);
    return -1;
}

QString withTarget(const QString& operation, DaliTarget target)
{
    return target.isBroadcast() ? operation
                                : QStringLiteral("%1 at %2").arg(operation, target.text());
}

} // namespace cli
