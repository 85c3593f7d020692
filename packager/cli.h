// The solosetup command line: each family of commands registers itself on
// the application and reports failures by throwing CliError.
#ifndef SOLOSETUP_PACKAGER_CLI_H
#define SOLOSETUP_PACKAGER_CLI_H

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

// Exit codes of every command.
enum CliExit : int {
    ExitSuccess = 0,
    ExitUserError = 1,     // bad arguments, unreadable project, missing file
    ExitDamagedInput = 2,  // an input that is damaged or not what it claims
};

struct CliError : std::runtime_error {
    int code;
    CliError(int exitCode, const std::string& message) : std::runtime_error(message), code(exitCode) {}
};

// Each registers its subcommands. A command that returns has succeeded;
// every failure is a CliError.
void addStreamCommands(CLI::App& app);
void addBuildCommand(CLI::App& app);
void addExamineCommands(CLI::App& app);
void addTryCommand(CLI::App& app);
void addInitCommand(CLI::App& app);

#endif
