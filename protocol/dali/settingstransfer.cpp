#include "protocol/dali/settingstransfer.h"

#include "protocol/dali/fadetables.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"
#include "protocol/link/framemeaning.h"

#include <algorithm>

namespace dalisettings {

namespace {

using namespace toolframe;

// The query that tells a setting.
int queryCode(const Setting& s)
{
    switch (s.kind) {
    case Setting::MaxLevel:
        return kQueryMaxLevel;
    case Setting::MinLevel:
        return kQueryMinLevel;
    case Setting::PowerOnLevel:
        return kQueryPowerOnLevel;
    case Setting::SystemFailureLevel:
        return kQuerySystemFailureLevel;
    case Setting::FadeTime:
    case Setting::FadeRate:
        return kQueryFadeTimeRate;
    case Setting::ExtendedFadeTime:
        return kQueryExtendedFadeTime;
    case Setting::Group:
        return s.index < 8 ? kQueryGroupsLow : kQueryGroupsHigh;
    case Setting::Scene:
        return kQuerySceneLevel + s.index;
    }
    return kQueryMaxLevel;
}

// What an answer to a query says.
void apply(int code, int answer, StandardSettings& r)
{
    if (code >= kQuerySceneLevel && code < kQuerySceneLevel + kScenes) {
        r.scenes.at(size_t(code - kQuerySceneLevel)) = answer;
        return;
    }
    switch (code) {
    case kQueryPhysicalMinimum:
        r.physicalMinimum = answer;
        break;
    case kQueryActualLevel:
        r.actualLevel = answer;
        break;
    case kQueryMaxLevel:
        r.maxLevel = answer;
        break;
    case kQueryMinLevel:
        r.minLevel = answer;
        break;
    case kQueryPowerOnLevel:
        r.powerOnLevel = answer;
        break;
    case kQuerySystemFailureLevel:
        r.systemFailureLevel = answer;
        break;
    case kQueryFadeTimeRate:
        r.fadeTime = answer >> 4;
        r.fadeRate = answer & 0x0F;
        break;
    case kQueryExtendedFadeTime:
        r.extendedFadeTimeMs = fade::extendedFadeMs(answer);
        break;
    case kQueryGroupsLow:
    case kQueryGroupsHigh: {
        const int first = code == kQueryGroupsLow ? 0 : 8;
        for (int bit = 0; bit < 8; ++bit)
            r.groups.at(size_t(first + bit)) = (answer >> bit) & 1;
        break;
    }
    default:
        break;
    }
}

// The command's name without its address ("QUERY MAX LEVEL", "SET SCENE 3").
QString commandName(int code)
{
    return framemeaning::toolFrame(*make(kBroadcastCmd, code, 1));
}

Outcome failed(const QString& step, const QString& why)
{
    Outcome o;
    o.kind = Outcome::Failed;
    o.step = step;
    o.failure = why;
    return o;
}

Outcome portFailure(const QString& step)
{
    Outcome o = failed(step, QStringLiteral("port failure"));
    o.portFailed = true;
    return o;
}

Outcome refused(const QString& why)
{
    Outcome o;
    o.kind = Outcome::Refused;
    o.failure = why;
    return o;
}

Outcome groupRefused(DaliTarget target)
{
    return refused(QStringLiteral("the drivers of %1 answer together and their answers collide: "
                                  "ask each driver by its short address")
                       .arg(target.text()));
}

// One query; its answer, or a failed outcome.
Outcome ask(FrameLink& link, DaliTarget target, int code, int& answer)
{
    const QString step = commandName(code);
    QByteArray reply;
    switch (driverops::exchangeToolFrame(link, target.commandByte(), code, 3, reply)) {
    case driverops::Exchange::PortFailure:
        return portFailure(step);
    case driverops::Exchange::NoReply:
        return failed(step, QStringLiteral("the interface tool did not answer"));
    case driverops::Exchange::Reply:
        break;
    }
    if (quint8(reply.at(0)) != kStatusOk) {
        Outcome o = failed(step, QStringLiteral("tool status %1, no clean answer (several drivers "
                                                "may have answered at once)")
                                     .arg(quint8(reply.at(0))));
        o.severalDrivers = true;
        return o;
    }
    if (reply.size() < 2)
        return failed(step, QStringLiteral("the driver did not answer"));
    answer = quint8(reply.at(1));
    return {};
}

// Before answers are asked of a broadcast: exactly one driver answers.
Outcome oneDriver(FrameLink& link, DaliTarget target)
{
    if (target.isGroup())
        return groupRefused(target);
    if (!target.isBroadcast())
        return {};
    const QString step = commandName(kQueryControlGearPresent);
    switch (driverops::queryPresence(link, target)) {
    case driverops::Presence::One:
        return {};
    case driverops::Presence::Nobody: {
        Outcome o = failed(step, QStringLiteral("no driver answers on the bus"));
        o.noDriver = true;
        return o;
    }
    case driverops::Presence::Several: {
        Outcome o = failed(step, QStringLiteral("several drivers answered at once"));
        o.severalDrivers = true;
        return o;
    }
    case driverops::Presence::PortFailure:
        break;
    }
    return portFailure(step);
}

bool cancelled(const driverops::Control& c)
{
    return c.cancelled && c.cancelled();
}

ReadResult readQueries(FrameLink& link, const QVector<int>& codes, DaliTarget target,
                       const driverops::Control& control)
{
    ReadResult r;
    if (codes.isEmpty())
        return r;
    r.outcome = oneDriver(link, target);
    if (!r.outcome.ok())
        return r;
    for (int code : codes) {
        if (cancelled(control)) {
            r.outcome.kind = Outcome::Cancelled;
            r.outcome.step = commandName(code);
            r.outcome.failure = QStringLiteral("stopped");
            return r;
        }
        int answer = 0;
        r.outcome = ask(link, target, code, answer);
        if (!r.outcome.ok())
            return r;
        apply(code, answer, r.settings);
        ++r.queries;
        if (control.progress)
            control.progress(r.queries, codes.size());
    }
    return r;
}

QVector<int> queriesOf(const QVector<Setting>& which, bool physicalMinimum)
{
    QVector<int> codes;
    if (physicalMinimum)
        codes.append(kQueryPhysicalMinimum);
    for (const Setting& s : which)
        if (!codes.contains(queryCode(s)))
            codes.append(queryCode(s));
    return codes;
}

QVector<int> allQueries()
{
    QVector<int> codes = queriesOf(allSettings(), true);
    codes.insert(1, kQueryActualLevel);
    return codes;
}

// The command code of a setting's value, and whether DTR0 carries the value.
int commandCode(const Command& c, bool& withDtr0)
{
    withDtr0 = true;
    switch (c.setting.kind) {
    case Setting::MaxLevel:
        return kSetMaxLevel;
    case Setting::MinLevel:
        return kSetMinLevel;
    case Setting::PowerOnLevel:
        return kSetPowerOnLevel;
    case Setting::SystemFailureLevel:
        return kSetSystemFailureLevel;
    case Setting::FadeTime:
        return kSetFadeTime;
    case Setting::FadeRate:
        return kSetFadeRate;
    case Setting::ExtendedFadeTime:
        return kSetExtendedFadeTime;
    case Setting::Group:
        withDtr0 = false;
        return (c.value ? kAddToGroup : kRemoveFromGroup) + c.setting.index;
    case Setting::Scene:
        withDtr0 = c.value != kMask;
        return (withDtr0 ? kSetScene : kRemoveFromScene) + c.setting.index;
    }
    return kSetMaxLevel;
}

// The DTR0 value a command sends.
int dtr0Of(const Command& c)
{
    if (c.setting.kind == Setting::ExtendedFadeTime)
        return fade::extendedFadeByte(c.value).value_or(0);
    return std::clamp(c.value, 0, 255);
}

Outcome sendOne(FrameLink& link, const Command& c, DaliTarget target)
{
    bool withDtr0 = false;
    const QString step = commandName(commandCode(c, withDtr0));
    const FrameLink::Hold hold = link.hold();
    if (!hold) {
        Outcome o;
        o.kind = Outcome::Cancelled;
        o.step = step;
        o.failure = QStringLiteral("stopped before the port's turn came");
        return o;
    }
    for (const QByteArray& frame : framesOf(c, target)) {
        QByteArray reply;
        const int status = driverops::strictExchange(link, quint8(frame[0]), quint8(frame[1]),
                                                     quint8(frame[2]), reply);
        if (status == memstatus::kPortError)
            return portFailure(step);
        if (status != memstatus::kSuccess)
            return failed(step, QStringLiteral("the interface tool did not take the frame %1")
                                    .arg(framemeaning::hex(frame)));
    }
    return {};
}

} // namespace

int readAllQueries()
{
    return allQueries().size();
}

int queriesFor(const QVector<Setting>& which, bool physicalMinimum)
{
    return queriesOf(which, physicalMinimum).size();
}

ReadResult readAll(FrameLink& link, DaliTarget target, const driverops::Control& control)
{
    return readQueries(link, allQueries(), target, control);
}

ReadResult readSettings(FrameLink& link, const QVector<Setting>& which, bool physicalMinimum,
                        DaliTarget target, const driverops::Control& control)
{
    return readQueries(link, queriesOf(which, physicalMinimum), target, control);
}

QVector<QByteArray> framesOf(const Command& c, DaliTarget target)
{
    bool withDtr0 = false;
    const int code = commandCode(c, withDtr0);
    QVector<QByteArray> frames;
    if (withDtr0)
        frames.append(*make(kSetDtr0, dtr0Of(c), 1));
    frames.append(*make(target.commandByte(), code, 2));
    frames.append(*make(target.commandByte(), code, 1));
    return frames;
}

QString commandText(const Command& c)
{
    bool withDtr0 = false;
    const QString name = commandName(commandCode(c, withDtr0));
    return withDtr0 ? QStringLiteral("%1 %2").arg(name).arg(dtr0Of(c)) : name;
}

QVector<Command> commandsOf(const StandardSettings& wanted)
{
    QVector<Command> commands;
    for (const Setting& s : settingsOf(wanted))
        commands.append({s, *valueOf(wanted, s)});
    return commands;
}

PlanResult planWrite(FrameLink& link, const StandardSettings& wanted, DaliTarget target,
                     bool changedOnly, const driverops::Control& control,
                     const StandardSettings* known)
{
    PlanResult r;
    const QVector<Setting> wantedList = settingsOf(wanted);
    const bool levels = wanted.maxLevel || wanted.minLevel;
    QVector<Setting> need = changedOnly ? wantedList : QVector<Setting>();
    if (levels)
        for (Setting::Kind k : {Setting::MaxLevel, Setting::MinLevel})
            if (!need.contains(Setting{k, 0}))
                need.append(Setting{k, 0});
    StandardSettings driver = known ? *known : StandardSettings();
    QVector<Setting> toRead;
    for (const Setting& s : need)
        if (!valueOf(driver, s))
            toRead.append(s);
    // The physical minimum is needed for a minimum that is sent: changed-only
    // asks it only once the minimum is found to differ.
    const auto physicalNeeded = [&] {
        return wanted.minLevel && !driver.physicalMinimum &&
               (!changedOnly || driver.minLevel != wanted.minLevel);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const bool physical = physicalNeeded() && (pass == 1 || !changedOnly);
        if (toRead.isEmpty() && !physical)
            continue;
        const ReadResult read = readSettings(link, toRead, physical, target, control);
        if (!read.outcome.ok()) {
            r.outcome = read.outcome;
            return r;
        }
        driver = merged(driver, read.settings);
        toRead.clear();
    }
    r.plan.driver = driver;

    int newMax = 0, newMin = 0;
    if (levels) {
        newMax = wanted.maxLevel.value_or(driver.maxLevel.value_or(kHighestLevel));
        newMin = wanted.minLevel.value_or(driver.minLevel.value_or(0));
        if (wanted.minLevel && driver.physicalMinimum && newMin < *driver.physicalMinimum) {
            r.outcome = refused(QStringLiteral("dali.minLevel: %1 is below the driver's physical "
                                               "minimum %2 (the driver would store %2)")
                                    .arg(newMin)
                                    .arg(*driver.physicalMinimum));
            return r;
        }
        if (newMin > newMax) {
            if (wanted.maxLevel && wanted.minLevel)
                r.outcome = refused(QStringLiteral("dali.minLevel: %1 is above dali.maxLevel %2")
                                        .arg(newMin)
                                        .arg(newMax));
            else if (wanted.maxLevel)
                r.outcome = refused(QStringLiteral("dali.maxLevel: %1 is below the driver's "
                                                   "minimum level %2 (the driver would store "
                                                   "%2); give dali.minLevel too")
                                        .arg(newMax)
                                        .arg(newMin));
            else
                r.outcome = refused(QStringLiteral("dali.minLevel: %1 is above the driver's "
                                                   "maximum level %2 (the driver would store "
                                                   "%2); give dali.maxLevel too")
                                        .arg(newMin)
                                        .arg(newMax));
            return r;
        }
    }

    for (const Setting& s : wantedList) {
        const int value = *valueOf(wanted, s);
        if (changedOnly && valueOf(driver, s) == value) {
            ++r.plan.alreadyRight;
            continue;
        }
        r.plan.commands.append({s, value});
    }
    // A new maximum below the driver's present minimum would be raised to
    // it: the minimum goes first then. (Otherwise the maximum goes first, so
    // that a new minimum above the present maximum is not lowered to it.)
    const auto at = [&r](Setting::Kind k) {
        for (int i = 0; i < r.plan.commands.size(); ++i)
            if (r.plan.commands[i].setting.kind == k)
                return i;
        return -1;
    };
    const int maxAt = at(Setting::MaxLevel), minAt = at(Setting::MinLevel);
    if (maxAt >= 0 && minAt >= 0 && driver.minLevel && newMax < *driver.minLevel)
        std::swap(r.plan.commands[maxAt], r.plan.commands[minAt]);
    return r;
}

SendResult sendCommands(FrameLink& link, const QVector<Command>& commands, DaliTarget target,
                        const driverops::Control& control)
{
    SendResult r;
    for (const Command& c : commands) {
        if (cancelled(control)) {
            bool withDtr0 = false;
            r.outcome.kind = Outcome::Cancelled;
            r.outcome.step = commandName(commandCode(c, withDtr0));
            r.outcome.failure = QStringLiteral("stopped");
            return r;
        }
        r.outcome = sendOne(link, c, target);
        if (!r.outcome.ok())
            return r;
        ++r.done;
        if (control.progress)
            control.progress(r.done, commands.size());
    }
    return r;
}

StandardSettings settingsOfCommands(const QVector<Command>& commands)
{
    StandardSettings s;
    for (const Command& c : commands)
        setValue(s, c.setting, c.value);
    return s;
}

VerifyResult verifySettings(FrameLink& link, const StandardSettings& expected, DaliTarget target,
                            const driverops::Control& control)
{
    VerifyResult v;
    const QVector<Setting> which = settingsOf(expected);
    const ReadResult read = readSettings(link, which, false, target, control);
    v.outcome = read.outcome;
    if (!read.outcome.ok())
        return v;
    for (const Setting& s : which) {
        const int want = *valueOf(expected, s);
        const int got = valueOf(read.settings, s).value_or(-1);
        if (got != want)
            v.differences.append({s, want, got});
    }
    return v;
}

VerifyResult verifyCommands(FrameLink& link, const QVector<Command>& sent, DaliTarget target,
                            const driverops::Control& control)
{
    return verifySettings(link, settingsOfCommands(sent), target, control);
}

WriteResult writeSettings(FrameLink& link, const StandardSettings& wanted, DaliTarget target,
                          bool changedOnly, const driverops::Control& control,
                          const StandardSettings* known)
{
    WriteResult w;
    if (target.isGroup()) {
        w.outcome = groupRefused(target);
        return w;
    }
    const PlanResult planned = planWrite(link, wanted, target, changedOnly, control, known);
    w.outcome = planned.outcome;
    w.plan = planned.plan;
    if (!planned.outcome.ok() || w.plan.commands.isEmpty())
        return w;
    const SendResult sent = sendCommands(link, w.plan.commands, target, control);
    w.sent = sent.done;
    w.outcome = sent.outcome;
    if (!sent.outcome.ok())
        return w;
    const VerifyResult v = verifyCommands(link, w.plan.commands, target, control);
    w.outcome = v.outcome;
    w.verified = v.outcome.ok();
    w.differences = v.differences;
    return w;
}

QString differenceText(const Difference& d)
{
    return QStringLiteral("%1: written %2, read back %3")
        .arg(settingName(d.setting), valueText(d.setting, d.expected),
             d.readBack < 0 ? QStringLiteral("nothing") : valueText(d.setting, d.readBack));
}

} // namespace dalisettings
