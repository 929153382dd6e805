#include "hexparser.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace hexfile {
namespace {

constexpr int kApplicationMinStart = 0xC000; // above every offset a record can start at
constexpr int kBootloaderMinStart = 0x2000;
constexpr qsizetype kReadPiece = 64 * 1024;

enum RecordType
{
    Data = 0,
    EndOfFile = 1,
    SegmentBase = 2,
    StartSegment = 3,
    LinearBase = 4,
    StartLinear = 5
};

// Value of a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> makeDigitTable()
{
    std::array<signed char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<signed char>(10 + i);
        t['a' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}
constexpr std::array<signed char, 256> kDigit = makeDigitTable();

// Two digits as a byte, or -1 when either is not a hexadecimal digit.
inline int hexByte(const char* s)
{
    const int hi = kDigit[static_cast<uchar>(s[0])];
    const int lo = kDigit[static_cast<uchar>(s[1])];
    return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

// A result without images: every buffer keeps its fill bytes.
Result failed(Error error)
{
    Result r;
    r.error = error;
    r.images.application = QByteArray(kApplicationBufferSize, kFill);
    r.images.bootloader = QByteArray(kBootloaderBufferSize, kFill);
    r.images.data = QByteArray(kDataImageSize, kFill);
    return r;
}

inline bool isTrailingBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

ImageBuilder::ImageBuilder()
    : m_app(kApplicationBufferSize, kFill), m_bl(kBootloaderBufferSize, kFill),
      m_data(kDataImageSize, kFill), m_appMin(kApplicationMinStart), m_blMin(kBootloaderMinStart),
      m_dataSet(kDataImageSize)
{
}

bool ImageBuilder::addText(const char* text, qsizetype size)
{
    const char* p = text;
    const char* const end = text + size;
    while (p < end && !finished()) {
        if (m_afterCr) {
            // "\r\n" is one line end, also when a piece boundary splits it.
            m_afterCr = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char* e = p;
        while (e < end && *e != '\n' && *e != '\r')
            ++e;
        if (e == end) {
            // The line goes on in the next piece: keep its useful start.
            if (!m_carryFull) {
                const qsizetype room = kMaxUsefulLine - m_carry.size();
                const qsizetype take = std::min<qsizetype>(room, e - p);
                m_carry.append(p, int(take));
                m_carryFull = m_carry.size() >= kMaxUsefulLine;
            }
            break;
        }
        if (!m_carry.isEmpty()) {
            if (!m_carryFull) {
                const qsizetype room = kMaxUsefulLine - m_carry.size();
                m_carry.append(p, int(std::min<qsizetype>(room, e - p)));
            }
            addLine(m_carry.constData(), m_carry.size());
            m_carry.clear();
            m_carryFull = false;
        } else {
            addLine(p, std::min<qsizetype>(e - p, kMaxUsefulLine));
        }
        m_afterCr = *e == '\r';
        p = e + 1;
    }
    return !finished();
}

void ImageBuilder::addLine(const char* line, qsizetype length)
{
    ++m_lineNumber;
    while (length > 0 && isTrailingBlank(line[length - 1]))
        --length;
    if (length == 0)
        return; // an empty line has no record type: skipped

    auto fail = [this, line](Error e) {
        m_error = e;
        m_errorLine = m_lineNumber;
        m_failedLineMarked = line[0] == ':';
    };

    // The record mark is dropped whatever it is; then count, offset and type.
    if (length < 1 + 8) {
        fail(Error::ShortLine);
        return;
    }
    const char* s = line + 1;
    const qsizetype n = length - 1;
    if (s[6] != '0' || s[7] < '0' || s[7] > '5')
        return; // not one of the record types "00".."05": skipped
    const int type = s[7] - '0';

    const int count = hexByte(s);
    const int offsetHigh = hexByte(s + 2);
    const int offsetLow = hexByte(s + 4);
    if (count < 0 || offsetHigh < 0 || offsetLow < 0) {
        fail(Error::BadDigit);
        return;
    }
    // The data, then the record checksum: the two's complement of the sum of
    // every byte before it, so that all the record's bytes add up to 0.
    if (n < 8 + 2 * qsizetype(count) + 2) {
        fail(Error::ShortLine);
        return;
    }
    uchar bytes[255];
    const char* d = s + 8;
    unsigned sum = unsigned(count + offsetHigh + offsetLow + type);
    for (int i = 0; i < count; ++i, d += 2) {
        const int b = hexByte(d);
        if (b < 0) {
            fail(Error::BadDigit);
            return;
        }
        bytes[i] = uchar(b);
        sum += unsigned(b);
    }
    const int checksum = hexByte(d);
    if (checksum < 0) {
        fail(Error::BadDigit);
        return;
    }
    const int expected = int((0x100 - (sum & 0xFF)) & 0xFF);
    if (checksum != expected) {
        fail(Error::BadChecksum);
        m_recordChecksum = checksum;
        m_expectedChecksum = expected;
        return;
    }
    ++m_records;

    switch (type) {
    case Data:
        placeData(m_base + quint64((offsetHigh << 8) | offsetLow), bytes, count);
        break;
    case EndOfFile:
        m_ended = true;
        break;
    case SegmentBase:
    case LinearBase:
        if (count < 2) {
            fail(Error::BadAddressRecord);
            return;
        }
        m_base = quint64((bytes[0] << 8) | bytes[1]) * (type == SegmentBase ? 16u : 65536u);
        break;
    case StartSegment:
    case StartLinear:
        break; // start addresses mean nothing to the flash images
    }
}

void ImageBuilder::placeData(quint64 address, const uchar* bytes, int count)
{
    // A record without bytes sets nothing, so it neither widens an image's
    // span nor makes an image out of fill bytes alone.
    if (count <= 0)
        return;
    noteStrayBytes(address, address + quint64(count));
    if (address < kBootloaderFirst)
        return;
    if (address >= kApplicationFirst && address <= kApplicationLast) {
        const int offset = int(address - kApplicationFirst);
        // A record starting in the region always fits the 49152-byte buffer
        // (the region is 47104 bytes, a record at most 255); clamp regardless.
        const int n = std::min(count, m_app.size() - offset);
        std::memcpy(m_app.data() + offset, bytes, size_t(n));
        m_appMax = std::max(m_appMax, offset + n);
        m_appMin = std::min(m_appMin, offset);
    } else if (address >= kBootloaderFirst && address <= kBootloaderLast) {
        const int offset = int(address - kBootloaderFirst);
        const int end = offset + count;
        if (end > m_bl.size()) {
            // The bootloader image grows to take bytes that run past its buffer.
            const int old = m_bl.size();
            m_bl.resize(end);
            std::memset(m_bl.data() + old, 0xFF, size_t(end - old));
        }
        std::memcpy(m_bl.data() + offset, bytes, size_t(count));
        m_blMax = std::max(m_blMax, end);
        m_blMin = std::min(m_blMin, offset);
    } else if (address >= kDataFirst) {
        // The data image is 2048 bytes; bytes of the file beyond it are
        // dropped (and counted, so that nobody is left thinking they were written).
        const quint64 offset = address - kDataFirst;
        const int n =
            offset >= quint64(kDataImageSize) ? 0 : std::min(count, kDataImageSize - int(offset));
        if (n > 0) {
            std::memcpy(m_data.data() + offset, bytes, size_t(n));
            m_dataSet.fill(true, int(offset), int(offset) + n);
        }
        if (n < count) {
            const quint64 first = address + quint64(n);
            if (m_beyondData == 0 || first < m_firstBeyondData)
                m_firstBeyondData = first;
            m_beyondData += quint64(count - n);
        }
    }
    // Anything between the bootloader and the application region is dropped.
}

// Bytes that land inside the flash but in none of its regions: the file was
// linked for another layout. Checked per byte, so a record that starts
// outside the flash or in a region and runs into such a gap counts too.
void ImageBuilder::noteStrayBytes(quint64 first, quint64 end)
{
    const std::pair<quint64, quint64> gaps[] = {{kFlashFirst, kBootloaderFirst},
                                                {quint64(kBootloaderLast) + 1, kApplicationFirst}};
    for (const auto& gap : gaps) {
        const quint64 from = std::max(first, gap.first);
        if (from < std::min(end, gap.second) && (!m_stray || from < m_firstStray)) {
            m_stray = true;
            m_firstStray = from;
        }
    }
}

Result ImageBuilder::finish()
{
    if (!finished() && !m_carry.isEmpty()) {
        addLine(m_carry.constData(), m_carry.size());
        m_carry.clear();
    }
    if (m_error == Error::None && !m_ended)
        m_error = Error::NoEndRecord;
    // Nothing that reads as a record before the end, or before a line that
    // does not even start with the record mark: some other kind of file.
    if (m_records == 0 &&
        (m_error == Error::NoEndRecord || (m_error != Error::None && !m_failedLineMarked))) {
        m_error = Error::NotHexFile;
        m_errorLine = 0;
    }
    if (m_error != Error::None) {
        Result r = failed(m_error);
        r.line = m_errorLine;
        if (m_error == Error::BadChecksum) {
            r.recordChecksum = m_recordChecksum;
            r.expectedChecksum = m_expectedChecksum;
        }
        return r;
    }
    Result r;
    if (m_appMax > m_appMin) {
        r.images.applicationSize = quint32(m_appMax - m_appMin);
        r.images.application = m_app.mid(m_appMin, m_appMax - m_appMin);
    } else {
        r.images.application = m_app;
    }
    if (m_blMax > m_blMin) {
        r.images.bootloaderSize = quint32(m_blMax - m_blMin);
        r.images.bootloader = m_bl.mid(m_blMin, m_blMax - m_blMin);
    } else {
        r.images.bootloader = m_bl;
    }
    r.images.data = m_data;
    r.images.placement.applicationOffset = r.images.applicationSize ? quint32(m_appMin) : 0;
    r.images.placement.bootloaderOffset = r.images.bootloaderSize ? quint32(m_blMin) : 0;
    r.images.placement.strayBytes = m_stray;
    r.images.placement.firstStrayAddress = quint32(m_firstStray);
    r.images.placement.dataBytesSet = m_dataSet;
    r.images.placement.bytesBeyondDataImage = m_beyondData;
    r.images.placement.firstBeyondDataImage = m_firstBeyondData;
    return r;
}

Result parse(const char* text, qsizetype size)
{
    ImageBuilder b;
    b.addText(text, size);
    return b.finish();
}

namespace {

// Opens `path` for reading only when it is a regular file of a sane size.
// The check is made on the opened file itself, and the open does not wait
// for a writer (a FIFO) or a device.
Error openRegularFile(const QString& path, QFile& file)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Error::Unreadable;
    struct stat st;
    Error error = Error::None;
    if (::fstat(fd, &st) != 0)
        error = Error::Unreadable;
    else if (!S_ISREG(st.st_mode))
        error = Error::NotRegularFile;
    else if (st.st_size > kMaxFileSize)
        error = Error::TooLarge;
    if (error != Error::None) {
        ::close(fd);
        return error;
    }
    // From here on the file object owns the descriptor.
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? Error::None
                                                                            : Error::Unreadable;
#elif defined(Q_OS_WIN)
    // Opened by the system itself (Qt's own open does not reach the devices,
    // NUL, CON, COM1, ...), and the check made on the opened handle.
    const QString native = QDir::toNativeSeparators(path);
    HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS /* opens folders too */, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Error::Unreadable;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    Error error = Error::None;
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        error = Error::NotRegularFile;
    else if (!::GetFileSizeEx(h, &size))
        error = Error::Unreadable;
    else if (size.QuadPart > kMaxFileSize)
        error = Error::TooLarge;
    const int fd = error == Error::None
                       ? ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY)
                       : -1;
    if (fd < 0) {
        ::CloseHandle(h);
        return error == Error::None ? Error::Unreadable : error;
    }
    // From here on the file object owns the descriptor (and its handle).
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? Error::None
                                                                            : Error::Unreadable;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return Error::Unreadable;
    if (!info.isFile())
        return Error::NotRegularFile;
    if (info.size() > kMaxFileSize)
        return Error::TooLarge;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? Error::None : Error::Unreadable;
#endif
}

} // namespace

Result loadFile(const QString& path, const std::function<bool()>& cancelled)
{
    QFile file;
    const Error opened = openRegularFile(path, file);
    if (opened != Error::None)
        return failed(opened);
    ImageBuilder b;
    QByteArray piece(int(kReadPiece), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (cancelled && cancelled())
            return failed(Error::Cancelled);
        const qint64 got = file.read(piece.data(), kReadPiece);
        if (got < 0)
            return failed(Error::Unreadable);
        total += got;
        if (total > kMaxFileSize)
            return failed(Error::TooLarge); // it grew while being read
        if (got == 0 || !b.addText(piece.constData(), got))
            break;
    }
    return b.finish();
}

QString errorText(Error error)
{
    switch (error) {
    case Error::None:
        return QStringLiteral("no error");
    case Error::ShortLine:
        return QStringLiteral("line too short for its record");
    case Error::BadDigit:
        return QStringLiteral("non-hexadecimal character in a record");
    case Error::BadAddressRecord:
        return QStringLiteral("address record without its two data bytes");
    case Error::BadChecksum:
        return QStringLiteral("record checksum does not match the record");
    case Error::NoEndRecord:
        return QStringLiteral("no end-of-file record");
    case Error::NotHexFile:
        return QStringLiteral("not an Intel HEX file (no record found)");
    case Error::Unreadable:
        return QStringLiteral("file cannot be opened or read");
    case Error::NotRegularFile:
        return QStringLiteral("not a regular file");
    case Error::TooLarge:
        return QStringLiteral("file larger than %1 bytes").arg(kMaxFileSize);
    case Error::Cancelled:
        return QStringLiteral("load cancelled");
    }
    return QString();
}

QString failureText(const Result& result)
{
    QString text = errorText(result.error);
    if (result.error == Error::BadChecksum)
        text = QStringLiteral("record checksum 0x%1, expected 0x%2")
                   .arg(QString::number(result.recordChecksum, 16)
                            .toUpper()
                            .rightJustified(2, QLatin1Char('0')),
                        QString::number(result.expectedChecksum, 16)
                            .toUpper()
                            .rightJustified(2, QLatin1Char('0')));
    return result.line > 0 ? QStringLiteral("line %1: %2").arg(result.line).arg(text) : text;
}

} // namespace hexfile
