// The Intel HEX loader: record parsing, regions, trimming, the image choice
// and its texts, malformed files, and the loader thread.
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/hexparser.h"
#include "protocol/firmwareupdate/imagenotes.h"
#include "protocol/firmwareupdate/threadreadhexfile.h"
#include "support/hexcases.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace hexfile;

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(TESTDATA_DIR "/hex/") + name;
}

QByteArray bytesOf(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

QByteArray range(int first, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

QByteArray ff(int n)
{
    return QByteArray(n, char(0xFF));
}

quint32 sumOf(const QByteArray& b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return s;
}

// One Intel HEX record line.
QByteArray record(quint16 offset, int type, const QByteArray& data, bool lower = false)
{
    QByteArray raw;
    raw.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF));
    raw.append(char(type)).append(data);
    raw.append(char((0x100 - (sumOf(raw) & 0xFF)) & 0xFF));
    QByteArray text = ":" + raw.toHex();
    return lower ? text : text.toUpper();
}

using Offsets = QList<QPair<int, int>>; // (data image offset, byte)

// Bytes from an address on, written as records of recordSize bytes.
struct Chunk
{
    quint32 at = 0;
    QByteArray bytes;
    int recordSize = 16;
};
using Chunks = QVector<Chunk>;

// A HEX file of the chunks, with an extended linear address record wherever
// the upper 16 address bits change, and an end-of-file record.
QByteArray hexOf(const Chunks& chunks)
{
    QByteArray text;
    quint32 upper = 0xFFFFFFFF;
    for (const Chunk& c : chunks) {
        for (int i = 0; i < c.bytes.size(); i += c.recordSize) {
            const quint32 address = c.at + quint32(i);
            if ((address >> 16) != upper) {
                upper = address >> 16;
                text += record(0, 4, bytesOf({int(upper >> 8), int(upper & 0xFF)})) + "\n";
            }
            text += record(quint16(address & 0xFFFF), 0, c.bytes.mid(i, c.recordSize)) + "\n";
        }
    }
    return text + ":00000001FF\n";
}

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return b;
}

QString refusedFor(const QString& why)
{
    return why + QStringLiteral(" Please choose right hex file.");
}

} // namespace

Q_DECLARE_METATYPE(hexfile::Error)
Q_DECLARE_METATYPE(Chunks)

class TestHexLoader : public QObject
{
    Q_OBJECT
private slots:
    void loadsFixture_data();
    void loadsFixture();
    void rejectsMalformed_data();
    void rejectsMalformed();
    void checksumsAndOtherFiles_data();
    void checksumsAndOtherFiles();
    void piecesOfAnySizeGiveTheSameImages();
    void randomFilesMatchAnAddressMap();
    void writtenImagesAreTheFilesBytesAtTheirAddresses();
    void overlongLinesAreReadUpToTheirRecord();
    void loaderThreadSignalsOnce_data();
    void loaderThreadSignalsOnce();
    void imageChoice_data();
    void imageChoice();
    void imageChecks_data();
    void imageChecks();
    void whatIsNotWritten_data();
    void whatIsNotWritten();
    void onlyRegularFilesOfBoundedSizeAreRead_data();
    void onlyRegularFilesOfBoundedSizeAreRead();
    void texts_data();
    void texts();
};

void TestHexLoader::loadsFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("appSize");
    QTest::addColumn<quint32>("blSize");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("image"); // the trimmed image read (written unless refused)
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<Offsets>("data");    // data image bytes that differ from 0xFF
    QTest::addColumn<QString>("refusal"); // why the file may not be written

    const QByteArray app272 = range(0x00, 16) + ff(240) + range(0xF0, 16);
    QTest::newRow("272-byte application image with a gap of 0xFF")
        << "app272.hex" << 272u << 0u << 2 << app272 << "272bytes" << Offsets{} << "";

    QByteArray boot;
    for (int i = 0; i < 32; ++i)
        boot.append(char((i * 3) & 0xFF));
    QTest::newRow("bootloader bytes only")
        << "bootonly.hex" << 0u << 32u << 1 << boot << "32bytes" << Offsets{} << "";
    QTest::newRow("both regions choose the application")
        << "both.hex" << 32u << 16u << 2 << QByteArray(32, 0x22) << "32bytes" << Offsets{} << "";
    QTest::newRow("bytes in the flash outside the regions: dropped, file refused")
        << "dropped.hex" << 0u << 0u << 0 << QByteArray() << "" << Offsets{}
        << "Hex file has data at 0x08000F00, outside the application, bootloader and data "
           "regions. Please choose right hex file.";
    QTest::newRow("start linear record between data records")
        << "startlinear.hex" << 16u << 0u << 2 << range(1, 16) << "16bytes" << Offsets{} << "";
    QTest::newRow("segment record moves what follows below the regions")
        << "segment.hex" << 16u << 0u << 2 << QByteArray(16, 0x5A) << "16bytes" << Offsets{} << "";
    QTest::newRow("lower case digits")
        << "lowercase.hex" << 4u << 0u << 2 << bytesOf({0xAB, 0xCD, 0xEF, 0x01}) << "4bytes"
        << Offsets{} << "";
    QTest::newRow("records after end of file ignored")
        << "aftereof.hex" << 16u << 0u << 2 << QByteArray(16, 7) << "16bytes" << Offsets{} << "";
    QTest::newRow("data image byte 72")
        << "data72.hex" << 80u << 0u << 2 << QByteArray(80, char(0x99)) << "80bytes"
        << Offsets{{32, 0x03}, {40, 0xDD}, {41, 0xCC}, {42, 0xBB}, {43, 0xAA},
                   {72, 0x78}, {73, 0x56}, {74, 0x34}, {75, 0x12}}
        << "";
    QTest::newRow("checksum of 01 02 03")
        << "checksum6.hex" << 3u << 0u << 2 << bytesOf({1, 2, 3}) << "3bytes" << Offsets{} << "";
    Offsets tail;
    for (int i = 0; i < 8; ++i)
        tail << qMakePair(2040 + i, 0x20 + i);
    QTest::newRow("data bytes past 2048 dropped")
        << "pastdata.hex" << 4u << 0u << 2 << QByteArray(4, 0x10) << "4bytes" << tail << "";
    const QByteArray grown = QByteArray(16, 0x31) + ff(0x17F8 - 16) + range(0x40, 16);
    QTest::newRow("bootloader record running past its region: read, then refused")
        << "blgrow.hex" << 0u << 6152u << 0 << grown << "" << Offsets{}
        << "Bootloader image is 6152 bytes, larger than its region of 6144 bytes. Please choose "
           "right hex file.";
    QTest::newRow("CRLF, blank lines, unknown record type")
        << "crlf.hex" << 8u << 0u << 2 << QByteArray(8, 0x42) << "8bytes" << Offsets{} << "";
    QTest::newRow("records without bytes set nothing")
        << "emptyrecords.hex" << 0u << 0u << 0 << QByteArray() << "" << Offsets{}
        << "No application or bootloader data in this hex file. Please choose right hex file.";
}

void TestHexLoader::loadsFixture()
{
    QFETCH(QString, file);
    QFETCH(quint32, appSize);
    QFETCH(quint32, blSize);
    QFETCH(int, type);
    QFETCH(QByteArray, image);
    QFETCH(QString, sizeText);
    QFETCH(Offsets, data);
    QFETCH(QString, refusal);

    const Result r = loadFile(fixture(file));
    QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
    QCOMPARE(r.images.applicationSize, appSize);
    QCOMPARE(r.images.bootloaderSize, blSize);
    // Regions the file left alone keep their whole buffer of fill bytes.
    if (appSize == 0)
        QCOMPARE(r.images.application, ff(kApplicationBufferSize));
    if (blSize == 0)
        QCOMPARE(r.images.bootloader, ff(kBootloaderBufferSize));

    QByteArray expectedData = ff(kDataImageSize);
    for (const auto& d : data)
        expectedData[d.first] = char(d.second);
    QCOMPARE(r.images.data, expectedData);

    if (appSize || blSize)
        QCOMPARE(appSize ? r.images.application : r.images.bootloader, image);

    const auto choice = firmwareimage::choose(r.images);
    QCOMPARE(choice.type, type);
    QCOMPARE(choice.content, type == firmwareimage::kNoImage ? QByteArray() : image);
    QCOMPARE(choice.refusal, refusal);
    QCOMPARE(firmwareimage::refusalReason(r.images), refusal);
    if (type != firmwareimage::kNoImage) {
        QCOMPARE(firmwareimage::sizeText(choice.size), sizeText);
        QCOMPARE(firmwareimage::checksum(choice.content), sumOf(image));
    }
}

void TestHexLoader::rejectsMalformed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<hexfile::Error>("error");
    QTest::addColumn<int>("line");

    QTest::newRow("no end-of-file record") << fixture("noeof.hex") << Error::NoEndRecord << 0;
    QTest::newRow("line cut inside its data") << fixture("shortline.hex") << Error::ShortLine << 2;
    QTest::newRow("line cut inside its header")
        << fixture("shortheader.hex") << Error::ShortLine << 2;
    QTest::newRow("non-hexadecimal data") << fixture("nonhexdata.hex") << Error::BadDigit << 2;
    QTest::newRow("non-hexadecimal byte count")
        << fixture("nonhexcount.hex") << Error::BadDigit << 2;
    QTest::newRow("address record without its bytes")
        << fixture("badaddress.hex") << Error::BadAddressRecord << 1;
    QTest::newRow("wrong record checksum") << fixture("badchecksum.hex") << Error::BadChecksum << 2;
    QTest::newRow("missing file") << fixture("nosuchfile.hex") << Error::Unreadable << 0;
    QTest::newRow("a folder") << QStringLiteral(TESTDATA_DIR "/hex") << Error::NotRegularFile << 0;
    QTest::newRow("a device") << QStringLiteral("/dev/zero") << Error::NotRegularFile << 0;
}

void TestHexLoader::rejectsMalformed()
{
    QFETCH(QString, path);
    QFETCH(hexfile::Error, error);
    QFETCH(int, line);
    const Result r = loadFile(path);
    QCOMPARE(r.error, error);
    QCOMPARE(r.line, line);
    QCOMPARE(r.images.applicationSize, 0u);
    QCOMPARE(r.images.bootloaderSize, 0u);
}

// Every record's checksum counts: one changed digit refuses the whole file,
// named by its line and both values; a file without a single record is no
// HEX file at all.
void TestHexLoader::checksumsAndOtherFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<hexfile::Error>("error");
    QTest::addColumn<QString>("failure");
    for (const HexCase& c : hexCases())
        QTest::newRow(c.name) << c.text << c.error << c.failure;
}

void TestHexLoader::checksumsAndOtherFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(hexfile::Error, error);
    QFETCH(QString, failure);
    const Result r = parse(text);
    QCOMPARE(r.error, error);
    if (error == Error::None) {
        QCOMPARE(r.images.applicationSize, 64u);
        QCOMPARE(quint8(r.images.application.at(1)), quint8(6));
        return;
    }
    QCOMPARE(failureText(r), failure);
    QCOMPARE(r.images.applicationSize, 0u);
    QCOMPARE(r.images.application, ff(kApplicationBufferSize));
}

void TestHexLoader::piecesOfAnySizeGiveTheSameImages()
{
    for (const char* name : {"app272.hex", "crlf.hex", "data72.hex", "shortline.hex"}) {
        QFile f(fixture(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const Result whole = parse(text);
        for (int piece : {1, 2, 3, 7, 64}) {
            ImageBuilder b;
            for (int i = 0; i < text.size(); i += piece)
                b.addText(text.constData() + i, std::min(piece, text.size() - i));
            const Result r = b.finish();
            QCOMPARE(r.error, whole.error);
            QCOMPARE(r.line, whole.line);
            QCOMPARE(r.images.application, whole.images.application);
            QCOMPARE(r.images.bootloader, whole.images.bootloader);
            QCOMPARE(r.images.data, whole.images.data);
        }
    }
}

// Files of random records, checked against a plain map of address -> byte
// filled record by record, the region chosen by each record's start address.
void TestHexLoader::randomFilesMatchAnAddressMap()
{
    QRandomGenerator rng(20240611);
    const quint32 starts[] = {0x08000F80, 0x08001000, 0x080017F0, 0x080027F0,
                              0x08003F80, 0x08004000, 0x08009000, 0x0800F700,
                              0x0800F7F8, 0x0800F800, 0x0800FFC0};
    for (int file = 0; file < 150; ++file) {
        QByteArray text;
        std::map<int, quint8> app, bl, data;
        const char* eol = rng.bounded(2) ? "\r\n" : "\n";
        const int records = 1 + int(rng.bounded(40));
        quint32 upper = 0xFFFFFFFF; // upper 16 bits of the current linear base
        for (int k = 0; k < records; ++k) {
            const quint32 address = starts[rng.bounded(int(std::size(starts)))] +
                                    rng.bounded(0x100) - (rng.bounded(2) ? 0x80 : 0);
            if ((address >> 16) != upper) {
                upper = address >> 16;
                text += record(0, 4, bytesOf({int(upper >> 8), int(upper & 0xFF)})) + eol;
            }
            if (rng.bounded(8) == 0)
                text += record(0, 5, bytesOf({8, 0, 0x40, 0})) + eol;
            if (rng.bounded(10) == 0)
                text += ":0400000712345678DE" + QByteArray(eol); // unknown type: skipped
            const int count = int(rng.bounded(5) == 0 ? rng.bounded(256) : rng.bounded(33));
            QByteArray bytes;
            for (int i = 0; i < count; ++i)
                bytes.append(char(rng.bounded(256)));
            text += record(quint16(address & 0xFFFF), 0, bytes, rng.bounded(2)) + eol;
            for (int i = 0; i < count; ++i) {
                const quint8 v = quint8(bytes[i]);
                if (address >= kApplicationFirst && address <= kApplicationLast)
                    app[int(address - kApplicationFirst) + i] = v;
                else if (address >= kBootloaderFirst && address <= kBootloaderLast)
                    bl[int(address - kBootloaderFirst) + i] = v;
                else if (address >= kDataFirst && address - kDataFirst + i < 2048)
                    data[int(address - kDataFirst) + i] = v;
            }
        }
        text += ":00000001FF" + QByteArray(eol);

        auto span = [](const std::map<int, quint8>& m) {
            if (m.empty())
                return QByteArray();
            QByteArray img(m.rbegin()->first - m.begin()->first + 1, char(0xFF));
            for (const auto& [at, v] : m)
                img[at - m.begin()->first] = char(v);
            return img;
        };
        QByteArray expectedData = ff(kDataImageSize);
        for (const auto& [at, v] : data)
            expectedData[at] = char(v);

        const Result r = parse(text);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
        const QByteArray expApp = span(app), expBl = span(bl);
        QCOMPARE(r.images.applicationSize, quint32(expApp.size()));
        QCOMPARE(r.images.bootloaderSize, quint32(expBl.size()));
        if (!expApp.isEmpty())
            QCOMPARE(r.images.application, expApp);
        if (!expBl.isEmpty())
            QCOMPARE(r.images.bootloader, expBl);
        QCOMPARE(r.images.data, expectedData);
    }
}

// Whatever a file holds, an image that may be written is the file's own
// bytes at their own addresses from its region's first address on (0xFF
// where the file sets nothing), within the region. Checked against a plain
// map of every byte the file sets, on random files built around the region
// starts with stray, spilling, shifted and far-away records mixed in.
void TestHexLoader::writtenImagesAreTheFilesBytesAtTheirAddresses()
{
    QRandomGenerator rng(20261216);
    const quint32 elsewhere[] = {0x07FFFFF0, 0x08000000, 0x08000FF0, 0x08001000, 0x08001800,
                                 0x080027F0, 0x08002800, 0x08003FF8, 0x08004000, 0x08008000,
                                 0x0800F7F0, 0x0800F800, 0x0800FFF0, 0x08010000, 0x1FFFF800};
    int accepted = 0;
    for (int file = 0; file < 300; ++file) {
        struct Rec
        {
            quint64 at;
            QByteArray bytes;
        };
        QVector<Rec> recs;
        auto randomBytes = [&rng](int n) {
            QByteArray b(n, '\0');
            for (int i = 0; i < n; ++i)
                b[i] = char(rng.bounded(256));
            return b;
        };
        // A run of records from a region's first address on.
        auto run = [&](quint32 first, int regionSize) {
            const int length = rng.bounded(4) == 0 ? regionSize + int(rng.bounded(-16, 300))
                                                   : 1 + int(rng.bounded(regionSize));
            for (int at = 0; at < length;) {
                const int n =
                    std::min(length - at, 1 + int(rng.bounded(rng.bounded(3) ? 32 : 255)));
                recs << Rec{first + quint64(at), randomBytes(n)};
                at += n;
            }
        };
        if (rng.bounded(3) != 0)
            run(kApplicationFirst, 0xB800);
        if (rng.bounded(2) != 0)
            run(kBootloaderFirst, 0x1800);
        for (int k = int(rng.bounded(3)); k > 0; --k) {
            const quint64 at = elsewhere[rng.bounded(int(std::size(elsewhere)))] +
                               rng.bounded(0x20) - (rng.bounded(2) ? 0x10 : 0);
            recs.insert(int(rng.bounded(recs.size() + 1)),
                        Rec{at, randomBytes(1 + int(rng.bounded(40)))});
        }

        QByteArray text;
        std::map<quint64, quint8> bytes; // every byte the file sets, the last one winning
        bool spillsFromApplication = false;
        quint32 upper = 0xFFFFFFFF;
        for (const Rec& r : recs) {
            if ((r.at >> 16) != upper) {
                upper = quint32(r.at >> 16);
                text += record(0, 4, bytesOf({int(upper >> 8), int(upper & 0xFF)})) + "\n";
            }
            text += record(quint16(r.at & 0xFFFF), 0, r.bytes) + "\n";
            for (int i = 0; i < r.bytes.size(); ++i)
                bytes[r.at + quint64(i)] = quint8(r.bytes[i]);
            spillsFromApplication |= r.at >= kApplicationFirst && r.at <= kApplicationLast &&
                                     r.at + quint64(r.bytes.size()) > kDataFirst;
        }
        text += ":00000001FF\n";

        auto inRange = [&bytes](quint64 from, quint64 to) {
            const auto it = bytes.lower_bound(from);
            return it != bytes.end() && it->first < to;
        };
        const bool stray = inRange(0x08000000, kBootloaderFirst) ||
                           inRange(quint64(kBootloaderLast) + 1, kApplicationFirst);
        const bool hasApp = inRange(kApplicationFirst, kDataFirst);
        const bool hasBl = inRange(kBootloaderFirst, quint64(kBootloaderLast) + 1);
        const quint64 first = hasApp ? kApplicationFirst : kBootloaderFirst;
        const quint64 end = hasApp ? kDataFirst : quint64(kBootloaderLast) + 1;
        const bool expectAccepted =
            (hasApp || hasBl) && !stray && bytes.count(first) && !(hasApp && spillsFromApplication);

        const Result r = parse(text);
        QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
        const auto choice = firmwareimage::choose(r.images);
        QVERIFY2(choice.refusal.isEmpty() == expectAccepted,
                 qPrintable(QString("file %1: %2").arg(file).arg(choice.refusal)));
        if (!expectAccepted) {
            QCOMPARE(choice.type, firmwareimage::kNoImage);
            QVERIFY(choice.content.isEmpty());
            continue;
        }
        ++accepted;
        QByteArray expected;
        const quint64 last = std::prev(bytes.lower_bound(end))->first;
        for (quint64 a = first; a <= last; ++a)
            expected.append(char(bytes.count(a) ? bytes[a] : 0xFF));
        QCOMPARE(choice.type,
                 hasApp ? firmwareimage::kApplicationImage : firmwareimage::kBootloaderImage);
        QCOMPARE(choice.content, expected);
    }
    // Both outcomes are well represented.
    QVERIFY2(accepted > 50 && accepted < 250, qPrintable(QString::number(accepted)));
}

void TestHexLoader::overlongLinesAreReadUpToTheirRecord()
{
    QByteArray text = record(0, 4, bytesOf({8, 0})) + "\n";
    text += record(0x4000, 0, range(1, 4)) + QByteArray(300000, 'Z') + "\n"; // junk after it
    text += ":9" + QByteArray(200000, '7') + "\n"; // type field "77": skipped
    text += ":00000001FF\n";
    for (int piece : {int(text.size()), 4096, 1000}) {
        ImageBuilder b;
        for (int i = 0; i < text.size(); i += piece)
            b.addText(text.constData() + i, std::min(piece, text.size() - i));
        const Result r = b.finish();
        QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
        QCOMPARE(r.images.application, range(1, 4));
    }
}

void TestHexLoader::loaderThreadSignalsOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("appSize");
    QTest::addColumn<quint32>("blSize");
    QTest::newRow("application") << fixture("app272.hex") << true << 272u << 0u;
    QTest::newRow("bootloader") << fixture("bootonly.hex") << true << 0u << 32u;
    QTest::newRow("non-hex") << fixture("nonhexdata.hex") << false << 0u << 0u;
    QTest::newRow("missing") << fixture("missing.hex") << false << 0u << 0u;
}

void TestHexLoader::loaderThreadSignalsOnce()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(quint32, appSize);
    QFETCH(quint32, blSize);

    auto* t = new ThreadReadHexFile(path);
    QCOMPARE(t->FlashAPPSize, 0u);
    QCOMPARE(t->FlashBLSize, 0u);
    QSignalSpy spy(t, &ThreadReadHexFile::sigReadResult);
    t->start();
    QVERIFY(t->wait(5000)); // the spy records in the loader's thread
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), ok);
    QCOMPARE(t->FlashAPPSize, appSize);
    QCOMPARE(t->FlashBLSize, blSize);
    QCOMPARE(t->FlashData.size(), kDataImageSize);
    if (appSize)
        QCOMPARE(t->FlashAPP.size(), int(appSize));
    if (blSize)
        QCOMPARE(t->FlashBL.size(), int(blSize));
    t->finish();
    QTest::qWait(1);
    QCOMPARE(spy.count(), 1);
}

void TestHexLoader::imageChoice_data()
{
    QTest::addColumn<quint32>("appSize");
    QTest::addColumn<quint32>("blSize");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("content");
    const QByteArray app = QByteArray(8, 'A'), bl = QByteArray(6, 'B');
    QTest::newRow("application") << 8u << 0u << 2 << app;
    QTest::newRow("application over bootloader") << 8u << 6u << 2 << app;
    QTest::newRow("bootloader") << 0u << 6u << 1 << bl;
    QTest::newRow("neither: nothing to write") << 0u << 0u << 0 << QByteArray();
}

void TestHexLoader::imageChoice()
{
    QFETCH(quint32, appSize);
    QFETCH(quint32, blSize);
    QFETCH(int, type);
    QFETCH(QByteArray, content);
    const auto c =
        firmwareimage::choose(QByteArray(8, 'A'), appSize, QByteArray(6, 'B'), blSize, Placement());
    QCOMPARE(c.type, type);
    QCOMPARE(c.content, content);
    QCOMPARE(c.size, quint32(content.size()));
    QCOMPARE(c.refusal.isEmpty(), type != firmwareimage::kNoImage);
    QCOMPARE(firmwareimage::writable(c.type, c.content), type != firmwareimage::kNoImage);
}

// What of a file an update leaves out is named: the bootloader image of a
// file with both, and the data-region bytes no information item of the image
// written uses (those beyond the data image too).
void TestHexLoader::whatIsNotWritten_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QStringList>("lines");
    const Chunk app{0x08004000, pattern(64, 1)};
    const Chunk bl{0x08001000, pattern(1100, 2)};
    // The application's three items: the words at 72 and 40, the byte at 32.
    const Chunks appItems{
        app, {0x0800F848, pattern(4, 3)}, {0x0800F828, pattern(4, 4)}, {0x0800F820, pattern(1, 5)}};
    QTest::newRow("application with its information items") << appItems << QStringList{};
    QTest::newRow("application and bootloader")
        << (Chunks{app, bl} + appItems.mid(1))
        << QStringList{"not written: the bootloader image of this file (1100bytes); of a file "
                       "with both images the application image is written"};
    QTest::newRow("data region bytes 0..79")
        << Chunks{app, {0x0800F800, pattern(80, 6)}}
        << QStringList{"not written: 71 data-region bytes that no information item uses "
                       "(0x0800F800..0x0800F81F, 0x0800F821..0x0800F827, "
                       "0x0800F82C..0x0800F847, 0x0800F84C..0x0800F84F)"};
    // A bootloader image's items lie elsewhere: the application's are not written.
    QTest::newRow("bootloader with the application's items")
        << (Chunks{bl} + appItems.mid(1))
        << QStringList{"not written: 9 data-region bytes that no information item uses "
                       "(0x0800F820, 0x0800F828..0x0800F82B, 0x0800F848..0x0800F84B)"};
    QTest::newRow("bytes past the data image, and many ranges")
        << Chunks{app,
                  {0x0800F801, pattern(1, 1)},
                  {0x0800F803, pattern(1, 1)},
                  {0x0800F805, pattern(1, 1)},
                  {0x0800F807, pattern(1, 1)},
                  {0x0800F809, pattern(1, 1)},
                  {0x0800FFF8, pattern(16, 7)},
                  {0x1FFFF800, pattern(16, 8)}}
        << QStringList{"not written: 13 data-region bytes that no information item uses "
                       "(0x0800F801, 0x0800F803, 0x0800F805, 0x0800F807, 2 more ranges); 24 "
                       "bytes beyond the data image, from 0x08010000"};
}

void TestHexLoader::whatIsNotWritten()
{
    QFETCH(Chunks, chunks);
    QFETCH(QStringList, lines);
    const Result r = parse(hexOf(chunks));
    QVERIFY(r.ok());
    const firmwareimage::Choice choice = firmwareimage::choose(r.images);
    QVERIFY2(choice.type != firmwareimage::kNoImage, qPrintable(choice.refusal));
    QCOMPARE(firmwareimage::notWritten(r.images, choice), lines);
}

// What may be written: an image that starts at its region's first address
// and fits the region, from a file with no bytes in the flash outside the
// three regions. Bytes beyond the flash are no part of any image.
void TestHexLoader::imageChecks_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("content"); // what the update writes
    QTest::addColumn<QString>("refusal");

    const QByteArray app = pattern(0xB800, 1), bl = pattern(0x1800, 2), some = pattern(32, 3);
    const Chunk smallApp{0x08004000, some};
    const QString noRegion = refusedFor(QStringLiteral(
        "Hex file has data at %1, outside the application, bootloader and data regions."));

    QTest::newRow("application filling its region") << Chunks{{0x08004000, app}} << 2 << app << "";
    QTest::newRow("bootloader filling its region") << Chunks{{0x08001000, bl}} << 1 << bl << "";
    QTest::newRow("application with the last region byte alone")
        << Chunks{smallApp, {0x0800F7FF, pattern(1, 4)}} << 2
        << some + ff(0xB800 - 33) + pattern(1, 4) << "";
    QTest::newRow("application record running into the data region")
        << Chunks{{0x08004000, app.left(0xB7F0)}, {0x0800F7F0, pattern(32, 5), 32}} << 0
        << QByteArray()
        << refusedFor("Application image is 47120 bytes, larger than its region of 47104 bytes.");
    QTest::newRow("application of 93 blocks: a 255-byte record at its last byte")
        << Chunks{{0x08004000, app.left(0xB7FF)}, {0x0800F7FF, pattern(255, 6), 255}} << 0
        << QByteArray()
        << refusedFor("Application image is 47358 bytes, larger than its region of 47104 bytes.");
    QTest::newRow("application starting above its region start")
        << Chunks{{0x08004010, some}} << 0 << QByteArray()
        << refusedFor("Application image starts at 0x08004010, not at 0x08004000.");
    QTest::newRow("four bytes inside the bootloader region")
        << Chunks{{0x08001800, pattern(4, 7)}} << 0 << QByteArray()
        << refusedFor("Bootloader image starts at 0x08001800, not at 0x08001000.");
    QTest::newRow("bootloader with a 255-byte record at 0x080027F0")
        << Chunks{{0x08001000, bl.left(0x17F0)}, {0x080027F0, pattern(255, 8), 255}} << 0
        << QByteArray()
        << refusedFor("Bootloader image is 6383 bytes, larger than its region of 6144 bytes.");
    QTest::newRow("application linked at 0x08000000 reaching 0x08001000")
        << Chunks{{0x08000000, pattern(0x1400, 9)}} << 0 << QByteArray()
        << noRegion.arg("0x08000000");
    QTest::newRow("a byte at 0x08000FFF beside an application")
        << Chunks{smallApp, {0x08000FFF, pattern(1, 10)}} << 0 << QByteArray()
        << noRegion.arg("0x08000FFF");
    QTest::newRow("a byte at 0x08002800 beside a bootloader")
        << Chunks{{0x08001000, some}, {0x08002800, pattern(1, 11)}} << 0 << QByteArray()
        << noRegion.arg("0x08002800");
    QTest::newRow("a byte at 0x08003FFF beside an application")
        << Chunks{smallApp, {0x08003FFF, pattern(1, 12)}} << 0 << QByteArray()
        << noRegion.arg("0x08003FFF");
    QTest::newRow("a record from below the flash running into it")
        << Chunks{smallApp, {0x07FFFFF8, pattern(16, 13)}} << 0 << QByteArray()
        << noRegion.arg("0x08000000");
    QTest::newRow("a record from the gap running into the bootloader region")
        << Chunks{{0x08001000, some}, {0x08000FF8, pattern(16, 14)}} << 0 << QByteArray()
        << noRegion.arg("0x08000FF8");
    QTest::newRow("option bytes, a signature and bytes past the flash are dropped")
        << Chunks{smallApp,
                  {0x1FFFF800, pattern(16, 15)},
                  {0x08010000, pattern(16, 16)},
                  {0x0800FFF8, pattern(16, 17)},
                  {0x07FF0000, pattern(16, 18)}}
        << 2 << some << "";
    QTest::newRow("both regions: the application is written, the bootloader bytes are not")
        << Chunks{smallApp, {0x08001100, pattern(8, 19)}} << 2 << some << "";
    QTest::newRow("data region only")
        << Chunks{{0x0800F800, pattern(80, 20)}} << 0 << QByteArray()
        << refusedFor("No application or bootloader data in this hex file.");
}

void TestHexLoader::imageChecks()
{
    QFETCH(Chunks, chunks);
    QFETCH(int, type);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    const Result r = parse(hexOf(chunks));
    QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
    const auto choice = firmwareimage::choose(r.images);
    QCOMPARE(choice.refusal, refusal);
    QCOMPARE(choice.type, type);
    QCOMPARE(choice.content, content);
    QCOMPARE(choice.size, quint32(content.size()));
    QCOMPARE(firmwareimage::writable(choice.type, choice.content), refusal.isEmpty());
}

// Nothing but a regular file of at most kMaxFileSize bytes is read; a FIFO
// without a writer or a device never holds the loader up.
void TestHexLoader::onlyRegularFilesOfBoundedSizeAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<hexfile::Error>("error");
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << "fifo" << Error::NotRegularFile;
    QTest::newRow("/dev/zero") << "zero" << Error::NotRegularFile;
#else
    QTest::newRow("the NUL device") << "nul" << Error::NotRegularFile;
    QTest::newRow("a folder") << "folder" << Error::NotRegularFile;
#endif
    QTest::newRow("exactly the size bound") << "bound" << Error::None;
    QTest::newRow("one byte over the bound") << "over" << Error::TooLarge;
    QTest::newRow("load given up by its caller") << "cancelled" << Error::Cancelled;
}

void TestHexLoader::onlyRegularFilesOfBoundedSizeAreRead()
{
    QFETCH(QString, kind);
    QFETCH(hexfile::Error, error);
    QTemporaryDir dir;
    QString path = dir.filePath("file.hex");
    if (kind == "fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind == "zero") {
        path = QStringLiteral("/dev/zero");
    } else if (kind == "nul") {
        path = QStringLiteral("NUL"); // the null device
    } else if (kind == "folder") {
        path = dir.path();
    } else {
        // A valid file padded with blank lines up to the size.
        QByteArray text = record(0, 4, bytesOf({8, 0})) + "\n" + record(0x4000, 0, range(1, 4)) +
                          "\n:00000001FF\n";
        const qint64 size = kMaxFileSize + (kind == "over" ? 1 : 0);
        text = QByteArray(int(size - text.size()), '\n') + text;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), size);
    }
    const Result r = loadFile(path, [&kind] { return kind == "cancelled"; });
    QCOMPARE(r.error, error);
    if (error == Error::None)
        QCOMPARE(r.images.application, range(1, 4));
    else
        QCOMPARE(r.images.applicationSize, 0u);
}

void TestHexLoader::texts_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("checksum");
    QTest::newRow("01 02 03") << bytesOf({1, 2, 3}) << "3bytes"
                              << "0X6";
    QTest::newRow("zero") << QByteArray(5, '\0') << "5bytes"
                          << "0X0";
    QTest::newRow("upper-case digits") << bytesOf({0x1A, 0x2B, 0x3C}) << "3bytes"
                                       << "0X81";
    // 6725 x 0xFF + 0x81 = 0x1A2B3C
    QByteArray big(6725, char(0xFF));
    big.append(char(0x81));
    QTest::newRow("0X1A2B3C") << big << "6726bytes"
                              << "0X1A2B3C";
    QTest::newRow("a full application region of 0xFF") << ff(47104) << "47104bytes"
                                                       << "0XB74800";
}

void TestHexLoader::texts()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, size);
    QFETCH(QString, checksum);
    QCOMPARE(firmwareimage::sizeText(quint32(image.size())), size);
    QCOMPARE(firmwareimage::checksumText(firmwareimage::checksum(image)), checksum);
}

QTEST_GUILESS_MAIN(TestHexLoader)
#include "tst_hexloader.moc"
