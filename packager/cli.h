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
    ExitUserError = 1,    // bad arguments, unreadable project, missing file
    ExitDamagedInput = 2, // an input that is damaged or not what it claims
};

struct CliError : std::runtime_error {
    int code;
    CliError(int exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
};

// Each registers its subcommands; the callback of the chosen one stores its
// exit code in `exitCode`.
void addStreamCommands(CLI::App& app, int& exitCode);
void addBuildCommand(CLI::App& app, int& exitCode);
void addInspectCommands(CLI::App& app, int& exitCode);

#endif
