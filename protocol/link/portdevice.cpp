#include "protocol/link/portdevice.h"

#include "protocol/link/serialportdevice.h"

#include <QHash>
#include <QMutex>

namespace {
QMutex g_lock;
QHash<QString, PortDeviceFactory>& registry()
{
    static QHash<QString, PortDeviceFactory> devices;
    return devices;
}
} // namespace

void registerPortDevice(const QString& name, PortDeviceFactory factory)
{
    QMutexLocker lock(&g_lock);
    registry().insert(name, std::move(factory));
}

void unregisterPortDevice(const QString& name)
{
    QMutexLocker lock(&g_lock);
    registry().remove(name);
}

std::unique_ptr<PortDevice> makePortDevice(const QString& name)
{
    PortDeviceFactory factory;
    {
        QMutexLocker lock(&g_lock);
        factory = registry().value(name);
    }
    if (factory)
        return factory();
    return std::make_unique<SerialPortDevice>();
}
