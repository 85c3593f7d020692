#include "packager/cli.h"
#include "packager/installed.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"solosetup: makes and examines self-contained Windows setup programs"};
    app.require_subcommand(1);
    // The version of the tool and of the stub it builds on, for a vendor's
    // build log; the stub is the one a build without --stub would use.
    app.set_version_flag(
        "--version", [] { return versionText(stubPlaces()); }, "Print the tool's and the setup stub's version");
    addStreamCommands(app);
    addBuildCommand(app);
    addExamineCommands(app);
    addTryCommand(app);
    addInitCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : ExitUserError;
    } catch (const CliError& e) {
        // A project's errors come several at once, one a line.
        std::string message = e.what();
        for (size_t at = 0; at <= message.size();) {
            size_t end = std::min(message.find('\n', at), message.size());
            std::fprintf(stderr, "solosetup: %s\n", message.substr(at, end - at).c_str());
            at = end + 1;
        }
        return e.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "solosetup: not enough memory\n");
        return ExitUserError;
    } catch (const std::filesystem::filesystem_error& e) {
        // The path and the system's reason, not the library's wording.
        std::fprintf(stderr, "solosetup: %s: %s\n", e.path1().c_str(), e.code().message().c_str());
        return ExitUserError;
    } catch (const std::exception&) {
        // Every failure solosetup foresees is a CliError with its own text;
        // anything else is a fault of solosetup, not of its input.
        std::fprintf(stderr, "solosetup: internal error; please report how it came about\n");
        return ExitUserError;
    }
    return ExitSuccess;
}
