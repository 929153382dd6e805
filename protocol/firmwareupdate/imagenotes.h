#pragma once

#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/hexparser.h"

#include <QStringList>

// What of a HEX file an update does not write, for people, so that nothing
// in the file is left out without a word:
//   - a file with an application and a bootloader image writes the
//     application image (it goes first); the bootloader image is not written;
//   - of the data region only the bytes of the three information items of
//     the image written go to the driver; every other byte the file sets
//     there (and beyond the data image) is not written.
// One line each, starting "not written: "; none when everything is written
// or nothing will be (a refused file).
namespace firmwareimage {

QStringList notWritten(const hexfile::Images& images, const Choice& choice);

} // namespace firmwareimage
