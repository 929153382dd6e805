/*
 * Holds one process-wide atomic flag that a signal handler may set, a running search polls and
 * runCli clears.
 */
#include "cancellation.h"

#include <atomic>

namespace cli {

namespace {
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");
} // namespace

void requestCancel()
{
    g_cancel.store(true);
}

bool cancelRequested()
{
    return g_cancel.load();
}

void resetCancel()
{
    g_cancel.store(false);
}

} // namespace cli
