// The decoders ahead of the install worker on Win32.
#ifndef SOLOSETUP_INSTALL_DECODE_AHEAD_WIN32_H
#define SOLOSETUP_INSTALL_DECODE_AHEAD_WIN32_H

#include <stdint.h>

struct DecodeAhead;

// Starts decoders ahead of the worker for the plan at plan (to planEnd),
// whose chunks lie in the program's file at programPath (fileSize bytes):
// one per core, at most SOLOSETUP_DECODERS (4 unless the build says
// otherwise). Null on a machine of one core, in a build of one decoder, and
// when the file cannot be opened again or not even one decoder's memory,
// thread or events can be had: the worker then decodes every chunk itself.
// stopDecodeAhead (or endInstallEarly) ends them.
DecodeAhead* startDecodersAhead(const char* programPath, uint32_t fileSize, uint8_t* plan, uint8_t* planEnd);

#endif
