#pragma once
#include <chrono>

namespace vt::app {

// The signals that ask a program to end: SIGTERM (a session manager, a
// desktop logout, kill), SIGINT (Ctrl+C) and SIGHUP (its terminal closed).
// Velotrak and velotrak-recorder both end cleanly on them, their MIDI
// clients leaving JACK and the sequencer.
//
// The handler only writes the signal's number into a pipe (a self-pipe:
// nothing else is safe inside a handler); the program reads it where it
// waits anyway, in its event loop or in a blocking read.
class StopSignals {
public:
    // Installs the handler for the three signals, once per process; later
    // calls change nothing. False when the pipe cannot be made (the signals
    // then keep their default action).
    static bool Install();
    // The pipe's reading end: readable once a signal has arrived; -1 before
    // Install. Non-blocking.
    static int Fd();
    // The number of a signal that arrived and was not yet taken, or 0.
    static int Take();
    // Waits until a signal arrives and returns its number.
    static int Wait();
    // Ends the process with status 0 after `limit`, whatever it is doing
    // then: once asked to end, a program must not hang on a peer (a JACK
    // server that does not answer).
    static void ExitWithin(std::chrono::milliseconds limit);
    // "SIGTERM", "SIGINT", "SIGHUP" (or "signal N").
    static const char* Name(int signal);
};

} // namespace vt::app
