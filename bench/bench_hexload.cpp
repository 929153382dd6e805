// Load time of an Intel HEX file that fills the application region, side by
// side with two independent readers of the same file: Debian's
// python3-intelhex (timed inside Python, interpreter start-up excluded) and
// srecord's srec_cat (timed as a whole process, as it is used). Prints each
// reader's answer (size and checksum of the application image) so the
// figures can be trusted, and the ratios.
//
// This loader's time is what the loader thread runs: open, read and parse
// the file into the images. Starting a thread and handing its result back
// to an event loop costs about a millisecond more on a busy machine, which
// has nothing to do with the file; it is printed apart, with the ratios it
// would give.
//
//   build/bench/bench_hexload [runs]
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/hexparser.h"
#include "protocol/firmwareupdate/threadreadhexfile.h"
#include "sim/simhexfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint32 kAppFirst = 0x08004000;
constexpr int kAppRegion = 0xB800; // 47104 bytes: the whole application region

// The application image and the data image as a tool chain writes them:
// CRLF lines and a start address record.
QByteArray hexFile(const QByteArray& app, const QByteArray& data)
{
    simhex::Layout layout;
    layout.lineEnd = "\r\n";
    layout.startAddress = kAppFirst;
    return simhex::text({{kAppFirst, app}, {0x0800F800, data}}, layout);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds of one run of the loader thread, from start to its result.
double timeLoaderThread(const QString& path, hexfile::Images* out)
{
    QElapsedTimer t;
    auto* loader = new ThreadReadHexFile(path);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(loader, &ThreadReadHexFile::sigReadResult, &loop, [&](bool result) {
        ok = result;
        loop.quit();
    });
    t.start();
    loader->start();
    loop.exec();
    const double s = t.nsecsElapsed() / 1e9;
    if (ok && out) {
        out->application = loader->FlashAPP;
        out->applicationSize = loader->FlashAPPSize;
        out->bootloaderSize = loader->FlashBLSize;
    }
    loader->finish();
    return ok ? s : -1;
}

QString pythonWithIntelHex()
{
    for (const QString& candidate :
         {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(candidate, {"-c", "import intelhex"});
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return QString();
}

const char* kPythonScript = R"(
import sys, time
from intelhex import IntelHex
path, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    t = time.perf_counter()
    ih = IntelHex(path)
    times.append(time.perf_counter() - t)
times.sort()
ih.padding = 0xFF
app = [a for a in ih.addresses() if 0x08004000 <= a <= 0x0800F7FF]
lo, hi = min(app), max(app)
img = ih.tobinarray(start=lo, end=hi)
print("%.9f %d %d" % (times[len(times) // 2], len(img), sum(img) & 0xFFFFFFFF))
)";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 31;

    QTemporaryDir dir;
    const QString path = dir.filePath("application.hex");
    QRandomGenerator rng(1234);
    QByteArray image(kAppRegion, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(rng.bounded(256));
    QByteArray data(80, char(0x5A));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        f.write(hexFile(image, data));
    }
    const qint64 fileSize = QFileInfo(path).size();
    std::printf("HEX file: %lld bytes, %d data bytes in the application region, %d runs each\n\n",
                fileSize, kAppRegion, runs);

    // This loader: the parser alone, and the loader thread from start to result.
    std::vector<double> parserTimes, threadTimes;
    hexfile::Result result;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        result = hexfile::loadFile(path);
        parserTimes.push_back(t.nsecsElapsed() / 1e9);
    }
    hexfile::Images viaThread;
    for (int i = 0; i < runs; ++i)
        threadTimes.push_back(timeLoaderThread(path, &viaThread));
    if (!result.ok() || viaThread.application != result.images.application) {
        std::fprintf(stderr, "the loader failed on its own file: %s\n",
                     qPrintable(hexfile::errorText(result.error)));
        return 1;
    }
    const auto choice = firmwareimage::choose(result.images);
    const quint32 sum = firmwareimage::checksum(choice.content);
    const double ours = median(parserTimes);
    const double withThread = median(threadTimes);
    std::printf("this loader (file to images)   %9.3f ms\n", ours * 1e3);
    std::printf("  with a thread start and the hand-back: %.3f ms\n", withThread * 1e3);
    std::printf("  chosen image: HexFileType %d, size %s, checksum %s%s\n\n", choice.type,
                qPrintable(firmwareimage::sizeText(choice.size)),
                qPrintable(firmwareimage::checksumText(sum)),
                choice.content == image ? " (matches the generated bytes)" : " (MISMATCH)");

    // python3-intelhex.
    const QString python = pythonWithIntelHex();
    double pythonTime = -1;
    if (python.isEmpty()) {
        std::printf("python3-intelhex: not installed (apt-get install python3-intelhex)\n\n");
    } else {
        QProcess p;
        p.start(python, {"-c", kPythonScript, path, QString::number(runs)});
        p.waitForFinished(600000);
        const QStringList out = QString::fromLocal8Bit(p.readAllStandardOutput()).split(' ');
        if (out.size() == 3) {
            pythonTime = out[0].toDouble();
            const quint32 pySum = out[2].trimmed().toUInt();
            std::printf("python3-intelhex IntelHex()    %9.3f ms\n", pythonTime * 1e3);
            std::printf("  its application image: size %s, checksum %s%s\n\n",
                        qPrintable(firmwareimage::sizeText(out[1].toUInt())),
                        qPrintable(firmwareimage::checksumText(pySum)),
                        (out[1].toUInt() == choice.size && pySum == sum) ? " (agrees)"
                                                                         : " (DISAGREES)");
        } else {
            std::printf("python3-intelhex: failed: %s\n\n",
                        qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
        }
    }

    // srec_cat, as a process that reads the file and writes the region out.
    const QString srec = QStandardPaths::findExecutable("srec_cat");
    double srecTime = -1;
    if (srec.isEmpty()) {
        std::printf("srec_cat: not installed (apt-get install srecord)\n\n");
    } else {
        const QString bin = dir.filePath("application.bin");
        const QStringList args = {path,      "-Intel",      "-crop", "0x08004000", "0x0800F800",
                                  "-offset", "-0x08004000", "-o",    bin,          "-Binary"};
        std::vector<double> times, startup;
        const QString empty = dir.filePath("empty.hex");
        {
            QFile f(empty);
            f.open(QIODevice::WriteOnly);
            f.write(":00000001FF\r\n");
        }
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            QProcess p;
            t.start();
            p.start(srec, args);
            p.waitForFinished(60000);
            times.push_back(t.nsecsElapsed() / 1e9);
            QProcess q;
            t.restart();
            q.start(srec, {empty, "-Intel", "-o", dir.filePath("empty.bin"), "-Binary"});
            q.waitForFinished(60000);
            startup.push_back(t.nsecsElapsed() / 1e9);
        }
        srecTime = median(times);
        QFile out(bin);
        out.open(QIODevice::ReadOnly);
        const QByteArray srecImage = out.readAll();
        const quint32 srecSum = firmwareimage::checksum(srecImage);
        std::printf("srec_cat (whole process)       %9.3f ms   (of which start-up on an empty "
                    "file: %.3f ms)\n",
                    srecTime * 1e3, median(startup) * 1e3);
        std::printf("  its application image: size %s, checksum %s%s\n\n",
                    qPrintable(firmwareimage::sizeText(quint32(srecImage.size()))),
                    qPrintable(firmwareimage::checksumText(srecSum)),
                    (quint32(srecImage.size()) == choice.size && srecSum == sum) ? " (agrees)"
                                                                                 : " (DISAGREES)");
    }

    std::printf("ratios: their time / this loader's (targets: >= 10 for python3-intelhex, > 1 "
                "for srec_cat)\n");
    if (pythonTime > 0)
        std::printf("  python3-intelhex / this loader = %6.1f   (with thread start: %.1f)\n",
                    pythonTime / ours, pythonTime / withThread);
    if (srecTime > 0)
        std::printf("  srec_cat / this loader         = %6.1f   (with thread start: %.1f)\n",
                    srecTime / ours, srecTime / withThread);

    // The longest a load can take: a file of records just under the size
    // bound (the application records over and over); and how soon a file over
    // the bound or a device is refused.
    const QByteArray text = hexFile(image, QByteArray());
    const QByteArray records = text.left(text.lastIndexOf(":00000001FF"));
    QByteArray bound;
    while (bound.size() + records.size() + 13 <= hexfile::kMaxFileSize)
        bound += records;
    bound += ":00000001FF\r\n";
    const QString boundPath = dir.filePath("bound.hex"), overPath = dir.filePath("over.hex");
    {
        QFile f(boundPath);
        f.open(QIODevice::WriteOnly);
        f.write(bound);
        QFile g(overPath);
        g.open(QIODevice::WriteOnly);
        g.write(QByteArray(int(hexfile::kMaxFileSize) + 1, '\n'));
    }
    auto timeLoad = [runs](const QString& p, hexfile::Error* error) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            *error = hexfile::loadFile(p).error;
            times.push_back(t.nsecsElapsed() / 1e9);
        }
        return median(times);
    };
    hexfile::Error error;
    std::printf("\nlargest file read (%lld bytes)    %9.3f ms", qint64(bound.size()),
                timeLoad(boundPath, &error) * 1e3);
    std::printf("  (%s)\n", qPrintable(hexfile::errorText(error)));
    std::printf("file one byte over the bound refused %9.3f ms", timeLoad(overPath, &error) * 1e3);
    std::printf("  (%s)\n", qPrintable(hexfile::errorText(error)));
    std::printf("/dev/zero refused                    %9.3f ms",
                timeLoad(QStringLiteral("/dev/zero"), &error) * 1e3);
    std::printf("  (%s)\n", qPrintable(hexfile::errorText(error)));
    return 0;
}
