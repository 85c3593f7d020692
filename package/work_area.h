// The one allocation the setup program works in: the decoded configuration,
// then the chunk output window, the decoder's two memory slots, three
// scratch texts and the install folder, back to back.
#ifndef SOLOSETUP_PACKAGE_WORK_AREA_H
#define SOLOSETUP_PACKAGE_WORK_AREA_H

#include <stdint.h>

#include "decoder/arena.h"
#include "decoder/decoder.h"

enum : uint32_t {
    OutputWindowBytes = 1048576,
    // The decoder's two requests, served from these slots.
    StateArenaBytes = uint32_t(DecoderStateBytes),
    BlockArenaBytes = uint32_t(DecoderBlockBytes),
    PathTextBytes = 2048,
    MessageTextBytes = 1024,
    LinkTextBytes = 1024,
    InstallFolderBytes = 1024,

    // Offsets of the slots after the decoded configuration (add decodedSize).
    OutputWindowOffset = 0,
    StateArenaOffset = OutputWindowOffset + OutputWindowBytes,      // 1,048,576
    BlockArenaOffset = StateArenaOffset + StateArenaBytes,          // 1,112,692
    PathTextOffset = BlockArenaOffset + BlockArenaBytes,            // 4,712,692
    MessageTextOffset = PathTextOffset + PathTextBytes,             // 4,714,740
    LinkTextOffset = MessageTextOffset + MessageTextBytes,          // 4,715,764
    InstallFolderOffset = LinkTextOffset + LinkTextBytes,           // 4,716,788
    WorkAreaExtraBytes = InstallFolderOffset + InstallFolderBytes,  // 4,717,812

    // One data chunk as the decoder is handed it: 1 MiB + 64 KiB.
    ChunkBufferBytes = 1114112,
    ChunkMinimumSize = 10,
};

struct WorkArea {
    uint8_t* base;         // start of the allocation = the decoded configuration
    uint32_t decodedSize;  // bytes of the decoded configuration
    uint32_t totalSize;    // decodedSize + WorkAreaExtraBytes
    uint8_t* outputWindow;
    DecoderArena decoderArena;  // the decoder's two slots: every chunk's record names it
    char* pathText;
    char* messageText;
    char* linkText;
    char* installFolder;
};

// The work area's size for a decoded size, or 0 when it would wrap 32 bits.
uint32_t workAreaSize(uint32_t decodedSize);

// Fills in every slot address of a work area that starts at base.
void layoutWorkArea(uint8_t* base, uint32_t decodedSize, WorkArea* area);

#endif
