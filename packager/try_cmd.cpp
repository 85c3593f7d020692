// solosetup try: hands the setup program to the try helper (Python 3, in
// share/solosetup), which runs it under Wine in a throwaway prefix. This
// side finds the helper and the Windows test driver, so that a missing
// piece is named before anything starts.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "packager/cli.h"
#include "packager/installed.h"

namespace fs = std::filesystem;

namespace {

struct TryOptions {
    std::string setup;
    bool wizard = false;
    bool keep = false;
    std::string report;
    std::string screens;
};

// Tries the PATH entries in order and gives the first folder joined with the name that access
// reports as executable, or an empty string. Without PATH it looks in /usr/bin and /bin.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= list.size();) {
        // No colon follows the last entry, so npos is cut to the list's length and at ends one
        // past it, which stops the loop. "/bin::/opt" gives 0 to 4, 5 to 5 and 6 to 10; end > at
        // skips the empty one.
        size_t end = std::min(list.find(':', at), list.size());
        fs::path candidate = fs::path(list.substr(at, end - at)) / name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return "";
}

// Does not return: either execv puts Python in this process's place, so the helper's exit code
// becomes the command's, or an exception leaves.
[[noreturn]] void runHelper(const TryOptions& o) {
    std::string python = onPath("python3");
    if (python.empty())
        throw CliError(ExitUserError, "try needs Python 3, which is not installed (Debian package python3)");
    std::string helper = findPiece(tryHelperPlaces(), "try helper", "reinstall solosetup").string();
    std::string driver = findPiece(driverPlaces(), "test driver", "reinstall solosetup").string();
    std::error_code ec;
    // With ec given, a link that cannot be read leaves self empty instead of throwing.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    setenv("SOLOSETUP_TOOL", self.c_str(), 1);
    setenv("SOLOSETUP_DRIVER", driver.c_str(), 1);
    std::vector<std::string> args = {python, helper, o.setup};
    if (o.wizard) args.push_back("--wizard");
    if (o.keep) args.push_back("--keep");
    if (!o.report.empty()) args.insert(args.end(), {"--report", o.report});
    if (!o.screens.empty()) args.insert(args.end(), {"--screens", o.screens});
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete by now: a later push_back
    // could move them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv discards what stdio still holds in its buffer, so pending output goes out first.
    std::fflush(stdout);
    execv(python.c_str(), argv.data());
    throw CliError(ExitUserError, python + ": cannot be started");
}

}  // namespace

void addTryCommand(CLI::App& app) {
    // CLI11 fills these fields through references while parsing, after this function has returned;
    // the callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<TryOptions>();
    CLI::App* cmd = app.add_subcommand(
        "try", "Install a setup program under Wine in a throwaway prefix, report what it did, uninstall it");
    cmd->add_option("setup", options->setup, "Setup program to try")->required();
    cmd->add_flag("--wizard", options->wizard, "Walk every wizard page instead of /s, with a screenshot of each");
    cmd->add_flag("--keep", options->keep, "Keep the temporary prefix and say where it is");
    cmd->add_option("--report", options->report, "Also write the report as JSON into this file");
    cmd->add_option("--screens", options->screens, "Folder of the --wizard screenshots (default: SETUP-screens here)");
    cmd->footer(
        "Exit code 0 only when the installation ended with 0, every installed file equals the package's and the "
        "uninstallation left nothing but the removals due at the next restart. Needs Wine (wine, wine32:i386, wine64) "
        "and Xvfb; never touches your own Wine prefix or home folder.");
    cmd->callback([options]() { runHelper(*options); });
}
