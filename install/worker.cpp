#include "install/worker.h"

#include "install/decode_ahead.h"
#include "install/paths.h"
#include "install/text.h"
#include "install/uninstaller_image.h"
#include "install/upgrade.h"
#include "package/adler32.h"
#include "package/chunk.h"
#include "package/codes.h"
#include "package/plan.h"

namespace {

const char IntegrityQuestion[] = "%s\r\n\r\nFile integrity check has failed. Do you want to continue?";
const char WriteErrorQuestion[] = "Error writing file:\r\n%s%s";
const char CreateErrorQuestion[] = "Error creatig file:\r\n%s%s";
const char TakenBackNotice[] =
    "The installation of %s has ended without a whole uninstaller, so what it installed has been removed.\r\n"
    "Files that replaced older ones stay as the new version.";

struct Worker {
    InstallJob* job;
    const InstallPlatform* p;

    void* context() const { return p->context; }

    int ask(uint32_t style, const char* pattern, const char* first, const char* second = 0) {
        formatText(job->messageText, MessageTextBytes, pattern, first, second);
        return p->ask(p->context, job->messageText, style);
    }

    void pause() {
        if (p->betweenSteps) p->betweenSteps(p->context);
    }

    void progressStep() {
        if (p->showProgress == 0) return;
        ++job->progressDone;
        if (job->progressTotal != 0) p->showProgress(p->context, job->progressDone * 100 / job->progressTotal);
    }

    bool write(FileHandle file, const void* bytes, uint32_t count) {
        return count == 0 || p->writeFile(p->context, file, bytes, count);
    }

    // One run log line made of up to six texts.
    void report(const char* first, const char* second, const char* third = "", const char* fourth = "",
                const char* fifth = "", const char* sixth = "") {
        if (p->report == 0) return;
        char line[ReportLineBytes];
        textCopy(line, sizeof line, first);
        const char* parts[] = {second, third, fourth, fifth, sixth};
        for (const char* part : parts) textAppend(line, sizeof line, part);
        p->report(p->context, line);
    }
};

// The predefined keys by their usual short names, for the run log.
const char* hiveName(uint32_t hive) {
    static const char* const names[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKPD", "HKCC", "HKDD"};
    uint32_t index = hive - 0x80000000u;
    return index < sizeof names / sizeof names[0] ? names[index] : "?";
}

// Creates a folder (its failure is ignored) and lists it when this
// installation made it: a full path, or one relative to the install folder.
void makeFolder(Worker& w, const char* path, bool belowInstallFolder) {
    if (w.p->createFolder(w.context(), path)) noteFolder(&w.job->made, path, belowInstallFolder);
}

// Creates the folders named by the text before each backslash of path at
// index `from` or later.
void createFolderChain(Worker& w, const char* path, uint32_t from, bool belowInstallFolder, char* scratch,
                       uint32_t capacity) {
    textCopy(scratch, capacity, path);
    uint32_t length = textLength(scratch);
    for (uint32_t i = from; i < length; ++i) {
        if (scratch[i] != '\\') continue;
        scratch[i] = 0;
        makeFolder(w, scratch, belowInstallFolder);
        scratch[i] = '\\';
    }
}

// Step 3: the install folder, made and made current.
bool enterInstallFolder(Worker& w) {
    const char* folder = w.job->installFolder;
    for (;;) {
        makeFolder(w, folder, false);
        if (w.p->enterFolder(w.context(), folder)) return true;
        if (w.ask(AskRetryCancel, "Unable to create the directory:\r\n%s", folder) != AnswerRetry) return false;
    }
}

// A question about the file the user knows (not its temporary name), with
// Abort, Retry and Ignore; returns the answer.
int askAboutFile(Worker& w, const char* question, const char* target) {
    const char* folder = w.job->installFolder;
    const char* separator = endsWithBackslash(folder) ? "" : "\\";
    char name[PartNameBytes];
    textCopy(name, sizeof name, separator);
    textAppend(name, sizeof name, target);
    return w.ask(AskAbortRetryIgnore, question, folder, name);
}

int askCannotCreate(Worker& w, const char* target) { return askAboutFile(w, CreateErrorQuestion, target); }

// After a file could not be created: Retry (true), Ignore (true, the
// installation goes on without it) or Abort (false, *stop set).
bool askAgain(Worker& w, const char* target, bool* stop) {
    int answer = askCannotCreate(w, target);
    if (answer == AnswerRetry) return true;
    if (answer == AnswerIgnore) w.job->filesNotWritten = true;
    else *stop = true;
    return false;
}

// Creates "Uninstall.exe", or empties the one that is there, asking on
// failure. Returns false for Abort; *file is NoFile after Ignore.
bool createUninstallerFile(Worker& w, FileHandle* file) {
    bool stop = false;
    do {
        *file = w.p->createFile(w.context(), UninstallerFileName, true, 0);
        if (*file != NoFile) return true;
    } while (askAgain(w, UninstallerFileName, &stop));
    return !stop;
}

// Creates the file a target's data is written to. When no file or folder
// has the target's name (every file of a first installation) that is the
// target itself: one look at the name, and nothing to put in place later.
// Else it is the temporary name beside it, so that the older file stays as
// it was until the new one is whole and checked. The target's folders are
// made when it cannot be created. Asks on failure; returns false for Abort.
// Sets partName, partFile (NoFile after Ignore) and writtenInPlace.
bool createPartFile(Worker& w, const char* target) {
    InstallJob* job = w.job;
    char* name = job->partName;
    bool stop = false;
    do {
        bool taken = false;
        // A name that does not fit cannot be created; asked about as such.
        if (!textCopyWhole(name, PartNameBytes, target)) name[0] = 0;
        job->partFile = w.p->createFile(w.context(), name, false, &taken);
        if (job->partFile == NoFile && !taken) {
            char parents[PartNameBytes];
            createFolderChain(w, target, 1, true, parents, sizeof parents);
            job->partFile = w.p->createFile(w.context(), name, false, &taken);
        }
        job->writtenInPlace = job->partFile != NoFile;
        if (taken) {
            if (!textAppendWhole(name, PartNameBytes, PartNameEnding)) name[0] = 0;
            job->partFile = w.p->createFile(w.context(), name, true, 0);
        }
        if (job->partFile != NoFile) return true;
    } while (askAgain(w, target, &stop));
    return !stop;
}

// Closes and deletes the file being written, which is not in place: under
// its temporary name, or under the target's when no file had that name.
void dropPartFile(InstallJob* job, const InstallPlatform* p) {
    if (job->partFile == NoFile) return;
    p->closeFile(p->context, job->partFile);
    job->partFile = NoFile;
    p->deleteFile(p->context, job->partName);
}

// Builds folder + "\" + name into out; false when it does not fit.
bool joinPath(char* out, uint32_t capacity, const char* folder, const char* name) {
    textCopy(out, capacity, folder);
    if (!endsWithBackslash(out)) textAppend(out, capacity, "\\");
    return textAppendWhole(out, capacity, name);
}

// Decodes the template into the output window, which no file chunk uses
// yet, and keeps its layout for the completion. Only a stream that ends
// after exactly the T bytes its lead names, and a template laid out as the
// completion needs, is sound; anything else is a damaged setup program.
bool unpackTemplate(Worker& w) {
    InstallJob* job = w.job;
    const uint8_t* stream = job->templateStream;
    if (stream == 0 || job->templateStreamLength < StreamLeadBytes) return false;
    uint32_t length = readLittle32(stream + StreamLeadZeros);
    if (length > OutputWindowBytes) return false;
    uint32_t produced = 0;
    int32_t status = w.p->decodeChunk(w.context(), stream, job->templateStreamLength, job->outputWindow, length,
                                      &produced);
    return status == DecodeEnd && produced == length &&
           readTemplateLayout(job->outputWindow, length, &job->templateLayout);
}

// Step 4: "Uninstall.exe" created, its image (the template, then the log)
// started in memory; or none when the template is damaged or the file
// cannot be created and the user goes on without it. Returns
// InstallCompleted to go on, else how the installation ends.
InstallOutcome startUninstaller(Worker& w) {
    InstallJob* job = w.job;
    if (!unpackTemplate(w)) {
        // Nothing is written: a template that is not whole would make an
        // uninstaller that cannot run, in place of one that may be there.
        job->templateLayout.length = 0;
        // Only shown in the question, so a cut path will do.
        joinPath(job->pathText, PathTextBytes, job->installFolder, UninstallerFileName);
        shortenDisplayText(job->pathText);
        return w.ask(AskYesNo, IntegrityQuestion, job->pathText) == AnswerYes ? InstallCompleted : InstallDamaged;
    }
    FileHandle file;
    if (!createUninstallerFile(w, &file)) return InstallNotWritten;
    if (file == NoFile) return InstallCompleted;
    job->uninstallerFile = file;
    job->uninstaller = UninstallerOpen;
    startLog(&job->log, w.p->package, job->outputWindow, job->templateLayout.length, job->productName,
             job->installFolder);
    return InstallCompleted;
}

enum PassResult { PassDone, PassRetry, PassAbort };

// One pass over a file's chunks: read, check, decode and write each. A short
// read or an impossible chunk size stops the reading (the next chunk's place
// is unknown) but not the counting; a decoding that does not reach the
// stream's end is damage as much as a checksum mismatch.
PassResult writeFileData(Worker& w, const FileEntry& entry, bool* damaged, uint32_t* written) {
    InstallJob* job = w.job;
    uint8_t* buffer = job->chunkBuffer;
    uint32_t checksum = 1;
    uint32_t offset = entry.dataOffset;
    bool readable = buffer != 0;
    *damaged = false;
    *written = 0;
    for (uint32_t k = 0; k < entry.chunkCount; ++k) {
        ChunkPiece piece;
        if (readable) readable = obtainChunk(job->ahead, w.p, offset, buffer, job->outputWindow, &piece);
        if (readable) {
            offset = piece.chunk.nextOffset;
            checksum = adler32Join(checksum, piece.checksum, piece.chunk.chunkSize - ChunkMinimumSize);
            if (piece.decodeStatus != DecodeEnd) *damaged = true;
            uint32_t produced = piece.produced;
            if (produced > OutputWindowBytes) produced = OutputWindowBytes;
            job->installedBytes += produced;
            if (job->partFile != NoFile && !w.write(job->partFile, piece.bytes, produced)) {
                int answer = w.ask(AskAbortRetryIgnore, WriteErrorQuestion, job->installFolder, entry.relativePath);
                if (answer == AnswerRetry) return PassRetry;
                if (answer != AnswerIgnore) return PassAbort;
                dropPartFile(job, w.p);
                job->filesNotWritten = true;
            } else if (job->partFile != NoFile) {
                *written += produced;
            }
        }
        w.progressStep();
        w.pause();
    }
    if (!readable || checksum != entry.dataChecksum) *damaged = true;
    return PassDone;
}

// The run log's line for a file: its full path, its size and whether its
// check passed (a file without data has nothing to check).
void reportFile(Worker& w, const char* relativePath, bool placed, uint32_t written, const char* check) {
    char tail[64];
    if (!placed) {
        textCopy(tail, sizeof tail, ", not written");
    } else {
        textCopy(tail, sizeof tail, ", ");
        textAppendNumber(tail, sizeof tail, written);
        textAppend(tail, sizeof tail, " bytes");
    }
    textAppend(tail, sizeof tail, check);
    w.report("file: ", w.job->installFolder, relativePath, tail);
}

// Puts a whole file in place of its target, when it was not written there;
// asks when that cannot be done (the target is held open, is a folder, or is
// read-only). Returns false for Abort; *placed says whether the target now
// holds the new file. A file that took the place of none is listed as made;
// one that replaced an older file is not: it stays as the new version.
bool placeFile(Worker& w, const char* target, bool* placed) {
    InstallJob* job = w.job;
    *placed = true;
    if (job->writtenInPlace) {
        noteFile(&job->made, target);
        return true;
    }
    *placed = false;
    for (;;) {
        if (w.p->moveFile(w.context(), job->partName, target)) {
            *placed = true;
            return true;
        }
        int answer = askCannotCreate(w, target);
        if (answer == AnswerRetry) continue;
        w.p->deleteFile(w.context(), job->partName);
        if (answer != AnswerIgnore) return false;
        job->filesNotWritten = true;
        return true;
    }
}

// Step 7 for one file table entry; returns InstallCompleted to go on. A
// file that is not written whole and sound (Ignore, Abort, No) is deleted,
// which leaves whatever the target held before: nothing, or the older file
// beside which the new one was written under its temporary name. Only a
// file that is in place is logged, since the uninstaller deletes what the
// log lists.
InstallOutcome installFile(Worker& w, const FileEntry& entry) {
    InstallJob* job = w.job;
    textCopy(job->pathText, PathTextBytes, job->installFolder);
    textAppend(job->pathText, PathTextBytes, entry.relativePath);
    shortenDisplayText(job->pathText);
    if (w.p->showFile) w.p->showFile(w.context(), job->pathText);

    if (!createPartFile(w, entry.relativePath)) return InstallNotWritten;

    uint32_t written = 0;
    const char* check = "";
    if (entry.dataOffset == 0) {
        w.progressStep();
        w.pause();
    } else {
        uint32_t doneBefore = job->progressDone;
        uint64_t bytesBefore = job->installedBytes;
        bool damaged = false;
        for (;;) {
            PassResult result = writeFileData(w, entry, &damaged, &written);
            if (result == PassDone) break;
            if (result == PassAbort) {
                dropPartFile(job, w.p);
                return InstallNotWritten;
            }
            // Retry: the file is written again from its start.
            w.p->seekFile(w.context(), job->partFile, 0);
            w.p->endFileHere(w.context(), job->partFile);
            job->progressDone = doneBefore;
            job->installedBytes = bytesBefore;
        }
        check = damaged ? ", check failed" : ", check passed";
        if (damaged && w.ask(AskYesNo, IntegrityQuestion, job->pathText) != AnswerYes) {
            dropPartFile(job, w.p);
            reportFile(w, entry.relativePath, false, 0, check);
            return InstallDamaged;
        }
    }
    bool placed = false;
    if (job->partFile != NoFile) {
        w.p->closeFile(w.context(), job->partFile);
        job->partFile = NoFile;
        if (!placeFile(w, entry.relativePath, &placed)) return InstallNotWritten;
    }
    reportFile(w, entry.relativePath, placed, written, check);
    // A file that was not written stays out of the log, as the uninstaller
    // would delete what is there, the user's own file perhaps; unless the
    // installation this one replaces made it: that copy stays this
    // installation's, to go with its uninstall.
    if (placed || (job->previousLog &&
                   logListsFile(job->previousLog, job->previousLogLength, job->installFolder, entry.relativePath)))
        logFile(&job->log, entry.relativePath);
    return InstallCompleted;
}

// The program group's folders below the user's Programs folder.
void makeGroup(Worker& w, const char* group, char* groupFolder) {
    groupFolder[0] = 0;
    if (group[0] == 0) return;
    char programs[ShortPathBytes];
    if (!w.p->shellFolder(w.context(), FolderPrograms, programs, sizeof programs)) return;
    if (!joinPath(groupFolder, ShortPathBytes, programs, group)) {
        groupFolder[0] = 0;  // beyond the path limit: no group folder
        return;
    }
    char scratch[ShortPathBytes];
    createFolderChain(w, groupFolder, textLength(programs) + 1, false, scratch, sizeof scratch);
    makeFolder(w, groupFolder, false);
}

// The folder a shortcut of this location goes to; false when it is unknown.
bool shortcutFolder(Worker& w, uint8_t location, const char* groupFolder, char* out) {
    void* c = w.context();
    switch (location) {
    case ShortcutDesktop: return w.p->shellFolder(c, FolderDesktop, out, ShortPathBytes);
    case ShortcutStartMenu: return w.p->shellFolder(c, FolderStartMenu, out, ShortPathBytes);
    case ShortcutStartup: return w.p->shellFolder(c, FolderStartup, out, ShortPathBytes);
    case ShortcutQuickLaunch: {
        if (!w.p->shellFolder(c, FolderAppData, out, ShortPathBytes)) return false;
        return textAppendWhole(out, ShortPathBytes, "\\Microsoft\\Internet Explorer\\Quick Launch");
    }
    case ShortcutPrograms:
        if (groupFolder[0] != 0) return textCopy(out, ShortPathBytes, groupFolder) != 0;
        return w.p->shellFolder(c, FolderPrograms, out, ShortPathBytes);
    }
    return false;
}

bool isDosTarget(Worker& w, const char* target) {
    uint8_t head[64] = {0};
    uint32_t headCount = w.p->readFileAt(w.context(), target, 0, head, sizeof head);
    uint8_t signature[2] = {0, 0};
    uint32_t signatureCount = 0;
    if (headCount >= 0x40) {
        uint32_t at = head[0x3C] | (head[0x3D] << 8) | (head[0x3E] << 16) | (static_cast<uint32_t>(head[0x3F]) << 24);
        signatureCount = w.p->readFileAt(w.context(), target, at, signature, 2);
    }
    return isDosProgram(head, headCount, signature, signatureCount);
}

const PackageExtension* extensionOf(const InstallJob* job) {
    return job->extension && job->extension->present ? job->extension : 0;
}

// The install folder as {app} stands for it.
void appFolder(const InstallJob* job, char* out, uint32_t capacity) {
    appFolderText(out, capacity, job->installFolder);
}

void makeShortcut(Worker& w, uint32_t index, uint8_t location, const char* target, const char* groupFolder) {
    char folder[ShortPathBytes];
    if (!shortcutFolder(w, location, groupFolder, folder)) return;
    ShortcutDetails details;
    const PackageExtension* extension = extensionOf(w.job);
    if (extension) findShortcutDetails(extension, index, &details);
    else details = ShortcutDetails();
    bool pif = needsPifLink(target, isExeTarget(target) && isDosTarget(w, target));
    char name[ShortPathBytes];
    if (details.name) {
        textCopy(name, sizeof name, details.name);
        if (!textAppendWhole(name, sizeof name, pif ? ".pif" : ".lnk")) return;
    } else {
        linkName(name, sizeof name, target, pif);
    }
    char link[ShortPathBytes];
    if (!joinPath(link, sizeof link, folder, name)) return;
    char current[ShortPathBytes];
    char fullTarget[ShortPathBytes];
    if (!w.p->currentFolder(w.context(), current, sizeof current)) return;
    if (!joinPath(fullTarget, sizeof fullTarget, current, target)) return;

    ShortcutLook look = {details.parameters, fullTarget, 0, details.description};
    char icon[ShortPathBytes];
    if (details.icon) {
        if (!joinPath(icon, sizeof icon, current, details.icon)) return;
        look.iconPath = icon;
        look.iconIndex = details.iconIndex;
    }
    // The link's command line holds at most this much.
    char arguments[1024];
    if (details.parameters && (details.flags & ShortcutExpandParameters)) {
        char here[ShortPathBytes];
        appFolder(w.job, here, sizeof here);
        if (!expandAppFolder(arguments, sizeof arguments, details.parameters, here)) return;
        look.arguments = arguments;
    }
    bool existed = w.p->pathExists(w.context(), link);
    w.p->createShortcut(w.context(), fullTarget, link, &look);
    if (!existed && w.p->pathExists(w.context(), link)) noteLink(&w.job->made, link);
    logShortcut(&w.job->log, link);
    w.report("shortcut: ", link, " to ", fullTarget);
}

// Lists the keys above subkey that are not there, which creating it makes
// too, the outermost first.
void noteMissingParents(Worker& w, uint32_t hive, const char* subkey) {
    char parent[ShortPathBytes * 4];
    if (!textCopyWhole(parent, sizeof parent, subkey)) return;
    for (uint32_t i = 1; parent[i] != 0; ++i) {
        if (parent[i] != '\\') continue;
        parent[i] = 0;
        RegistryKey key = w.p->openKey(w.context(), hive, parent);
        if (key != 0) w.p->closeKey(w.context(), key);
        else noteKey(&w.job->made, hive, parent, true, false, "");
        parent[i] = '\\';
    }
}

void setRegistryValue(Worker& w, const RegistryRecord& record, uint32_t index) {
    RegistryKey key = w.p->openKey(w.context(), record.hive, record.subkey);
    uint8_t flag = KeyOpened;
    if (key == 0) {
        noteMissingParents(w, record.hive, record.subkey);
        key = w.p->createKey(w.context(), record.hive, record.subkey);
        flag = KeyCreated;
    }
    const bool created = flag == KeyCreated;
    // A key the version before made is still the product's: it goes with
    // this version's uninstall.
    const InstallJob* job = w.job;
    if (flag == KeyOpened && job->previousLog &&
        logCreatedKey(job->previousLog, job->previousLogLength, record.hive, record.subkey))
        flag = KeyCreated;
    logRegistryKey(&w.job->log, flag, record.hive, record.subkey);
    logRegistryValue(&w.job->log, record.valueName);
    w.report("registry value: ", hiveName(record.hive), "\\", record.subkey, ", ",
             record.valueName ? record.valueName : "(default)");
    if (key == 0) return;
    // String values count their terminating zero, as the registry expects.
    const void* data = record.valueData;
    uint32_t size = record.valueType == RegistryDword ? 4 : record.valueLength + 1;
    const PackageExtension* extension = extensionOf(w.job);
    if (extension && expandsValue(extension, index)) {
        // A value that would not fit whole is not set: cut, it would name
        // another place.
        char here[ShortPathBytes * 4];
        appFolder(w.job, here, sizeof here);
        char* expanded = w.job->pathText;
        bool whole = expandAppFolder(expanded, PathTextBytes, reinterpret_cast<const char*>(data), here);
        data = expanded;
        size = whole ? textLength(expanded) + 1 : 0;
    }
    if (size != 0) w.p->setValue(w.context(), key, record.valueName, record.valueType, data, size);
    noteKey(&w.job->made, record.hive, record.subkey, created, size != 0, record.valueName);
    w.p->closeKey(w.context(), key);
}

void setText(Worker& w, RegistryKey key, const char* name, const char* text) {
    if (text) w.p->setValue(w.context(), key, name, RegistryString, text, textLength(text) + 1);
}

void setNumber(Worker& w, RegistryKey key, const char* name, uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    w.p->setValue(w.context(), key, name, RegistryDword, bytes, 4);
}

// The uninstall key's path below its hive, formed in the message text.
const char* formUninstallKey(InstallJob* job) {
    formatText(job->messageText, MessageTextBytes, UninstallKeyPattern, CurrentVersionKey,
               uninstallKeyName(job->productName, extensionOf(job)));
    return job->messageText;
}

// The log's record of the uninstall key and its extension, written before
// "Uninstall.exe" is, since the entry is made only once that file is whole.
void logUninstallEntry(Worker& w) {
    InstallJob* job = w.job;
    const PackageExtension* extension = extensionOf(job);
    const char* key = formUninstallKey(job);
    logUninstallKey(&job->log, entryHive(job->target), key);
    // An uninstaller reading an older log forms the key from the product
    // name; the log says so when the app id names another, and how the
    // installation reached the system when it is not the 32-bit view for
    // all users.
    logExtension(&job->log, extension && extension->appId ? key : 0, logSettingsFor(job->target));
}

// The entry in the system's list of installed programs: one per app id,
// whatever folder was chosen, so a later version finds and replaces it.
void registerUninstaller(Worker& w) {
    InstallJob* job = w.job;
    const PackageExtension* extension = extensionOf(job);
    const char* key = formUninstallKey(job);
    uint32_t hive = entryHive(job->target);
    RegistryKey handle = w.p->createKey(w.context(), hive, key);
    if (handle != 0) {
        setText(w, handle, "DisplayName", job->productName);
        // Quoted: the folder may hold spaces, and an unquoted path would let
        // a program planted at a shorter prefix run in its place.
        char* text = job->pathText;
        formatText(text, PathTextBytes, "\"%s%s\"", job->installFolder, UninstallerFileName);
        setText(w, handle, "UninstallString", text);
        // The same command for deployment tools, which remove a product
        // without anyone watching.
        textAppend(text, PathTextBytes, " /s");
        setText(w, handle, "QuietUninstallString", text);
        // The uninstaller carries the product's icon; a project may name a
        // file of its own instead.
        const char* icon = extension && extension->uninstallIcon ? extension->uninstallIcon : UninstallerFileName;
        formatText(text, PathTextBytes, "%s%s", job->installFolder, icon);
        setText(w, handle, "DisplayIcon", text);
        appFolder(job, text, PathTextBytes);
        setText(w, handle, "InstallLocation", text);
        setNumber(w, handle, "EstimatedSize", static_cast<uint32_t>((job->installedBytes + 1023) / 1024));
        setNumber(w, handle, "NoModify", 1);
        setNumber(w, handle, "NoRepair", 1);
        if (extension) {
            setText(w, handle, "DisplayVersion", extension->version);
            setText(w, handle, "Publisher", extension->publisher);
            setText(w, handle, "URLInfoAbout", extension->aboutUrl);
            setText(w, handle, "HelpLink", extension->helpUrl);
        }
        w.p->closeKey(w.context(), handle);
    }
    w.report("uninstall entry: ", hiveName(hive), "\\", key);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Completes the image in memory: the log with its open lists closed, the
// manifest copy after it, the zeros to the file's end and the corrected
// headers. False when the image is not whole (memory ran out).
bool completeImage(InstallJob* job, const InstallPlatform* p, UninstallerCompletion* plan) {
    UninstallLog& log = job->log;
    closeLog(&log);
    log.sealed = true;
    planCompletion(job->templateLayout, log.length, job->manifestLength, p->timeStamp(p->context), plan);
    ByteStore& image = log.image;
    uint32_t logEnd = job->templateLayout.length + log.length;
    if (image.length != logEnd || !storeReserve(&image, plan->fileEnd - logEnd)) return false;
    static const uint8_t zeros[8] = {0};
    storeAppend(&image, zeros, plan->manifestOffset - logEnd);
    storeAppend(&image, job->manifest, job->manifestLength);
    while (image.length < plan->fileEnd) {
        uint32_t n = plan->fileEnd - image.length;
        storeAppend(&image, zeros, n < sizeof zeros ? n : sizeof zeros);
    }
    for (const HeaderField& field : plan->fields) put32(image.bytes + field.offset, field.value);
    return image.length == plan->fileEnd;
}

// Writes "Uninstall.exe" whole, in one piece. A write that fails (a full
// disk) is asked about as for any file: Retry writes it again from its
// start; Ignore and Abort delete it, since an uninstaller cut short cannot
// run, and go on or end without one. Returns false for Abort; afterwards
// the uninstaller is whole or there is none.
bool writeUninstaller(InstallJob* job, const InstallPlatform* p) {
    if (job->uninstaller != UninstallerOpen) return true;
    Worker w = {job, p};
    UninstallerCompletion plan;
    bool whole = completeImage(job, p, &plan);
    FileHandle file = job->uninstallerFile;
    const char* separator = endsWithBackslash(job->installFolder) ? "" : "\\";
    for (;;) {
        if (whole && p->seekFile(p->context, file, 0) && p->endFileHere(p->context, file) &&
            w.write(file, job->log.image.bytes, plan.fileEnd))
            break;
        int answer = askAboutFile(w, WriteErrorQuestion, UninstallerFileName);
        if (answer == AnswerRetry) continue;
        p->closeFile(p->context, file);
        job->uninstallerFile = NoFile;
        p->deleteFile(p->context, UninstallerFileName);
        job->uninstaller = UninstallerNone;
        job->filesNotWritten = true;
        w.report("file: ", job->installFolder, separator, UninstallerFileName, ", not written, the uninstaller");
        return answer == AnswerIgnore;
    }
    p->closeFile(p->context, file);
    job->uninstallerFile = NoFile;
    job->uninstaller = UninstallerWhole;
    char size[24] = ", ";
    textAppendNumber(size, sizeof size, plan.fileEnd);
    w.report("file: ", job->installFolder, separator, UninstallerFileName, size, " bytes, the uninstaller");
    return true;
}

// What the installed copy made and this installation did not goes, compared
// with this installation's log.
void removePreviousLeftovers(InstallJob* job, const InstallPlatform* p) {
    removeLeftovers(p, job->previousLog, job->previousLogLength, logData(&job->log), job->log.length);
}

// An installation that ends with no whole uninstaller leaves nothing that
// could remove it later, so it takes away what it made itself. When that
// was more than folders it says so, and ends with InstallNotWritten.
InstallOutcome takeBack(Worker& w, InstallOutcome code) {
    InstallJob* job = w.job;
    char* folder = job->installFolder;
    if (!endsWithBackslash(folder)) textAppend(folder, InstallFolderBytes, "\\");
    // No folder can be removed while it is the current one: the root of the
    // drive (or of the network share) is made current instead.
    char* root = job->pathText;
    textCopy(root, PathTextBytes, folder);
    uint32_t backslashes = root[0] == '\\' && root[1] == '\\' ? 4 : 1;
    for (uint32_t i = 0; root[i] != 0; ++i) {
        if (root[i] == '\\' && --backslashes == 0) {
            root[i + 1] = 0;
            break;
        }
    }
    w.p->enterFolder(w.context(), root);
    undoMade(&job->made, w.p, folder, job->pathText, PathTextBytes);
    if (!job->made.installed) return code;
    w.ask(TellError, TakenBackNotice, job->productName);
    return InstallNotWritten;
}

// An installation that ends before its end: "Uninstall.exe" is completed
// with what was made, without an entry; without a whole one, what was made
// is taken away.
InstallOutcome endEarly(Worker& w, InstallOutcome code) {
    dropPartFile(w.job, w.p);
    writeUninstaller(w.job, w.p);
    return w.job->uninstaller == UninstallerWhole ? code : takeBack(w, code);
}

InstallOutcome install(Worker& w) {
    InstallJob* job = w.job;
    const InstallPlatform* platform = w.p;
    char* folder = job->installFolder;
    w.report("install folder: ", folder);

    // The folder chain: every folder above the install folder, from the one
    // after the drive's root (index 3) on.
    createFolderChain(w, folder, 3, false, job->pathText, PathTextBytes);
    if (!enterInstallFolder(w)) return InstallNotWritten;

    InstallOutcome started = startUninstaller(w);
    if (started != InstallCompleted) return endEarly(w, started);

    if (!endsWithBackslash(folder)) textAppend(folder, InstallFolderBytes, "\\");
    job->progressDone = 0;
    job->progressTotal = 0;
    job->installedBytes = 0;
    if (platform->showProgress) progressTotal(job->plan, job->planEnd, &job->progressTotal);

    // Each list ends at its end marker; a record that runs past the decoded
    // configuration (start-up checks the plan, so only a damaged one) ends
    // it as well.
    PlanCursor plan = {job->plan, job->planEnd};
    FileEntry entry;
    while (readFileEntry(&plan, &entry) == PackageOk) {
        InstallOutcome code = installFile(w, entry);
        if (code != InstallCompleted) return endEarly(w, code);
    }

    char* group = 0;
    if (readGroupPath(&plan, &group) != PackageOk || group == 0) group = const_cast<char*>("");
    char groupFolder[ShortPathBytes];
    makeGroup(w, group, groupFolder);
    logGroup(&job->log, group);

    ShortcutRecord shortcut;
    for (uint32_t i = 0; readShortcut(&plan, &shortcut) == PackageOk; ++i) {
        w.pause();
        makeShortcut(w, i, shortcut.location, shortcut.targetPath, groupFolder);
    }
    logShortcutsEnd(&job->log);

    RegistryRecord record;
    for (uint32_t i = 0; readRegistryRecord(&plan, &record) == PackageOk; ++i) {
        w.pause();
        setRegistryValue(w, record, i);
    }
    char* finishText = 0;
    if (readFinishText(&plan, &finishText) == PackageOk && finishText != 0) job->finishText = finishText;
    job->finishingSection = plan.position;

    w.pause();
    // Ended while held (the wizard was closed): that end has dealt with
    // "Uninstall.exe" already.
    if (job->log.sealed) return InstallNotWritten;
    // The entry is made only once "Uninstall.exe" is whole: without it
    // (Ignore, or a damaged template answered Yes) it would name a program
    // that is not there or cannot run, or an older one whose log lists
    // another installation.
    if (job->uninstaller == UninstallerOpen) logUninstallEntry(w);
    if (!writeUninstaller(job, platform)) return takeBack(w, InstallNotWritten);
    if (job->uninstaller == UninstallerWhole) {
        registerUninstaller(w);
        if (job->previousLog) removePreviousLeftovers(job, platform);
    }
    return job->filesNotWritten ? InstallSomeNotWritten : InstallCompleted;
}

}  // namespace

const char* uninstallKeyName(const char* productName, const PackageExtension* extension) {
    return extension && extension->present && extension->appId ? extension->appId : productName;
}

bool endInstallEarly(InstallJob* job, const InstallPlatform* platform) {
    stopDecodeAhead(job->ahead);
    job->ahead = 0;
    Worker w = {job, platform};
    // Completed stands for the end the caller chose; it comes back as
    // NotWritten only when what was made has been taken away.
    return endEarly(w, InstallCompleted) == InstallNotWritten;
}

InstallOutcome runInstall(InstallJob* job, const InstallPlatform* platform) {
    Worker w = {job, platform};
    job->uninstaller = UninstallerNone;
    job->uninstallerFile = NoFile;
    job->log.phase = LogEnded;
    job->log.sealed = false;
    job->log.length = 0;
    storeStart(&job->log.image, platform->package);
    madeStart(&job->made, platform->package);
    job->partFile = NoFile;
    job->finishingSection = 0;
    job->finishText = "";
    job->filesNotWritten = false;
    InstallOutcome code = install(w);
    storeRelease(&job->log.image);
    storeRelease(&job->made.store);
    return code;
}
