// libFuzzer target for the Intel HEX parser.
//
// Whatever the input, the parser must not read or write out of bounds (the
// sanitizers watch that), the images must keep their sizes, and feeding the
// same text in two pieces must give the same result as feeding it whole.
#include "firmwareupdate/protocol/hexparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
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
        const qsizetype cut = 1 + qsizetype(data[0]) % (n - 1);
        hexfile::ImageBuilder b;
        b.addText(text, cut);
        b.addText(text + cut, n - cut);
        check(same(whole, b.finish()));
    }
    return 0;
}
