/*
 * Reads the head of the decoded configuration front to back through one bounded reader and leaves
 * recordCursor where the plan begins. The order of the reads is the format itself, so moving one
 * shifts everything after it.
 */
#include "package/setup_config.h"

#include "package/bounded.h"

int32_t parseConfiguration(uint8_t* config, uint32_t size, SetupConfig* setup) {
    BoundedReader r = {config, config + size, 1};
    setup->configEnd = config + size;

    // Each picture section is its size, and only when that is not zero a
    // small extra field and the bitmap file itself.
    uint32_t n = boundedWord(&r);
    // A size of zero means that neither the extra field nor the bitmap follows; the setup fields
    // then keep the values they came with.
    if (n != 0) {
        setup->splashSize = n;
        setup->splashSeconds = boundedByte(&r);
        setup->splashBitmap = boundedSpan(&r, n);
    }
    n = boundedWord(&r);
    if (n != 0) {
        setup->wizardPictureSize = n;
        // Has to be read although nothing uses it, or the picture would start at the wrong byte.
        setup->reserved = boundedWord(&r);
        setup->wizardPicture = boundedSpan(&r, n);
    }
    n = boundedWord(&r);
    if (n != 0) {
        setup->bannerSize = n;
        setup->bannerAlign = boundedByte(&r);
        setup->bannerBitmap = boundedSpan(&r, n);
    }

    setup->minOsCode = (int8_t)boundedByte(&r);
    uint8_t dotNet = boundedByte(&r);
    if (dotNet != 0) {
        // The installer text is there only when a .NET version is required.
        setup->minDotNetCode = (int8_t)dotNet;
        uint32_t length = 0;
        char* installer = boundedText(&r, &length);
        // An empty text leaves the pointer as it was, so null alone stands for "no installer".
        if (installer && length != 0) setup->dotNetInstaller = installer;
    }
    setup->requireAdmin = boundedByte(&r);
    int32_t color = (int32_t)boundedWord(&r);
    // The stored word 0xFFFFFFFF becomes -1 through the cast and sets the flag.
    if (color == HeaderTextHiddenColor) setup->headerTextHidden = 1;
    setup->headerTextColor = color;

    setup->windowTitle = boundedText(&r, 0);
    setup->productName = boundedText(&r, 0);
    setup->welcomeText = boundedText(&r, 0);
    setup->licenceText = boundedText(&r, 0);
    setup->baseFolderCode = boundedByte(&r);
    setup->relativeFolder = boundedText(&r, 0);
    setup->brandingText = boundedText(&r, 0);
    setup->brandingLink = boundedText(&r, 0);
    // The one test for all the reads above; recordCursor is set only after it passes.
    if (!r.ok) return PackageConfigMalformed;
    setup->recordCursor = r.p;
    return PackageOk;
}
