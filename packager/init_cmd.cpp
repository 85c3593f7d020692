// solosetup init: a first project file for a folder of files, commented so
// that a vendor can read what each field does, and one that builds at once.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "packager/cli.h"
#include "packager/windows_names.h"

namespace fs = std::filesystem;

namespace {

struct InitOptions {
    std::string folder;
    std::string output;
};

std::string tomlString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            // An escape takes six characters and the terminating zero, so eight bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A folder name Windows accepts, for the install folder and the program
// group: what it forbids becomes "_", trailing dots and spaces go.
std::string windowsName(std::string name) {
    for (char& c : name)
        if (std::string("<>:\"/\\|?*").find(c) != std::string::npos || static_cast<unsigned char>(c) < 0x20) c = '_';
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // The check comes after the replacements, so it judges the final name. "Tool: Pro." becomes
    // "Tool_ Pro", while a name made only of dots ends up empty and becomes "Product".
    if (name.empty() || !checkRelativePath(name).empty()) name = "Product";
    return name;
}

// The files a "FOLDER/**" pattern takes, in its order: names below the
// folder, none beginning with a dot.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // Opening and advancing report through ec instead of throwing, and an error ends the walk.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name[0] == '.') {
            // Skipping the entry alone would still descend into a dot folder and list its files,
            // so the pending descent is cancelled too.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) found.push_back(it->path().lexically_relative(folder).generic_string());
    }
    // Directory order is arbitrary. Sorting makes the result repeatable and so also decides which
    // .exe init picks for the shortcut.
    std::sort(found.begin(), found.end());
    return found;
}

// Makes all its checks before it writes: the folder must exist, the project file must not, the
// project file must lie outside the folder, and the folder must hold at least one file. Each
// failure throws CliError, so a refused call leaves the disk as it was.
void init(const InitOptions& o) {
    std::error_code ec;
    fs::path folder = fs::absolute(o.folder).lexically_normal();
    // "app/" stays with a trailing slash after normalising and then has an empty file name; its
    // parent path is the folder itself, whose name is needed below.
    if (folder.filename().empty()) folder = folder.parent_path();
    if (!fs::is_directory(folder, ec)) throw CliError(ExitUserError, o.folder + ": no such folder");
    std::string name = folder.filename().string();
    std::string output = o.output.empty() ? name + ".toml" : o.output;
    fs::path project = fs::absolute(output).lexically_normal();
    if (fs::exists(project, ec)) throw CliError(ExitUserError, output + ": exists already; give another -o");
    fs::path base = project.parent_path();
    // The path from the project file's folder to the files, used in the source pattern: for
    // /w/out/app.toml and /w/app it is "../app".
    std::string relative = folder.lexically_relative(base).generic_string();
    // The slash belongs to the comparison. Without it /w/app.toml would count as lying in /w/app,
    // and the default output beside the folder would be refused.
    if (project.string().compare(0, folder.string().size() + 1, folder.string() + "/") == 0)
        throw CliError(ExitUserError, output + ": lies in " + o.folder +
                                          ", whose files it would pack with itself; write it beside the folder");
    std::vector<std::string> files = filesBelow(folder);
    if (files.empty()) throw CliError(ExitUserError, o.folder + ": holds no files to install");
    std::string program;
    for (const std::string& f : files) {
        std::string lower = f;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Only the copy is put in lower case, so "Tool.EXE" matches but the shortcut keeps the
        // file's own spelling. The first match in sorted order wins, and files in subfolders count
        // as well.
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) {
            program = f;
            break;
        }
    }

    std::string product = name;
    std::replace(product.begin(), product.end(), '\\', '-');
    if (product.size() > 159) product.resize(159);
    // One name serves both as the program group and as the install folder. It is made from the
    // product name, which itself may keep characters that a folder name cannot have.
    std::string place = windowsName(product);
    std::string stem = project.stem().string();
    // The order of the text matters: in TOML a key belongs to the table header above it, so
    // product_name, welcome_text and program_group must come before [install_folder]. Values go
    // through tomlString, since folder and file names may hold quotes or backslashes.
    std::string text = "# The setup program of " + product + ": `solosetup build " + project.filename().string() +
                       "` makes " + stem +
                       "-setup.exe.\n"
                       "# Every field is described in the project file reference (project-file.md\n"
                       "# of solosetup's documentation); `solosetup try " +
                       stem +
                       "-setup.exe` tries it.\n"
                       "\n"
                       "# The product's name: in the wizard, in messages and in the system's list\n"
                       "# of installed programs.\n"
                       "product_name = " +
                       tomlString(product) +
                       "\n"
                       "# The text of the wizard's first page.\n"
                       "welcome_text = " +
                       tomlString("This will install " + product + " on your computer.") +
                       "\n"
                       "# The folder of the shortcuts below the user's Programs menu.\n"
                       "program_group = " +
                       tomlString(place) +
                       "\n"
                       "\n"
                       "# Where the files go: this folder below Program Files, which the user\n"
                       "# can change in the wizard.\n"
                       "[install_folder]\n"
                       "base = \"program-files\"\n"
                       "relative = " +
                       tomlString(place) +
                       "\n"
                       "\n"
                       "# Every file below " +
                       relative + " (" + std::to_string(files.size()) +
                       " now), in its folders; names beginning with\n"
                       "# a dot are left out.\n"
                       "[[files]]\n"
                       "source = " +
                       tomlString(relative + "/**") + "\n";
    // Without an .exe no shortcut table is written. The target is the program's path below the
    // folder, with forward slashes, as filesBelow gives it.
    if (!program.empty())
        text +=
            "\n"
            "# A shortcut to the program in the program group.\n"
            "[[shortcuts]]\n"
            "location = \"program-group\"\n"
            "target = " +
            tomlString(program) + "\n";
    text +=
        "\n"
        "# A shortcut to the uninstaller beside it, a licence page and what the\n"
        "# finished page opens are a few lines more, for instance:\n"
        "# [[shortcuts]]\n"
        "# location = \"program-group\"\n"
        "# target = \"Uninstall.exe\"\n"
        "# licence_file = \"licence.txt\"      (at the top, before the first [table])\n";
    std::ofstream out(project, std::ios::binary);
    out << text;
    out.close();
    // The stream is tested after close, because buffered text may fail to reach the disk only
    // then. Removing the partial file also matters for the next run, which would otherwise stop at
    // "exists already".
    if (!out) {
        fs::remove(project, ec);
        throw CliError(ExitUserError, output + ": cannot be written");
    }
    std::printf("%s: %zu files below %s%s\n", output.c_str(), files.size(), relative.c_str(),
                program.empty() ? "" : (", a shortcut to " + program).c_str());
}

}  // namespace

void addInitCommand(CLI::App& app) {
    auto options = std::make_shared<InitOptions>();
    CLI::App* cmd = app.add_subcommand("init", "Write a commented project file for the files of a folder");
    cmd->add_option("folder", options->folder, "Folder of the files to install")->required();
    cmd->add_option("-o,--output", options->output, "Project file to write (default: FOLDER's name with .toml, here)");
    // The options are bound by reference and filled in when the command line is parsed, after this
    // function has returned. The callback's copy of the shared pointer keeps them alive until
    // then.
    cmd->callback([options]() { init(*options); });
}
