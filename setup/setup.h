// The setup program's main flow.
#ifndef SOLOSETUP_SETUP_SETUP_H
#define SOLOSETUP_SETUP_SETUP_H

// Runs the whole setup on the main thread and ends the process.
[[noreturn]] void runSetup();

#endif
