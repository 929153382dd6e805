// libFuzzer target for the configuration document reader.
//
// Whatever the input, the reader must not read or write out of bounds (the
// sanitizers watch that) and a refused document writes nothing. A document it
// accepts writes bytes only (0..255), and written out by the writer and read
// again it is accepted again with exactly the same writes, in the same order,
// and the same standard DALI settings; written out once more it gives the
// same text. An accepted document writes something: memory or DALI settings.
//
// The scan for repeated keys sees every input. An input that repeats a key
// goes no further: QJsonDocument::fromJson (Qt 5.15) leaks the value it
// replaces when that value is an object or a list, which the leak checker
// would report as this target's (the unit tests cover such documents).
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configwriter.h"
#include "protocol/driverconfig/jsonrepeatedkeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The DALI settings a configuration writes, one value a setting (-1: left out).
QVector<int> daliValues(const driverconfig::DriverConfig& c)
{
    QVector<int> values;
    for (const dalisettings::Setting& s : dalisettings::allSettings())
        values << (c.dali ? dalisettings::valueOf(*c.dali, s).value_or(-1) : -1);
    return values;
}

bool same(const QVector<MemoryWrite>& a, const QVector<MemoryWrite>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(a[i].cell == b[i].cell) || a[i].value != b[i].value ||
            a[i].recallMaxLevelFirst != b[i].recallMaxLevelFirst)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    if (!driverconfig::repeatedKeys(text).isEmpty())
        return 0;
    const driverconfig::ReadResult first = driverconfig::parseDocument(text);
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(first.config);
    if (!first.ok()) {
        check(writes.isEmpty() && !first.config.dali);
        return 0;
    }
    check(!writes.isEmpty() ||
          (first.config.dali && dalisettings::holdsSetting(*first.config.dali)));
    for (const MemoryWrite& w : writes)
        check(w.value >= 0 && w.value <= 255);

    const QByteArray written = driverconfig::writeDocument(first.config);
    const driverconfig::ReadResult second = driverconfig::parseDocument(written);
    check(second.ok());
    check(same(driverconfig::documentWrites(second.config), writes));
    check(daliValues(second.config) == daliValues(first.config));
    check(driverconfig::writeDocument(second.config) == written);
    return 0;
}
