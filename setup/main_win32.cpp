// The setup program's entry: no C runtime runs before it. This file, the
// decoder, the checksum and the memory routines are built without link-time
// optimisation, so that cmake/setup-stub.ld can keep them in .text by their
// file names: they unpack the rest of the program (setup/packed_code.h).
#include <windows.h>
#include <commctrl.h>
#include <string.h>

#include "decoder/arena.h"
#include "decoder/decoder.h"
#include "package/adler32.h"
#include "runtime/dll_search.h"
#include "setup/globals.h"
#include "setup/packed_code.h"
#include "setup/setup.h"

// The packed section's bounds as linked (cmake/setup-stub.ld). The image
// has a fixed base and no relocations, so these are the run-time addresses.
extern uint8_t packedStart[] asm("__packed_start__");
extern uint8_t packedEnd[] asm("__packed_end__");

const char DamagedPackageText[] = "Installer corrupted or incomplete.";

// The real entry, in the unpacked code's terms.
static void startSetup()
{
    restrictDllSearch();
    // The wizard's progress bar class lives in the common controls library;
    // calling its initialisation keeps the import, which the linker would
    // otherwise drop, and registers the class on every system.
    InitCommonControls();
    runSetup();
}

// Unpacks the stored code into its own address range: the stored bytes are
// copied out first, since the output overwrites them. The decoder's memory
// is taken for this one stream and given back; a stream that does not give
// back exactly the linked bytes (a damaged file) stops here, before any of
// them runs.
extern "C" void setupEntry()
{
    uint32_t size = uint32_t(packedEnd - packedStart);
    uint32_t stored = *reinterpret_cast<const uint32_t*>(packedStart + PackedStoredBytesAt);
    uint32_t checksum = *reinterpret_cast<const uint32_t*>(packedStart + PackedChecksumAt);
    HANDLE heap = GetProcessHeap();
    uint8_t* memory = nullptr;
    // The stored bytes never outgrow what they unpack to (the layout tool
    // makes sure), so a larger count can only be damage.
    if (stored <= size)
        memory = static_cast<uint8_t*>(HeapAlloc(heap, 0, DecoderStateBytes + DecoderBlockBytes + stored));
    DWORD protection;
    int32_t status = DecodeDataError;
    DecodeStream stream = {};
    if (memory && VirtualProtect(packedStart, size, PAGE_READWRITE, &protection)) {
        DecoderArena arena = {memory, memory + DecoderStateBytes};
        uint8_t* input = arena.block + DecoderBlockBytes;
        memcpy(input, packedStart, stored);
        stream.inPtr = input;
        stream.inLeft = stored;
        stream.outPtr = packedStart;
        stream.outLeft = size;
        stream.allocate = arenaAllocate;
        stream.allocContext = &arena;
        initDecoder(&stream);
        status = runDecoder(&stream);
        filterCallTargets(packedStart, size, true);
    }
    if (memory)
        HeapFree(heap, 0, memory);
    if (status != DecodeEnd || stream.outLeft != 0 || adler32Update(1, packedStart, size) != checksum
        || !VirtualProtect(packedStart, size, PAGE_EXECUTE_READ, &protection)) {
        MessageBoxA(nullptr, DamagedPackageText, "Error", MB_OK | MB_ICONSTOP);
        ExitProcess(ExitDamaged);
    }
    startSetup();
}
