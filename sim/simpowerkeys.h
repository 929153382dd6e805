#pragma once

// Power cycles asked for by hand while novira-sim runs: a line on standard
// input (Enter, or a line a script writes into a pipe), or the signal
// SIGUSR1 (kill -USR1 PID). POSIX only (simpowerkeys_posix.cpp); elsewhere
// nothing asks, and start() says so.
namespace simpowerkeys {

// Installs the signal handler and starts watching standard input; false
// where neither exists. A program in the background of a terminal is never
// stopped for reading it.
bool start();

// How many power cycles were asked for since the last call (each line and
// each signal one). For the program's main loop; never blocks.
int takeRequests();

} // namespace simpowerkeys
