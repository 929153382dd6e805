// The Intel HEX loader: record parsing, regions, trimming, the image choice
// and its texts, malformed files, and the loader thread.
#include "firmwareupdate/firmwareimage.h"
#include "firmwareupdate/hexparser.h"
#include "firmwareupdate/threadreadhexfile.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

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

} // namespace

Q_DECLARE_METATYPE(hexfile::Error)

class TestHexLoader : public QObject
{
    Q_OBJECT
private slots:
    void loadsFixture_data();
    void loadsFixture();
    void rejectsMalformed_data();
    void rejectsMalformed();
    void piecesOfAnySizeGiveTheSameImages();
    void randomFilesMatchAnAddressMap();
    void overlongLinesAreReadUpToTheirRecord();
    void loaderThreadSignalsOnce_data();
    void loaderThreadSignalsOnce();
    void imageChoice_data();
    void imageChoice();
    void texts_data();
    void texts();
};

void TestHexLoader::loadsFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("appSize");
    QTest::addColumn<quint32>("blSize");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("image"); // the image an update would write
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<Offsets>("data"); // data image bytes that differ from 0xFF

    const QByteArray app272 = range(0x00, 16) + ff(240) + range(0xF0, 16);
    QTest::newRow("272-byte application image with a gap of 0xFF")
        << "app272.hex" << 272u << 0u << 2 << app272 << "272bytes" << Offsets{};

    QByteArray boot;
    for (int i = 0; i < 32; ++i)
        boot.append(char((i * 3) & 0xFF));
    QTest::newRow("bootloader bytes only")
        << "bootonly.hex" << 0u << 32u << 1 << boot << "32bytes" << Offsets{};
    QTest::newRow("both regions choose the application")
        << "both.hex" << 32u << 16u << 2 << QByteArray(32, 0x22) << "32bytes" << Offsets{};
    QTest::newRow("addresses of no region are dropped")
        << "dropped.hex" << 0u << 0u << 0 << QByteArray() << "" << Offsets{};
    QTest::newRow("start linear record between data records")
        << "startlinear.hex" << 16u << 0u << 2 << range(1, 16) << "16bytes" << Offsets{};
    QTest::newRow("segment record moves what follows below the regions")
        << "segment.hex" << 16u << 0u << 2 << QByteArray(16, 0x5A) << "16bytes" << Offsets{};
    QTest::newRow("wrong record checksum still loaded, lower case")
        << "badchecksum.hex" << 4u << 0u << 2 << bytesOf({0xAB, 0xCD, 0xEF, 0x01}) << "4bytes"
        << Offsets{};
    QTest::newRow("records after end of file ignored")
        << "aftereof.hex" << 16u << 0u << 2 << QByteArray(16, 7) << "16bytes" << Offsets{};
    QTest::newRow("data image byte 72")
        << "data72.hex" << 80u << 0u << 2 << QByteArray(80, char(0x99)) << "80bytes"
        << Offsets{{32, 0x03}, {40, 0xDD}, {41, 0xCC}, {42, 0xBB}, {43, 0xAA},
                   {72, 0x78}, {73, 0x56}, {74, 0x34}, {75, 0x12}};
    QTest::newRow("checksum of 01 02 03")
        << "checksum6.hex" << 3u << 0u << 2 << bytesOf({1, 2, 3}) << "3bytes" << Offsets{};
    Offsets tail;
    for (int i = 0; i < 8; ++i)
        tail << qMakePair(2040 + i, 0x20 + i);
    QTest::newRow("data bytes past 2048 dropped")
        << "pastdata.hex" << 4u << 0u << 2 << QByteArray(4, 0x10) << "4bytes" << tail;
    const QByteArray grown = QByteArray(16, 0x31) + ff(0x17F8 - 16) + range(0x40, 16);
    QTest::newRow("bootloader record running past its region")
        << "blgrow.hex" << 0u << 6152u << 1 << grown << "6152bytes" << Offsets{};
    QTest::newRow("CRLF, blank lines, unknown record type")
        << "crlf.hex" << 8u << 0u << 2 << QByteArray(8, 0x42) << "8bytes" << Offsets{};
    QTest::newRow("records without bytes set nothing")
        << "emptyrecords.hex" << 0u << 0u << 0 << QByteArray() << "" << Offsets{};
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

    const auto choice = firmwareimage::choose(r.images.application, r.images.applicationSize,
                                              r.images.bootloader, r.images.bootloaderSize);
    QCOMPARE(choice.type, type);
    QCOMPARE(choice.content, image);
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
    QTest::newRow("missing file") << fixture("nosuchfile.hex") << Error::Unreadable << 0;
    QTest::newRow("a folder") << QStringLiteral(TESTDATA_DIR "/hex") << Error::Unreadable << 0;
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
    const auto c = firmwareimage::choose(QByteArray(8, 'A'), appSize, QByteArray(6, 'B'), blSize);
    QCOMPARE(c.type, type);
    QCOMPARE(c.content, content);
    QCOMPARE(c.size, quint32(content.size()));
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
