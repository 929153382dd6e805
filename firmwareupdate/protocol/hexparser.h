#pragma once

#include <QByteArray>
#include <QString>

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
namespace hexfile {

constexpr quint32 kBootloaderFirst = 0x08001000;
constexpr quint32 kBootloaderLast = 0x080027FF;
constexpr quint32 kApplicationFirst = 0x08004000;
constexpr quint32 kApplicationLast = 0x0800F7FF;
constexpr quint32 kDataFirst = 0x0800F800;

constexpr int kBootloaderBufferSize = 0x1800;  // 6144
constexpr int kApplicationBufferSize = 0xC000; // 49152
constexpr int kDataImageSize = 0x800;          // 2048
constexpr char kFill = char(0xFF);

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
    NoEndRecord,      // the file ends without an end-of-file record
    Unreadable        // the file cannot be opened or read
};

struct Images
{
    QByteArray application; // trimmed application image (49152 x 0xFF when none)
    QByteArray bootloader;  // trimmed bootloader image (6144 x 0xFF when none)
    QByteArray data;        // the 2048-byte data image
    quint32 applicationSize = 0;
    quint32 bootloaderSize = 0;
};

struct Result
{
    Error error = Error::None;
    int line = 0; // 1-based line of the error, 0 when none or not tied to a line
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

    QByteArray m_app;
    QByteArray m_bl;
    QByteArray m_data;
    int m_appMin;
    int m_appMax = 0;
    int m_blMin;
    int m_blMax = 0;
    quint64 m_base = 0;
    bool m_ended = false;
    Error m_error = Error::None;
    int m_errorLine = 0;
    int m_lineNumber = 0;
    QByteArray m_carry;       // start of a line that the previous piece cut
    bool m_carryFull = false; // the carried line reached kMaxUsefulLine
    bool m_afterCr = false;   // the last piece ended on '\r'
};

// The whole text of a HEX file at once.
Result parse(const char* text, qsizetype size);
inline Result parse(const QByteArray& text)
{
    return parse(text.constData(), text.size());
}

// Reads and parses a file, a piece at a time (memory stays bounded whatever
// the file's size); Error::Unreadable when it cannot be opened or read.
Result loadFile(const QString& path);

// A short description of an error, for logs and test output.
QString errorText(Error error);

} // namespace hexfile
