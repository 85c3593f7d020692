#include "packager/cli.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    CLI::App app{"solosetup: makes and inspects self-contained Windows setup programs"};
    app.require_subcommand(1);
    addStreamCommands(app);
    addBuildCommand(app);
    addInspectCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : ExitUserError;
    } catch (const CliError& e) {
        std::fprintf(stderr, "solosetup: %s\n", e.what());
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "solosetup: %s\n", e.what());
        return ExitUserError;
    }
    return ExitSuccess;
}
