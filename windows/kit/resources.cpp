#include "resources.h"

#include <QtGlobal>
#include <QDir>

#include <mutex>

static void registerBundle()
{
    Q_INIT_RESOURCE(icon_rc);
}

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerBundle);
}
