#include "setup/messages.h"

int quietAnswer(uint32_t style) {
    // Indexed by the button set, the style's low four bits.
    static const uint8_t answers[] = {
        1,  // OK: OK
        2,  // OK, Cancel: Cancel
        3,  // Abort, Retry, Ignore: Abort
        2,  // Yes, No, Cancel: Cancel
        7,  // Yes, No: No
        2,  // Retry, Cancel: Cancel
        2,  // Cancel, Try Again, Continue: Cancel
    };
    uint32_t buttons = style & 0xF;
    return buttons < sizeof answers ? answers[buttons] : 2;
}

const char* answerName(int answer) {
    static const char* const names[] = {"none", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return answer >= 0 && answer < int(sizeof names / sizeof names[0]) ? names[answer] : "none";
}

const char* exitCodeMeaning(uint32_t code) {
    static const char* const meanings[] = {
        "completed",
        "cancelled or declined",
        "damaged package",
        "requirement not met",
        "another copy is running",
        "a folder or file could not be created or written",
        "command line or log file unusable",
        "completed, but some files were not written",
    };
    return code < sizeof meanings / sizeof meanings[0] ? meanings[code] : "unknown";
}
