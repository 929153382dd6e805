/*
 * Runs the resource registration under a once flag; repeated calls do nothing.
 */
#include "resources.h"

#include <QDir>
#include <QtGlobal>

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
