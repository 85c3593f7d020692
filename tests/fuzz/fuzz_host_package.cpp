// libFuzzer target for the host readers as solosetup's list, verify and
// extract call them, the PE layout reader and the pictures' headers
// included: the input (in the forms of fuzz_package.h) is written as a file
// and each command runs on it in-process. Each ends with success or with
// solosetup's own error, naming the file, exit code 1 or 2, never another
// exception; the commands agree with each other and with the setup
// program's own path check; extract writes nothing outside its folder.
#include "tests/fuzz/fuzz_package.h"
#include "tests/fuzz/fuzz_scratch.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "package/plan_paths.h"
#include "package/setup_config.h"
#include "packager/cli.h"
#include "packager/package_file.h"

namespace fs = std::filesystem;

namespace {

struct Place {
    FuzzScratch scratch;
    fs::path dir = scratch.dir;
    fs::path exe = dir / "setup.exe";
    fs::path out = dir / "out";
    Place() {
        // The listings are not what is checked.
        check(std::freopen("/dev/null", "w", stdout) != nullptr);
    }
};

int run(const Place& place, std::vector<std::string> args) {
    CLI::App app{"solosetup"};
    app.require_subcommand(1);
    addExamineCommands(app);
    std::vector<const char*> argv = {"solosetup"};
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CliError& e) {
        check(e.code == ExitUserError || e.code == ExitDamagedInput);
        check(std::string(e.what()).compare(0, place.exe.string().size(), place.exe.string()) == 0);
        return e.code;
    }
    return ExitSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    std::vector<uint8_t> file = programFile(data, size);
    {
        FILE* f = std::fopen(place.exe.c_str(), "wb");
        check(f != nullptr);
        check(file.empty() || std::fwrite(file.data(), 1, file.size(), f) == file.size());
        check(std::fclose(f) == 0);
    }
    std::string exe = place.exe.string();
    int listed = run(place, {"list", exe});
    check(run(place, {"list", "--json", exe}) == listed);
    // A few bytes can name many chunks of a megabyte each, and several files
    // can share them: the data commands run only on plans of few chunks, to
    // keep each run short and its output small.
    size_t chunks = 0;
    try {
        const PlanFiles files = loadPackageBytes(exe, file).config.files;
        for (size_t i = 0; i < files.size(); ++i) chunks += files[i].chunkCount;
    } catch (const CliError&) {}
    if (chunks > 64) return 0;
    int verified = run(place, {"verify", exe});
    std::error_code ec;
    fs::remove_all(place.out, ec);
    int extracted = run(place, {"extract", exe, "-d", place.out.string()});
    // list reads no file data, so only a package it refuses is sure to fail
    // verify. What verify refuses extract refuses too; extract may refuse
    // more, for a file whose name another file needs as a folder.
    if (listed != ExitSuccess) check(verified == listed);
    if (verified != ExitSuccess) check(extracted == verified);
    else check(extracted == ExitSuccess || extracted == ExitDamagedInput);
    for (const auto& e : fs::directory_iterator(place.dir)) check(e.path() == place.exe || e.path() == place.out);

    // The marks of the host tools and the setup program's refusal agree.
    if (listed == ExitSuccess || verified == ExitDamagedInput) {
        try {
            LoadedPackage p = loadPackageBytes(exe, file);
            SetupConfig setup{};
            check(parseConfiguration(p.decoded.data(), p.decodedSize, &setup) == PackageOk);
            PackageAccess access = p.access();
            int32_t status = checkPlanPaths(&setup, &access, nullptr);
            if (status != PackageNoMemory) check((status == PackageOk) == (p.pathProblems() == 0));
            check((listed == ExitSuccess) == (p.pathProblems() == 0));
        } catch (const CliError&) {
            check(listed != ExitSuccess);
        }
    }
    return 0;
}
