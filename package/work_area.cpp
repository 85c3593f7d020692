/*
 * Sizes the single work allocation and cuts it into slots at fixed distances behind the decoded
 * configuration.
 */
#include "package/work_area.h"

// Zero cannot be a real size, as the slots alone take 4,717,812 bytes; decoded sizes above
// 4,290,249,483 give it.
uint32_t workAreaSize(uint32_t decodedSize) {
    if (decodedSize > 0xFFFFFFFFu - WorkAreaExtraBytes) return 0;
    return decodedSize + WorkAreaExtraBytes;
}

// Adds without a wrap check, so workAreaSize must have accepted decodedSize first.
void layoutWorkArea(uint8_t* base, uint32_t decodedSize, WorkArea* area) {
    uint8_t* slots = base + decodedSize;
    area->base = base;
    area->decodedSize = decodedSize;
    area->totalSize = decodedSize + WorkAreaExtraBytes;
    area->outputWindow = slots + OutputWindowOffset;
    area->decoderArena.state = slots + StateArenaOffset;
    area->decoderArena.block = slots + BlockArenaOffset;
    area->pathText = (char*)(slots + PathTextOffset);
    area->messageText = (char*)(slots + MessageTextOffset);
    area->linkText = (char*)(slots + LinkTextOffset);
    area->installFolder = (char*)(slots + InstallFolderOffset);
}
