#include "install/target.h"

#include "install/log_marks.h"
#include "package/extension.h"
#include "package/plan.h"

InstallTarget installTargetFor(uint8_t options, bool windows64) {
    InstallTarget target = {};
    bool x64 = (options & OptionArchitectureX64) != 0;
    target.refused = x64 && !windows64;
    // On 32-bit Windows there is one view and no redirection; an x86 product
    // on 64-bit Windows belongs in the 32-bit ones, as it always did.
    target.registry64 = x64 && windows64;
    target.nativeFiles = x64 && windows64;
    target.perUser = (options & OptionPerUser) != 0;
    return target;
}

uint32_t entryHive(const InstallTarget& target) { return target.perUser ? HiveCurrentUser : HiveLocalMachine; }

uint8_t logSettingsFor(const InstallTarget& target) {
    return static_cast<uint8_t>((target.registry64 ? LogSettingRegistry64 : 0) |
                                (target.nativeFiles ? LogSettingNativeFiles : 0) |
                                (target.perUser ? LogSettingPerUser : 0));
}
