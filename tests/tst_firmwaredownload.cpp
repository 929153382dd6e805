// The download worker against the simulated bootloader.
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/threaddownloadflash.h"
#include "tst_firmware_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace bootloader;

namespace {
// The device in its bootloader with the application region erased.
void prepare(SimLink& link)
{
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(SimFlashBootloader::Mode::Bootloader);
        bl.handleFrame(CMDEraseFlash(kRegionApplication));
        return 0;
    });
}

struct Run
{
    QList<int> progress;
    bool finished = false;
    bool ok = false;
};

Run download(SimLink& link, const QByteArray& image, int timeoutMs = 20000)
{
    auto* w = new ThreadDownLoadFlash(link.port, image);
    QSignalSpy progress(w, &ThreadDownLoadFlash::UpdateProcess);
    QSignalSpy state(w, &ThreadDownLoadFlash::sigUpdateState);
    w->start();
    Run r;
    // The spies record in the worker's thread: read them once it has ended.
    r.finished = w->wait(timeoutMs) && state.count() == 1;
    for (const auto& args : progress)
        r.progress << args.at(0).toInt();
    if (r.finished) {
        r.ok = state.at(0).at(0).toBool();
        w->finish();
    } else {
        w->abandon();
    }
    return r;
}
} // namespace

class TestFirmwareDownload : public QObject
{
    Q_OBJECT
private slots:
    void threeBlocksWithHeadersAndProgress();
    void immediateAnswersKeepThePortOpen();
    void shortAnswersAreTakenWhole_data();
    void shortAnswersAreTakenWhole();
    void aFailedBlockEndsTheDownload_data();
    void aFailedBlockEndsTheDownload();
    void thePortVanishingEndsTheDownload();
    void nothingToWriteSendsNothing();
    void waitsOfTheDownloadAndSequenceLock();
};

void TestFirmwareDownload::threeBlocksWithHeadersAndProgress()
{
    SimLink link;
    QVERIFY(link.ok());
    prepare(link);
    const QByteArray image = randomImage(1300, 7);
    const Run r = download(link, image);
    QVERIFY(r.finished);
    QVERIFY(r.ok);
    QCOMPARE(r.progress, (QList<int>{33, 65, 98}));

    // Header, block, header, block, header, block, exactly.
    QVector<QByteArray> expected;
    for (int i = 0; i < 3; ++i) {
        const QByteArray b = image.mid(i * 512, 512);
        expected << CMDDownlaodInfo(b.size(), blockSum(b)) << b;
    }
    QVector<QByteArray> sent;
    for (const SimFrame& f : link.server.frameLog())
        sent << f.bytes;
    QCOMPARE(sent, expected);
    QCOMPARE(sent[4].mid(4, 2), QByteArray::fromHex("0114")); // the last block holds 276 bytes

    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); });
    QCOMPARE(written, image);
}

// Answers that are already there when the read starts: the port stays open
// and every block goes through (a read notification left over after the
// bytes were taken must not count as a lost device).
void TestFirmwareDownload::immediateAnswersKeepThePortOpen()
{
    SimLink link;
    QVERIFY(link.ok());
    link.server.setLatencyMs(0);
    prepare(link);
    const QByteArray image = randomImage(20 * 512, 17);
    const Run r = download(link, image);
    QVERIFY(r.finished);
    QVERIFY(r.ok);
    QVERIFY(link.port->isOpen());
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); });
    QCOMPARE(written, image);
}

void TestFirmwareDownload::shortAnswersAreTakenWhole_data()
{
    QTest::addColumn<int>("replyBytes");
    QTest::addColumn<bool>("lastBlockFails");
    QTest::newRow("single byte 0x01") << 1 << false;
    QTest::newRow("two bytes") << 2 << false;
    QTest::newRow("single byte 0x00 for the last block") << 1 << true;
}

// A bootloader that answers with fewer than five bytes: every answer is
// still read whole and none is taken for the next one.
void TestFirmwareDownload::shortAnswersAreTakenWhole()
{
    QFETCH(int, replyBytes);
    QFETCH(bool, lastBlockFails);
    SimLink link;
    QVERIFY(link.ok());
    prepare(link);
    withBootloader(link, [&](SimFlashBootloader& bl) {
        bl.setReplyLength(replyBytes);
        if (lastBlockFails)
            bl.failBlock(2);
        return 0;
    });
    const QByteArray image = randomImage(1100, 13);
    const Run r = download(link, image);
    QVERIFY(r.finished);
    QCOMPARE(r.ok, !lastBlockFails);
    QCOMPARE(r.progress, lastBlockFails ? (QList<int>{33, 65}) : (QList<int>{33, 65, 98}));
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); });
    QCOMPARE(written, lastBlockFails ? image.left(1024) : image);
}

void TestFirmwareDownload::aFailedBlockEndsTheDownload_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("headersSent");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<int>("waited"); // after the last frame, before the end (ms): its time-out
    QTest::newRow("no header reply at block 0") << "silentHeader" << 0 << 1 << QList<int>{} << 500;
    QTest::newRow("no header reply at block 2")
        << "silentHeader" << 2 << 3 << QList<int>{24, 49} << 500;
    QTest::newRow("no block reply at block 1") << "silentBlock" << 1 << 2 << QList<int>{24} << 3000;
    QTest::newRow("block answered 0x00 at block 3")
        << "failBlock" << 3 << 4 << QList<int>{24, 49, 74} << 2;
    QTest::newRow("header answered 0x00") << "failHeader" << 0 << 1 << QList<int>{} << 2;
}

void TestFirmwareDownload::aFailedBlockEndsTheDownload()
{
    QFETCH(QString, fault);
    QFETCH(int, block);
    QFETCH(int, headersSent);
    QFETCH(QList<int>, progress);
    QFETCH(int, waited);
    SimLink link;
    QVERIFY(link.ok());
    prepare(link);
    withBootloader(link, [&](SimFlashBootloader& bl) {
        if (fault == "silentHeader")
            bl.silenceHeader(block);
        else if (fault == "silentBlock")
            bl.silenceBlock(block);
        else if (fault == "failBlock")
            bl.failBlock(block);
        else
            bl.failCommand(kCmdDownloadInfo);
        return 0;
    });
    const QByteArray image = randomImage(2048, 11);
    const Run r = download(link, image);
    QVERIFY(r.finished);
    QVERIFY(!r.ok);
    QCOMPARE(r.progress, progress);
    int headers = 0;
    for (const QByteArray& f : bootloaderFrames(link))
        headers += quint8(f.at(2)) == kCmdDownloadInfo;
    QCOMPARE(headers, headersSent); // nothing after the failing step
    const int written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.blocksWritten(); });
    QCOMPARE(written, progress.size());
    // A header's reply is waited for 0.5 s, a block's 3 s; a refusal ends it at once.
    QCOMPARE(link.port->now() - link.server.frameLog().last().atMs, qint64(waited));
}

void TestFirmwareDownload::thePortVanishingEndsTheDownload()
{
    SimLink link;
    QVERIFY(link.ok());
    prepare(link);
    SimFault vanish;
    vanish.kind = SimFault::Vanish;
    auto blocks = std::make_shared<int>(0);
    vanish.match = [blocks](const SimFrame& f) {
        return f.kind == SimFrame::Block && (*blocks)++ == 1;
    };
    link.server.addFault(vanish);
    const Run r = download(link, randomImage(2048, 3));
    QVERIFY(r.finished);
    QVERIFY(!r.ok);
    QCOMPARE(r.progress, QList<int>{24});
}

void TestFirmwareDownload::nothingToWriteSendsNothing()
{
    SimLink link;
    QVERIFY(link.ok());
    const Run r = download(link, QByteArray());
    QVERIFY(r.finished);
    QVERIFY(!r.ok);
    QVERIFY(link.server.frameLog().isEmpty());
}

// 0.1 s before the first block, 50 ms before every header and every block
// (on the port's clock), and the port held for the whole run.
void TestFirmwareDownload::waitsOfTheDownloadAndSequenceLock()
{
    SimLink link;
    QVERIFY(link.ok());
    prepare(link);
    const QByteArray image = randomImage(1536, 5);
    auto* w = new ThreadDownLoadFlash(link.port, image);
    QSignalSpy state(w, &ThreadDownLoadFlash::sigUpdateState);
    std::atomic<bool> portHeldAtFirstBlock{false};
    // In the worker's thread, as the block is done.
    connect(
        w, &ThreadDownLoadFlash::UpdateProcess, w,
        [&](int percent) {
            if (percent == 33)
                portHeldAtFirstBlock = link.port->inUse();
        },
        Qt::DirectConnection);
    const qint64 start = link.port->now();
    w->start();
    QVERIFY(w->wait(10000)); // the spy records in the worker's thread
    QCOMPARE(state.count(), 1);
    QVERIFY(state.at(0).at(0).toBool());
    w->finish();
    QVERIFY(portHeldAtFirstBlock);
    QVERIFY(!link.port->inUse()); // free again once it has ended
    const QVector<SimFrame> log = link.server.frameLog();
    QCOMPARE(log.size(), 6);
    QCOMPARE(log[0].atMs - start, 100 + 50);
    for (int i = 1; i < log.size(); ++i)
        QVERIFY2(log[i].atMs - log[i - 1].atMs >= 50,
                 qPrintable(
                     QString("gap %1 before frame %2").arg(log[i].atMs - log[i - 1].atMs).arg(i)));
    // Three blocks of two 50 ms waits after the 0.1 s start.
    QVERIFY(link.port->now() - start >= 100 + 3 * 100);
}

QTEST_GUILESS_MAIN(TestFirmwareDownload)
#include "tst_firmwaredownload.moc"
