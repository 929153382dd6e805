#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/link/seriallink.h"

#include <QByteArray>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class Ui_dlgFirmwareupdate;
class ThreadReadHexFile;
class ThreadWriteMemoryLocation;
class ThreadDownLoadFlash;
namespace fwsequence {
struct Result;
struct Step;
} // namespace fwsequence

// The firmware update dialog: brings the driver into its bootloader (from
// running firmware or from power-up), loads a HEX file, erases and writes the
// chosen image with its information words, and leaves the bootloader.
//
// Modal dialog opened from the main window; it uses the port it is given and
// never opens or closes it.
//
// Port use: every step on the port (entries, exit, erase, information words,
// the bootloader check, the download) takes its turn in the port's queue, so
// nothing interleaves with a transfer of another window; a step that finds
// the port in use waits for its turn while the dialog keeps answering.
//
// One thing at a time: while an update runs (erase, download, information
// words, bootloader check) the entry, exit and file buttons are refused with
// a message, so nothing else reaches the port and the image being written
// cannot change underneath; an update is refused while an entry or a load
// runs. Closing the dialog is refused while an update runs; closing during a
// load or an entry cancels it (nothing more is sent, no message follows).
class WindowFirmwareUpdate : public QDialog
{
    Q_OBJECT
public:
    // target: the driver on the bus that its operations go to.
    explicit WindowFirmwareUpdate(SerialPtr port, QWidget* parent = nullptr,
                                  DaliTarget target = {});
    ~WindowFirmwareUpdate() override;

    // How the dialog asks for the HEX file: by default the system's open-file
    // chooser. The tests put their own here (no chooser can be driven
    // offscreen); an empty function restores the default.
    using FileChooser = std::function<QString(QWidget* parent)>;
    static void setFileChooser(FileChooser chooser);

    SerialPtr CurrentSerial;
    DaliTarget m_target;
    int HexFileType = 0;     // 0 no image, 1 bootloader image, 2 application image
    QByteArray FlashContent; // the image an update writes
    QByteArray DataContent;  // data image of the last successful load

    // The dialog's Tip box; `detail`, when given, stands below the message
    // (what exactly went wrong, and what to do).
    void DebugMsg(const QString& msg, const QString& detail = QString());
    // Reply wait: what has arrived, polling every 0.1 s up to `polls` times
    // while nothing has.
    QByteArray WaitForAck(int polls);

    // HEX file.
    void ChooseHexFile();
    void Slot_ChooseHexFile(bool ok);

    // Bootloader entry and exit.
    void FuncEnterBootloader();
    void Slot_FuncEnterBLApp();
    void Slot_FunctionEnterBLAppTimer();
    void FuncExitBootloader();

    // Update.
    void FuncFirmwareUpdate();
    void Slot_UpdateProgress(int percent);
    void Slot_UpdateState(bool ok);

    // Where this dialog last saw the driver: in its bootloader (entered here,
    // or erased, updated), back in its application (after the exit), or
    // neither. The main window keeps it when the dialog closes.
    enum class DriverMode
    {
        Unknown,
        Bootloader,
        Application
    };
    DriverMode driverMode() const { return m_driverMode; }
    // The caption of the button that leaves the bootloader.
    QString exitCaption() const;

    // True from the start of an update until its last message is closed.
    bool updateRunning() const { return m_updating; }
    bool entryRunning() const { return m_entering; }
    bool loadRunning() const { return !ThreadRead.isNull(); }

public slots:
    // Refused while an update runs; cancels a load or an entry.
    void done(int result) override;

protected:
    // The path of the file to load; empty when the user cancelled.
    virtual QString askHexFilePath();

private:
    // Outcome of a step on the port from the GUI thread.
    enum class Link
    {
        Ok,
        Lost,  // the port failed
        Closed // the dialog was closed before the step's outcome came
    };
    struct CheckOutcome
    {
        Link link = Link::Ok;
        QByteArray reply;
    };

    // Runs op in its turn on the port's queue; the dialog keeps answering
    // meanwhile. Nothing when the dialog was closed before the outcome came.
    template <typename R> std::optional<R> onPort(std::function<R(SerialLink&)> op)
    {
        if (!CurrentSerial)
            return std::nullopt;
        auto outcome = std::make_shared<std::optional<R>>();
        QEventLoop loop;
        QObject receiver; // dropping it drops the step's outcome
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        CurrentSerial->submit(&receiver, std::move(op), [outcome, &loop](R r) {
            *outcome = std::move(r);
            loop.quit();
        });
        loop.exec();
        return *outcome;
    }

    // A step of the update sequence that sends without reading, in its turn
    // on the port: Ok, Lost (the port failed) or Closed.
    Link onPortStep(std::function<bool(SerialLink&)> step);
    // A step that reads the bootloader's answer (a check, the erase), in its turn.
    CheckOutcome checkStep(std::function<fwsequence::Step(SerialLink&)> step);
    void reportLinkProblem(Link link);

    void enterFromApplication();
    void enterFromPowerUp();
    void reportEntry(const CheckOutcome& outcome);
    void endEntry();
    void cancelEntry();

    bool eraseRegion();
    void endUpdate(bool updateButtonBack);
    void connectionLostDuringUpdate();
    bool writeInformation();
    void checkNewBootloader();
    void restoreUpdateButton();
    QString stateAfterFailure(const fwsequence::Result& state) const;
    QString staysInBootloader() const;
    // The lines of what the loaded file's update does not write, each cut to
    // the label's width; the whole text in its tool tip. Empty: none.
    void showFileNote(const QStringList& lines);

    Ui_dlgFirmwareupdate* ui;
    QLabel* m_fileNote = nullptr;
    QPointer<ThreadReadHexFile> ThreadRead;
    QPointer<ThreadWriteMemoryLocation> ThreadWriteMem;
    QPointer<QTimer> Timer;
    QPointer<ThreadDownLoadFlash> ThreadDownloadFlash;

    bool m_entering = false;
    int m_entryRun = 0; // tells a cancelled entry from the current one
    bool m_updating = false;
    bool m_connectionLost = false;
    bool m_enteredHere = false; // update mode was entered in this dialog
    DriverMode m_driverMode = DriverMode::Unknown;
    // What the running update writes, taken when it started.
    int m_updateType = 0;
    QByteArray m_updateImage;
    QByteArray m_updateData;

    static FileChooser s_fileChooser;
};
