#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/standardsettings.h"
#include "protocol/link/framelink.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The standard settings of one driver over the link: read, written, and
// verified by reading them back.
//
// Queries go in mode 3 to the target, one exchange and one turn each.
// Configuration commands go as the tool's pair (the frame with mode 2, then
// with mode 1), after DTR0 := value where they take one; DTR0 and its pair
// hold the link, so nothing may set DTR0 between them. Every frame of a
// command must be taken by the tool (status 1).
//
// A group's drivers answer together and their answers collide: nothing here
// that needs an answer goes to a group. A broadcast that needs answers asks
// first whether exactly one driver answers (QUERY CONTROL GEAR PRESENT).
namespace dalisettings {

// How a transfer ended.
struct Outcome
{
    enum Kind
    {
        Done,
        Refused,  // before anything was sent (a minimum below the physical minimum, ...)
        Failed,   // a frame failed
        Cancelled // asked to stop between two frames
    };
    Kind kind = Done;
    QString failure; // for people: what failed, or why it was refused
    QString step;    // the frame it stopped at ("QUERY MAX LEVEL", "SET SCENE 3")
    bool portFailed = false;
    bool severalDrivers = false; // several drivers answered at once
    bool noDriver = false;       // nobody answered the broadcast

    bool ok() const { return kind == Done; }
};

// Reads the record's settings (every one of them for readAll, the read-only
// values included). Progress counts queries; cancelling stops before the
// next one.
struct ReadResult
{
    Outcome outcome;
    StandardSettings settings; // what was read; valid when outcome.ok()
    int queries = 0;           // queries answered
};
ReadResult readAll(FrameLink& link, DaliTarget target, const driverops::Control& control = {});
// Only these settings (and the physical minimum when asked).
ReadResult readSettings(FrameLink& link, const QVector<Setting>& which, bool physicalMinimum,
                        DaliTarget target, const driverops::Control& control = {});
// The queries readAll sends, and readSettings.
int readAllQueries();
int queriesFor(const QVector<Setting>& which, bool physicalMinimum);

// One setting to send, with its value (as in StandardSettings).
struct Command
{
    Setting setting;
    int value = 0;
};
// The frames of a command: DTR0 := value where it takes one, then the pair.
QVector<QByteArray> framesOf(const Command& command, DaliTarget target);
// "SET MAX LEVEL 200", "ADD TO GROUP 3", "REMOVE FROM SCENE 5": the command
// for people (the dry run).
QString commandText(const Command& command);

// Every setting of the record as a command, in the record's order (maximum
// before minimum: which goes first on a driver is decided by planWrite).
QVector<Command> commandsOf(const StandardSettings& wanted);

// What a write of `wanted` sends to the driver. The driver's levels (and
// with changedOnly every setting of the record) are read first, unless
// `known` gives them (a read just done: the window). Refused, with nothing
// sent: a minimum below the driver's physical minimum, or a maximum or
// minimum alone that the driver would clamp to the other level it keeps.
// Maximum and minimum go in the order the driver's clamping cannot bite:
// the maximum first, unless the new maximum lies below the driver's present
// minimum.
struct Plan
{
    QVector<Command> commands;
    int alreadyRight = 0;    // the record's settings the driver already holds (changedOnly)
    StandardSettings driver; // what was read (or known) of the driver
};
struct PlanResult
{
    Outcome outcome;
    Plan plan;
};
PlanResult planWrite(FrameLink& link, const StandardSettings& wanted, DaliTarget target,
                     bool changedOnly, const driverops::Control& control = {},
                     const StandardSettings* known = nullptr);

// Sends the commands in order; the first failure ends it. Progress counts
// commands; cancelling stops between two.
struct SendResult
{
    Outcome outcome;
    int done = 0; // commands sent
};
SendResult sendCommands(FrameLink& link, const QVector<Command>& commands, DaliTarget target,
                        const driverops::Control& control = {});

// A setting that did not read back as expected.
struct Difference
{
    Setting setting;
    int expected = 0;
    int readBack = 0;
};
struct VerifyResult
{
    Outcome outcome;
    QVector<Difference> differences;
};
// Reads the record's settings and compares.
VerifyResult verifySettings(FrameLink& link, const StandardSettings& expected, DaliTarget target,
                            const driverops::Control& control = {});
// Reads back what the commands set.
VerifyResult verifyCommands(FrameLink& link, const QVector<Command>& sent, DaliTarget target,
                            const driverops::Control& control = {});
// The record the commands set.
StandardSettings settingsOfCommands(const QVector<Command>& commands);

// Plan, send and read back in one.
struct WriteResult
{
    Outcome outcome;
    Plan plan;
    int sent = 0;
    bool verified = false; // the read-back ran (and differences holds what it found)
    QVector<Difference> differences;
};
WriteResult writeSettings(FrameLink& link, const StandardSettings& wanted, DaliTarget target,
                          bool changedOnly, const driverops::Control& control = {},
                          const StandardSettings* known = nullptr);

// "dali.maxLevel: written 200, read back 150" for people.
QString differenceText(const Difference& d);

} // namespace dalisettings
