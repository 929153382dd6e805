// A full application-region download (92 blocks of 512 bytes) by the
// download worker to the simulated bootloader on a pseudo-terminal, at the
// real pace. Prints the measured time over the floor that the protocol's own
// waits set (0.1 s at the start, then 50 ms before every header and every
// block): 0.1 s + 92 x 0.1 s = 9.3 s. Target: at most 1.03.
//
// The simulated bootloader answers with five bytes, which ends each block
// read at once. With a second argument of 1 it answers with the status byte
// alone, and each read waits the short settle time for the rest.
//
//   build/bench/bench_download [runs] [reply bytes]
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/threaddownloadflash.h"
#include "sim/simbootloader.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const int replyBytes = argc > 2 ? std::clamp(atoi(argv[2]), 1, 5) : 5;
    constexpr int kImageSize = 0xB800; // the whole application region
    using namespace bootloader;

    QRandomGenerator rng(99);
    QByteArray image(kImageSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(rng.bounded(256));
    const int blocks = blockCount(image.size());
    const double floorMs = kDownloadStartMs + blocks * (2.0 * kBlockPauseMs);

    SimPtyServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot create a pseudo-terminal\n");
        return 1;
    }
    server.setLatencyMs(0);
    auto port = std::make_shared<SerialLink>(server.portName());
    if (!port->open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(server.portName()));
        return 1;
    }

    std::printf("image %d bytes, %d blocks, %d-byte answers; floor set by the waits: %.0f ms\n",
                kImageSize, blocks, replyBytes, floorMs);
    double worst = 0;
    for (int run = 0; run < runs; ++run) {
        server.withDriver([replyBytes](SimDriver& d) {
            auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
            bl->setMode(SimFlashBootloader::Mode::Bootloader);
            bl->setReplyLength(replyBytes);
            bl->handleFrame(CMDEraseFlash(kRegionApplication));
            return 0;
        });
        auto* worker = new ThreadDownLoadFlash(port, image);
        QEventLoop loop;
        bool ok = false;
        int lastProgress = 0;
        QObject::connect(worker, &ThreadDownLoadFlash::UpdateProcess, &loop,
                         [&](int p) { lastProgress = p; });
        QObject::connect(worker, &ThreadDownLoadFlash::sigUpdateState, &loop, [&](bool result) {
            ok = result;
            loop.quit();
        });
        QElapsedTimer t;
        t.start();
        worker->start();
        loop.exec();
        const double ms = t.nsecsElapsed() / 1e6;
        worker->finish();

        const QByteArray written = server.withDriver([](SimDriver& d) {
            return dynamic_cast<SimFlashBootloader*>(d.bootloader())->written(kRegionApplication);
        });
        const bool exact = written == image;
        std::printf("run %d: %s, progress %d, flash %s; %.1f ms, %.2f ms per block above the "
                    "waits; measured / floor = %.4f\n",
                    run + 1, ok ? "acknowledged" : "FAILED", lastProgress,
                    exact ? "matches the image" : "DIFFERS", ms, (ms - floorMs) / blocks,
                    ms / floorMs);
        if (!ok || !exact) {
            // What the device saw, for the diagnosis.
            for (const SimFrame& f : server.frameLog())
                std::printf("  received %d bytes (kind %d), answered %s\n", int(f.bytes.size()),
                            int(f.kind), f.reply.toHex(' ').constData());
            return 1;
        }
        worst = std::max(worst, ms / floorMs);
    }
    if (runs > 1)
        std::printf("worst measured / floor = %.4f (target <= 1.03)\n", worst);
    port->close();
    server.stop();
    return 0;
}
