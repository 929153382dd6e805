#pragma once

// Interruption of a running command (Ctrl-C): the transfer stops before its
// next location, so no memory sequence is cut in the middle.
namespace cli {

// Safe to call from a signal handler.
void requestCancel();
bool cancelRequested();
void resetCancel();

} // namespace cli
