// libFuzzer target for the Intel HEX parser.
//
// Whatever the input, the parser must not read or write out of bounds (the
// sanitizers watch that), the images must keep their sizes, and feeding the
// same text in pieces must give the same result as feeding it whole: in three
// pieces cut anywhere, and in pieces of a few bytes, so that a line longer
// than the parser keeps is carried over many pieces.
#include "protocol/firmwareupdate/hexparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Two input bytes from position i on, wrapping around: a cut anywhere in a long input.
qsizetype twoBytes(const uint8_t* data, qsizetype n, qsizetype i)
{
    return qsizetype(data[i % n]) | qsizetype(data[(i + 1) % n]) << 8;
}

bool same(const hexfile::Result& a, const hexfile::Result& b)
{
    return a.error == b.error && a.line == b.line && a.images.application == b.images.application &&
           a.images.bootloader == b.images.bootloader && a.images.data == b.images.data &&
           a.images.applicationSize == b.images.applicationSize &&
           a.images.bootloaderSize == b.images.bootloaderSize;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const auto n = qsizetype(size);
    const hexfile::Result whole = hexfile::parse(text, n);

    const hexfile::Images& im = whole.images;
    check(im.data.size() == hexfile::kDataImageSize);
    if (im.applicationSize == 0)
        check(im.application.size() == hexfile::kApplicationBufferSize);
    else
        check(qsizetype(im.applicationSize) == im.application.size() &&
              im.applicationSize <= 0xB7FFu + 255u);
    if (im.bootloaderSize == 0)
        check(im.bootloader.size() == hexfile::kBootloaderBufferSize);
    else
        check(qsizetype(im.bootloaderSize) == im.bootloader.size() &&
              im.bootloaderSize <= 0x17FFu + 255u);
    if (!whole.ok())
        check(im.applicationSize == 0 && im.bootloaderSize == 0);

    if (n > 1) {
        const qsizetype cut1 = 1 + twoBytes(data, n, 0) % (n - 1);
        const qsizetype cut2 = cut1 + twoBytes(data, n, 2) % (n - cut1 + 1);
        hexfile::ImageBuilder b;
        if (b.addText(text, cut1) && b.addText(text + cut1, cut2 - cut1))
            b.addText(text + cut2, n - cut2);
        check(same(whole, b.finish()));

        const qsizetype step = 1 + data[n - 1] % 16;
        hexfile::ImageBuilder small;
        for (qsizetype at = 0; at < n && small.addText(text + at, std::min(step, n - at));)
            at += step;
        check(same(whole, small.finish()));
    }
    return 0;
}
