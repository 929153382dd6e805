#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QString>

#include <functional>

// Intel HEX reader that cuts a firmware file into the driver's three flash
// images by address:
//
//   bootloader region   0x08001000..0x080027FF  (6144-byte buffer)
//   application region  0x08004000..0x0800F7FF  (49152-byte buffer)
//   data region         0x0800F800 and above    (2048-byte image)
//
// A data record goes to the region its start address lies in and its bytes
// run on from there. The application and bootloader images are trimmed to
// the span of bytes the file sets in them; the data image keeps its 2048
// bytes. Every byte the file does not set is 0xFF.
//
// Nothing here depends on threads or widgets; the loader thread, the tests,
// the fuzz target and the benchmark all use it directly.
//
// The reader also notes where the file's bytes lay (Placement), so that an
// image can be refused before anything is erased (firmwareimage::choose).
namespace hexfile {

constexpr quint32 kBootloaderFirst = 0x08001000;
constexpr quint32 kBootloaderLast = 0x080027FF;
constexpr quint32 kApplicationFirst = 0x08004000;
constexpr quint32 kApplicationLast = 0x0800F7FF;
constexpr quint32 kDataFirst = 0x0800F800;
// The driver's whole flash: 64 KiB from 0x08000000. Bytes the file sets
// beyond it (option bytes, signatures) are no part of any image.
constexpr quint32 kFlashFirst = 0x08000000;
constexpr quint64 kFlashEnd = 0x08010000; // exclusive

constexpr int kBootloaderBufferSize = 0x1800;  // 6144
constexpr int kApplicationBufferSize = 0xC000; // 49152
constexpr int kDataImageSize = 0x800;          // 2048
constexpr char kFill = char(0xFF);

// The largest file that is read at all. A HEX file for the whole 64 KiB
// flash in one-byte records is under 1 MiB of text.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// The longest well-formed record line: mark, 8 header digits, 255 data
// bytes, checksum. Longer lines are cut there while reading; what lies
// beyond is never looked at.
constexpr int kMaxUsefulLine = 1 + 8 + 2 * 255 + 2;

enum class Error
{
    None,
    ShortLine,        // a record line ends before its fields do
    BadDigit,         // a non-hexadecimal character where a digit belongs
    BadAddressRecord, // an address record with fewer than two data bytes
    BadChecksum,      // a record whose checksum does not match its bytes
    NoEndRecord,      // the file ends without an end-of-file record
    NotHexFile,       // no record at all: an empty file, or text of another kind
    Unreadable,       // the file cannot be opened or read
    NotRegularFile,   // a folder, device, FIFO or socket: never read
    TooLarge,         // more than kMaxFileSize bytes
    Cancelled         // the caller gave up the load
};

// Where the bytes of a file lay in the flash.
struct Placement
{
    // Offset from the region's first address of the lowest byte the file
    // sets in the application and the bootloader region (0 when none).
    quint32 applicationOffset = 0;
    quint32 bootloaderOffset = 0;
    // The file sets bytes inside the flash but in none of the three regions
    // (0x08000000..0x08000FFF, 0x08002800..0x08003FFF); the lowest of them.
    bool strayBytes = false;
    quint32 firstStrayAddress = 0;
    // The bytes of the data image the file sets (bit i: the byte at
    // kDataFirst + i), and those it sets in the data region beyond the data
    // image (from kDataFirst + kDataImageSize on), which no image holds.
    QBitArray dataBytesSet = QBitArray(kDataImageSize);
    quint64 bytesBeyondDataImage = 0;
    quint64 firstBeyondDataImage = 0;
};

struct Images
{
    QByteArray application; // trimmed application image (49152 x 0xFF when none)
    QByteArray bootloader;  // trimmed bootloader image (6144 x 0xFF when none)
    QByteArray data;        // the 2048-byte data image
    quint32 applicationSize = 0;
    quint32 bootloaderSize = 0;
    Placement placement;
};

struct Result
{
    Error error = Error::None;
    int line = 0; // 1-based line of the error, 0 when none or not tied to a line
    // BadChecksum: the checksum byte the record carries and the one its bytes make.
    int recordChecksum = -1;
    int expectedChecksum = -1;
    Images images;
    bool ok() const { return error == Error::None; }
};

// Builds the images from the text of a HEX file, fed in pieces of any size.
class ImageBuilder
{
public:
    ImageBuilder();

    // Feeds more text. Returns false once reading is over: an error was
    // found, or the end-of-file record was read (what follows it is ignored).
    bool addText(const char* text, qsizetype size);
    bool finished() const { return m_ended || m_error != Error::None; }

    // Ends the input (a last line without a line end is read now), trims the
    // images and returns them, or the first error.
    Result finish();

private:
    void addLine(const char* line, qsizetype length);
    void placeData(quint64 address, const uchar* bytes, int count);
    void noteStrayBytes(quint64 first, quint64 end);

    QByteArray m_app;
    QByteArray m_bl;
    QByteArray m_data;
    int m_appMin;
    int m_appMax = 0;
    int m_blMin;
    int m_blMax = 0;
    bool m_stray = false;
    quint64 m_firstStray = 0;
    QBitArray m_dataSet;
    quint64 m_beyondData = 0;
    quint64 m_firstBeyondData = 0;
    quint64 m_base = 0;
    bool m_ended = false;
    Error m_error = Error::None;
    int m_errorLine = 0;
    int m_recordChecksum = -1;
    int m_expectedChecksum = -1;
    int m_lineNumber = 0;
    int m_records = 0;               // records read (types 00..05)
    bool m_failedLineMarked = false; // the failing line began with the record mark ':'
    QByteArray m_carry;              // start of a line that the previous piece cut
    bool m_carryFull = false;        // the carried line reached kMaxUsefulLine
    bool m_afterCr = false;          // the last piece ended on '\r'
};

// The whole text of a HEX file at once.
Result parse(const char* text, qsizetype size);
inline Result parse(const QByteArray& text)
{
    return parse(text.constData(), text.size());
}

// Reads and parses a file, a piece at a time. Only a regular file of at most
// kMaxFileSize bytes is read: anything else is refused before a byte of it
// is read, so a FIFO or a device can never hold the caller up. `cancelled`,
// when given, is asked between pieces; true ends the load (Error::Cancelled).
Result loadFile(const QString& path, const std::function<bool()>& cancelled = {});

// A short description of an error, for logs and test output.
QString errorText(Error error);
// The whole reason a load failed, for people: "line 6: record checksum 0x3C,
// expected 0x4D", "not an Intel HEX file (no record found)".
QString failureText(const Result& result);

} // namespace hexfile
