// The install worker's test fixtures: an installation plan with the
// package chunks it points at, and one installation run over the fake
// machine with every buffer the worker is handed.
#ifndef SOLOSETUP_TESTS_INSTALL_INSTALL_FIXTURE_H
#define SOLOSETUP_TESTS_INSTALL_INSTALL_FIXTURE_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "install/worker.h"
#include "package/adler32.h"
#include "template_fixture.h"

inline Bytes textBytes(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline void appendNumber(Bytes& to, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes an installation plan and the package chunks it points at. The fake
// decoder stores bytes as they are, so a chunk's body is its content.
struct PlanBuilder {
    Bytes& package;
    Bytes plan;

    void file(const std::string& path, const std::vector<Bytes>& chunks, bool damaged = false) {
        append(plan, textBytes(path));
        if (chunks.empty()) {
            appendNumber(plan, 0, 4);
            return;
        }
        uint32_t offset = package.size();
        uint32_t checksum = 1;
        for (const Bytes& body : chunks) {
            appendNumber(package, body.size() + 10, 4);
            append(package, body);
            checksum = adler32Update(checksum, body.data(), body.size());
        }
        appendNumber(plan, offset, 4);
        appendNumber(plan, chunks.size(), 2);
        appendNumber(plan, damaged ? checksum ^ 1 : checksum, 4);
    }
    void endFiles() { plan.push_back(0); }
    void group(const std::string& g) {
        append(plan, textBytes(g));
        if (!g.empty()) plan.push_back(0);
    }
    void shortcut(char location, const std::string& target) {
        plan.push_back(location);
        append(plan, textBytes(target));
    }
    void endShortcuts() { plan.push_back(0); }
    void value(uint32_t hive, uint8_t kind, const std::string& subkey, const std::string& name, const Bytes& data) {
        appendNumber(plan, hive, 4);
        plan.push_back(kind);
        append(plan, textBytes(subkey));
        if (!(kind & 0x80)) append(plan, textBytes(name));
        append(plan, data);
    }
    void end(const std::string& finishText = "") {
        appendNumber(plan, 0, 4);
        append(plan, textBytes(finishText));
        plan.push_back(0x01);  // first byte of the finishing section
    }
};

inline Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return b;
}

// One installation run over the fake machine.
struct Installation {
    FakeMachine machine;
    Bytes package = Bytes(4096, 0xEE);  // stands for the executable image
    PlanBuilder builder{package, {}};
    Bytes templ = makeTemplate(8088, 1154);
    // As the setup program carries it: six zeros and T, then the stored
    // body, which for the fake decoder is the template itself.
    Bytes templateStream;
    Bytes manifest = pattern(1154, 3);
    std::string productName = "Prod";
    std::vector<char> folder = std::vector<char>(InstallFolderBytes, 0);
    std::vector<char> pathText = std::vector<char>(PathTextBytes, 0);
    std::vector<char> messageText = std::vector<char>(MessageTextBytes, 0);
    Bytes chunkBuffer = Bytes(ChunkBufferBytes, 0);
    Bytes outputWindow = Bytes(OutputWindowBytes, 0);
    InstallJob job = {};
    InstallPlatform platform = {};

    // Sets up the job and the platform; a test may then change a hook.
    void prepare(const std::string& installFolder) {
        std::strcpy(folder.data(), installFolder.c_str());
        machine.package = package;
        platform = machine.platform();
        job.productName = productName.c_str();
        job.installFolder = folder.data();
        job.plan = builder.plan.data();
        job.planEnd = builder.plan.data() + builder.plan.size();
        templateStream = Bytes(6, 0);
        appendNumber(templateStream, templ.size(), 4);
        append(templateStream, templ);
        job.templateStream = templateStream.data();
        job.templateStreamLength = templateStream.size();
        job.manifest = manifest.data();
        job.manifestLength = manifest.size();
        job.chunkBuffer = chunkBuffer.data();
        job.outputWindow = outputWindow.data();
        job.pathText = pathText.data();
        job.messageText = messageText.data();
    }

    InstallOutcome run(const std::string& installFolder) {
        prepare(installFolder);
        return runInstall(&job, &platform);
    }

    // A plan of the given files with no group, shortcuts or registry values.
    void filesOnly(const std::vector<std::pair<std::string, std::vector<Bytes>>>& files) {
        for (const auto& f : files) builder.file(f.first, f.second);
        builder.endFiles();
        builder.group("");
        builder.endShortcuts();
        builder.end();
    }

    const Bytes& file(const std::string& path) { return machine.files.at(path); }

    // The uninstaller's log as the header describes it: RCDATA 1's size from T on.
    Bytes uninstallLog(const std::string& path) {
        const Bytes& u = file(path);
        uint32_t size = get32(u, 0x1134);
        return Bytes(u.begin() + 8088, u.begin() + 8088 + size);
    }
};

#endif
