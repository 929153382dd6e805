#pragma once
// Shared fixture of the add-on dialog suites: a simulated device in this
// process, a dialog on its port, every Tip box answered.

#include "protocol/uart_drv/workerthread.h"
#include "support/testsupport.h"
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windowsupport/modalanswerer.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <memory>

struct AddonFixture
{
    AddonFixture()
    {
        if (link.ok()) {
            dialog = std::make_unique<WindowExtraFunctions>(link.port);
            dialog->show();
        }
    }
    ~AddonFixture()
    {
        WorkerThread::waitForAll(20000);
        dialog.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool ok() const { return dialog != nullptr; }

    template <typename T> T* w(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no widget %s", name);
        return widget;
    }
    void press(const char* name) const { w<QAbstractButton>(name)->click(); }

    SimLink link;
    ModalAnswerer answerer;
    std::unique_ptr<WindowExtraFunctions> dialog;
};

// One memory-location sequence recognised in the frame log.
struct LoggedSequence
{
    bool write = false;
    int bank = -1;
    int location = -1;
    int data = -1;
};

// Cuts the tool frames into whole read and write sequences, in order. Fails
// when a frame belongs to no whole sequence, that is when two sequences mixed.
inline bool splitSequences(const QList<QByteArray>& frames, QList<LoggedSequence>& out)
{
    out.clear();
    int i = 0;
    while (i < frames.size()) {
        const QByteArray& first = frames[i];
        if (first.size() != 3 || quint8(first[0]) != 0xC3)
            return false;
        const int bank = quint8(first[1]);
        if (i + 2 < frames.size() &&
            frames.mid(i, 3) == readSequenceFrames(bank, quint8(frames[i + 1][1]))) {
            out.append({false, bank, quint8(frames[i + 1][1]), -1});
            i += 3;
            continue;
        }
        if (i + 8 < frames.size()) {
            const int location = quint8(frames[i + 5][1]);
            const int data = quint8(frames[i + 8][1]);
            if (frames.mid(i, 9) == writeSequenceFrames(bank, location, data)) {
                out.append({true, bank, location, data});
                i += 9;
                continue;
            }
        }
        return false;
    }
    return true;
}

// The frames of a chain of reads (or of writes with their data), in order.
inline QList<QByteArray> readChainFrames(int bank, const QList<int>& locations)
{
    QList<QByteArray> frames;
    for (int location : locations)
        frames << readSequenceFrames(bank, location);
    return frames;
}

inline QList<QByteArray> writeChainFrames(int bank, const QList<QPair<int, int>>& writes)
{
    QList<QByteArray> frames;
    for (const auto& w : writes)
        frames << writeSequenceFrames(bank, w.first, w.second);
    return frames;
}
