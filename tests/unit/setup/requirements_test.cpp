// The requirement checks' code tables and decisions, over a fake registry
// and fake account probes.
#include "setup/requirements.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(OsCode, Table) {
    struct {
        uint32_t major, minor, platform;
        int32_t code;
    } cases[] = {
        {10, 0, 2, OsNotRated}, {7, 0, 2, OsNotRated}, {6, 3, 2, 2},    {6, 2, 2, 3},   {6, 1, 2, 4},
        {6, 0, 2, 5},           {6, 4, 2, 5},          {5, 2, 2, 6},    {5, 1, 2, 7},   {5, 0, 2, 8},
        {5, 3, 2, 8},           {4, 90, 1, 9},         {4, 10, 1, 10},  {4, 0, 2, 12},  {4, 0, 1, 11},
        {4, 3, 2, 12},          {3, 51, 2, 13},        {3, 10, 2, 255}, {0, 0, 0, 255},
    };
    for (auto& c : cases) EXPECT_EQ(osCodeFor(c.major, c.minor, c.platform), c.code) << c.major << "." << c.minor;
}

// The array index is the code, so its eleven entries must match the loop's range of 0 to 10. Codes
// outside the table, here -1 and 127, must fall back to "1.0" and not read past it.
TEST(DotNetVersionText, Table) {
    const char* expected[] = {"1.0", "4.7", "4.6", "4.5", "4.0", "3.5", "3.0", "2.0", "1.1", "1.0", "1.0"};
    for (int32_t code = 0; code <= 10; ++code) EXPECT_STREQ(dotNetVersionText(code), expected[code]) << code;
    EXPECT_STREQ(dotNetVersionText(-1), "1.0");
    EXPECT_STREQ(dotNetVersionText(127), "1.0");
}

// A registry of key paths, each with numbers and subkey names in
// enumeration order. "!" as a subkey name stands for an unreadable entry.
struct FakeRegistry {
    // Full paths are the map keys, so nothing links a parent to its child: adding the v4\Full key
    // does not make the NDP key above it openable. Each test adds every key that it wants found.
    struct Key {
        std::map<std::string, uint32_t> numbers;
        std::vector<std::string> subkeys;
    };
    std::map<std::string, Key> keys;
    std::vector<std::string> opened;
    // Goes up on each successful open and down on each close. A leaked handle leaves it above
    // zero, and closing a handle that was never opened takes it below.
    int openCount = 0;

    // The view keeps a pointer to this object, so the fake must outlive the view and stay in
    // place. The lambdas capture nothing and reach the fake through the context or the handle.
    RegistryView view() {
        RegistryView v;
        v.context = this;
        v.open = [](void* c, const char* path) -> RegistryHandle {
            auto* r = static_cast<FakeRegistry*>(c);
            auto it = r->keys.find(path);
            if (it == r->keys.end()) return 0;
            ++r->openCount;
            // The handle is the address of the map's own entry. It is never 0, which is kept for a
            // failed open, and it stays valid when other keys are added, because std::map does not
            // move its elements.
            return reinterpret_cast<RegistryHandle>(&it->second);
        };
        v.readNumber = [](void*, RegistryHandle key, const char* name, uint32_t* value) {
            auto& numbers = reinterpret_cast<Key*>(key)->numbers;
            auto it = numbers.find(name);
            // A missing number leaves the caller's value untouched, so a caller must go by the
            // return value.
            if (it == numbers.end()) return false;
            *value = it->second;
            return true;
        };
        v.subkey = [](void*, RegistryHandle key, uint32_t index, char* name, uint32_t capacity) -> int32_t {
            auto& subkeys = reinterpret_cast<Key*>(key)->subkeys;
            // The end is tested before the entry is read, so an empty list answers SubkeyEnd at
            // index 0. A skipped entry is a different answer: enumeration is meant to go on past
            // it.
            if (index >= subkeys.size()) return SubkeyEnd;
            if (subkeys[index] == "!") return SubkeySkip;
            snprintf(name, capacity, "%s", subkeys[index].c_str());
            return SubkeyName;
        };
        v.close = [](void* c, RegistryHandle) { --static_cast<FakeRegistry*>(c)->openCount; };
        return v;
    }
};

const char* const FullKey = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
const char* const SetupKey = "Software\\Microsoft\\NET Framework Setup\\NDP";
const char* const PolicyKey = "Software\\Microsoft\\.NET Framework\\Policy\\v1.0";

// Each band is tried on both sides of its lower edge: 528040 passes at once and 528039 gives 1,
// 460798 gives 1 and 460797 gives 2, 393295 gives 2 and 393294 gives 3. A Release of 0 still
// counts as present and gives 3.
TEST(DetectDotNet, ReleaseBands) {
    struct {
        uint32_t release;
        int32_t code;
    } cases[] = {
        {528040, DotNetPassesAtOnce},
        {600000, DotNetPassesAtOnce},
        {528039, 1},
        {460798, 1},
        {460797, 2},
        {393295, 2},
        {393294, 3},
        {0, 3},
    };
    for (auto& c : cases) {
        FakeRegistry r;
        r.keys[FullKey].numbers["Release"] = c.release;
        // If the subkeys were read after all, v2.0 would give 7, a code that no row expects.
        r.keys[SetupKey].subkeys = {"v2.0"};  // never reached while Release decides
        RegistryView v = r.view();
        EXPECT_EQ(detectDotNet(&v), c.code) << c.release;
        EXPECT_EQ(r.openCount, 0) << "every key opened is closed again";
    }
}

// Without a Release number the subkey names decide, and the policy key counts when none of them
// matches. "CDF" and "v1.0" match nothing, so that row reaches the policy key and gets 9.
TEST(DetectDotNet, SubkeysAndPolicy) {
    struct {
        std::vector<std::string> subkeys;
        bool fullKeyWithoutRelease, policy;
        int32_t code;
    } cases[] = {
        {{"v1.1", "v2.0", "v3.5"}, false, false, 5},
        {{"v3.5", "v2.0"}, false, false, 7},          // the last match decides
        {{"v2.0", "v4.0", "v1.1"}, false, false, 4},  // v4.0 at once, later ones not read
        {{"v4", "v4.0.30319"}, true, false, 4},
        {{"v3", "", "!", "v3.0"}, false, false, 6},  // short and unreadable names change nothing
        {{"CDF", "v1.0"}, false, true, 9},
        {{}, false, true, 9},
        {{}, true, false, DotNetNone},
    };
    for (auto& c : cases) {
        FakeRegistry r;
        r.keys[SetupKey].subkeys = c.subkeys;
        // The full key can be opened but holds no Release number, so detection has to move on to
        // the subkeys and not stop at the key's mere presence.
        if (c.fullKeyWithoutRelease) r.keys[FullKey].numbers["Version"] = 4;
        // Indexing the map creates an empty key. That is enough, because the expected 9 needs the
        // key to exist and no value in it.
        if (c.policy) r.keys[PolicyKey];
        RegistryView v = r.view();
        EXPECT_EQ(detectDotNet(&v), c.code) << (c.subkeys.empty() ? "" : c.subkeys[0]);
        EXPECT_EQ(r.openCount, 0);
    }
    // The loop creates the setup key even for an empty list, so this is the one case here where
    // that key cannot be opened either.
    FakeRegistry empty;
    RegistryView v = empty.view();
    EXPECT_EQ(detectDotNet(&v), DotNetNone);
}

struct FakeAdmin {
    int32_t account;
    uint32_t privilege;
    bool token;
    // Counts the token queries, so that a test can tell a decision made from the account alone
    // from one that also asked the token.
    int tokenAsked = 0;

    AdminProbe probe() {
        AdminProbe p;
        p.context = this;
        p.accountPrivilege = [](void* c, uint32_t* privilege) {
            auto* a = static_cast<FakeAdmin*>(c);
            // The privilege is written only with an answer. In the row with AccountNoAnswer and
            // privilege 2, the 2 therefore never reaches the code under test.
            if (a->account == AccountAnswered) *privilege = a->privilege;
            return a->account;
        };
        p.tokenIsAdministrator = [](void* c) {
            auto* a = static_cast<FakeAdmin*>(c);
            ++a->tokenAsked;
            return a->token;
        };
        return p;
    }
};

// Privilege 2 means administrator, and an answered account settles the matter either way. The
// token values are chosen to contradict the expected result in the answered rows, so asking the
// token by mistake would show in the result as well as in the count.
TEST(Administrator, Decision) {
    struct {
        int32_t account;
        uint32_t privilege;
        bool token, admin;
        int tokenAsked;
    } cases[] = {
        {AccountLibraryMissing, 0, false, true, 0},
        {AccountAnswered, 2, false, true, 0},
        {AccountAnswered, 1, true, false, 0},  // a plain user: the token is not asked
        {AccountAnswered, 0, true, false, 0},
        {AccountNoAnswer, 0, true, true, 1},  // domain account: the token decides
        {AccountNoAnswer, 2, false, false, 1},
    };
    for (auto& c : cases) {
        FakeAdmin a{c.account, c.privilege, c.token};
        AdminProbe p = a.probe();
        EXPECT_EQ(userIsAdministrator(&p), c.admin) << c.account << " " << c.privilege;
        EXPECT_EQ(a.tokenAsked, c.tokenAsked);
    }
}

// A minimum of 0 turns its check off. Otherwise the detected code must not exceed the minimum:
// with minDotNet 1, release 528039 has code 1 and passes, while 460797 has code 2 and fails. Codes
// are compared as signed 8-bit values, which is how 255 passes even a minimum of 1.
TEST(Requirements, OrderAndSkippedChecks) {
    char product[] = "Viewer";
    char installer[] = "dotnet.exe";
    struct {
        int8_t minOs, minDotNet;
        uint8_t admin;
        VersionRecord version;
        uint32_t release;
        bool isAdmin;
        int32_t result;
    } cases[] = {
        {0, 0, 0, {5, 0, 0, 2}, 0, false, RequirementsMet},
        {7, 0, 0, {6, 1, 0, 2}, 0, false, RequirementsMet},   // 7 >= 4
        {7, 0, 0, {5, 0, 0, 2}, 0, false, RequirementOs},     // 7 < 8
        {1, 0, 0, {10, 0, 0, 2}, 0, false, RequirementsMet},  // not rated
        {2, 0, 0, {6, 2, 0, 2}, 0, false, RequirementOs},
        {1, 0, 0, {3, 10, 0, 2}, 0, false, RequirementsMet},  // 255 reads as -1
        {127, 0, 0, {3, 10, 0, 2}, 0, false, RequirementsMet},
        {0, 1, 0, {10, 0, 0, 2}, 528040, false, RequirementsMet},
        {0, 1, 0, {10, 0, 0, 2}, 528039, false, RequirementsMet},
        {0, 1, 0, {10, 0, 0, 2}, 460797, false, RequirementDotNet},
        {0, -1, 0, {10, 0, 0, 2}, 528039, false, RequirementDotNet},  // negative codes fail all but the newest
        {7, 1, 1, {5, 0, 0, 2}, 0, false, RequirementOs},             // the first unmet one is reported
        {0, 3, 1, {10, 0, 0, 2}, 393294, false, RequirementAdmin},
        {0, 0, 1, {4, 10, 0, 1}, 0, false, RequirementsMet},  // not the NT family: no check
        {0, 0, 1, {10, 0, 0, 2}, 0, true, RequirementsMet},
    };
    for (auto& c : cases) {
        SetupConfig config = {};
        config.minOsCode = c.minOs;
        config.minDotNetCode = c.minDotNet;
        config.requireAdmin = c.admin;
        config.productName = product;
        config.dotNetInstaller = installer;
        FakeRegistry r;
        // A release of 0 in the table adds no key at all, so detection finds an empty registry and
        // not a Release number of zero.
        if (c.release) r.keys[FullKey].numbers["Release"] = c.release;
        RegistryView v = r.view();
        // The account always answers here, 2 for an administrator and 1 for a plain user, so the
        // token's false is never consulted.
        FakeAdmin a{AccountAnswered, c.isAdmin ? 2u : 1u, false};
        AdminProbe p = a.probe();
        EXPECT_EQ(firstUnmetRequirement(&config, &c.version, &v, &p), c.result)
            << int(c.minOs) << " " << int(c.minDotNet) << " " << c.version.major << "." << c.version.minor;
    }
}

// The returned value is the message box style: 0x10 is an OK button with the stop icon, and 0x14
// is the same icon with Yes and No. The .NET message becomes a question only once the config names
// an installer.
TEST(Requirements, Messages) {
    char product[] = "Viewer";
    char installer[] = "dotnet.exe";
    SetupConfig config = {};
    config.productName = product;
    // Code 2 must come out as 4.6 in the text, through the same table that dotNetVersionText uses.
    // The installer is still null here, so no offer to install follows.
    config.minDotNetCode = 2;
    char text[1024];
    EXPECT_EQ(requirementMessage(RequirementOs, &config, text, sizeof text), 0x10u);
    EXPECT_STREQ(text,
                 "This program does not support your operating system.\r\n"
                 "Please refer to the system requirements in the program's documentation.");
    EXPECT_EQ(requirementMessage(RequirementDotNet, &config, text, sizeof text), 0x10u);
    EXPECT_STREQ(text,
                 "This installation requires the .NET Framework version 4.6 and above.\r\n"
                 "Please install the .NET Framework and run this setup again.");
    config.dotNetInstaller = installer;
    config.minDotNetCode = 9;
    EXPECT_EQ(requirementMessage(RequirementDotNet, &config, text, sizeof text), 0x14u);
    EXPECT_STREQ(text,
                 "This installation requires the .NET Framework version 1.0 and above.\r\n"
                 "Please install the .NET Framework and run this setup again."
                 "\r\n\r\nWould you like to install it now?");
    EXPECT_EQ(requirementMessage(RequirementAdmin, &config, text, sizeof text), 0x10u);
    EXPECT_STREQ(text,
                 "You must be a user with administrative rights to install Viewer.\r\n"
                 "Please log in as an Administrator.");
    // A long product name is cut, never written past the buffer.
    std::string longName(3000, 'x');
    config.productName = &longName[0];
    char small[64];
    small[63] = 'z';
    // The capacity of 63 includes the terminator, which leaves 62 characters: 57 for the fixed
    // text before the name and 5 for the x's. The byte at index 63 lies just outside the capacity
    // and must keep its 'z'.
    requirementMessage(RequirementAdmin, &config, small, 63);
    EXPECT_EQ(std::string(small), std::string("You must be a user with administrative rights to install ") + "xxxxx");
    EXPECT_EQ(small[63], 'z');
}

}  // namespace
