// Faults thrown at the real program: full disks, write-protected files and directories,
// directories that vanish, kills and signals at every screen, a misbehaving converter and
// hostile file names. Each case checks that no file of the user's was lost or changed and
// that the terminal was left as it was found.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "dos/dos_names.h"
#include "e2e/harness.h"
#include "slots/slot_table.h"
#include "support/bank_fixture.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// ---- Files

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Control and non-ASCII bytes of a host name as \xNN, so failure messages stay readable.
std::string printable(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c >= 32 && c < 127) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

// Every file under a root, hidden ones too, by path relative to the root.
using Tree = std::map<std::string, Bytes>;

// In one read: the sanitizer builds take long over a byte at a time.
Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

Tree snapshot(const std::string& root) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            tree[fs::relative(it->path(), root).string()] = readWhole(it->path().string());
        else if (it->is_fifo(error))  // the converter's output pipe: never read, it would wait
            tree[fs::relative(it->path(), root).string()] = Bytes{};
    return tree;
}

testing::AssertionResult sameTree(const Tree& actual, const Tree& expected) {
    std::string problems;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end())
            problems += "\n  missing: " + printable(name);
        else if (found->second != bytes)
            problems += "\n  changed: " + printable(name) + " (" +
                        std::to_string(found->second.size()) + " bytes, " +
                        std::to_string(bytes.size()) + " expected)";
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) problems += "\n  added: " + printable(name);
    if (problems.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the files differ:" << problems;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A staging file of the program: a sound's name with .RAW, in any letter case.
bool isStagingName(const std::string& name) {
    for (int k = 1; k <= slotCount; ++k)
        if (upper(name) == std::string(soundNames[k]) + ".RAW") return true;
    return false;
}

// The hidden temporary beside a file that is being replaced.
bool isTemporaryName(const std::string& name) {
    return name.rfind(".quaverly-", 0) == 0;
}

// A host directory of executables, open to the unprivileged user.
struct Tools {
    TempDir dir;
    Tools() { chmod(dir.path.c_str(), 0755); }
    std::string add(const std::string& name, const std::string& script) const {
        std::string path = dir / name;
        writeHostText(path, "#!/bin/sh\n" + script);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string operator/(const std::string& name) const { return dir / name; }
};

std::string hostPathVariable() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

// The host program of this name on PATH, or "".
std::string onPath(const std::string& name) {
    std::stringstream directories(hostPathVariable());
    std::string directory;
    while (std::getline(directories, directory, ':'))
        if (!directory.empty() && access((directory + "/" + name).c_str(), X_OK) == 0)
            return directory + "/" + name;
    return "";
}

bool running(pid_t pid) {
    std::string stat = readHostText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits until the processes whose ids a stand-in converter wrote (one a line) have ended,
// so that nothing writes into the directories while they are compared.
void waitForConverters(const std::string& pidFile) {
    std::stringstream pids(readHostText(pidFile));
    pid_t pid;
    while (pids >> pid)
        for (int k = 0; k < 1000 && running(pid); ++k)
            std::this_thread::sleep_for(milliseconds(10));
}

// Waits until no process works in the directory (its current directory), at most 10 s.
void waitForProcessesIn(const std::string& directory) {
    const std::string wanted = fs::canonical(directory).string();
    for (int k = 0; k < 1000; ++k) {
        bool any = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
            if (!error && cwd == wanted && running(std::atoi(entry.path().filename().c_str())))
                any = true;
        }
        if (!any) return;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// ---- The game directory of every case

constexpr uint32_t gameSeed = 11;

Bytes builtBank(uint8_t fill, int length) {
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(length, static_cast<uint8_t>(fill + k));
    return makePlainBank(slots);
}

// A tmpfs of the given size over a directory, when the test may mount one.
struct Tmpfs {
    std::string path;
    bool mounted = false;
    Tmpfs(const std::string& path, long bytes) : path(path) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

struct SceneOptions {
    bool backup = true;  // ORIGINAL.SND is there (else only GRIVO.SND)
    long diskBytes = 0;  // the game directory is a tmpfs of this size
};

// The game's bank and its backup, a bank built earlier, files of the user's (one bearing a
// staging name), QUAVERLY.DAT naming a folder of WAVs, and a folder of other banks.
struct Scene {
    GameDir game;
    std::unique_ptr<Tmpfs> disk;
    Sounds sounds;  // per slot, what a build copies from ORIGINAL.SND
    Bytes original = makeOriginalBank(gameSeed, &sounds);
    Bytes earlier = builtBank(60, 40);
    Bytes loud = builtBank(120, 16000);  // larger than what a nearly full disk holds
    Bytes notes = bytesOf("the user's notes\n");
    Bytes userRaw = bytesOf("the user's own SHOT.RAW, not a staging file");
    std::string wavs;  // host folder of WAVs, where the WAV chooser opens
    std::string mods;  // host folder of banks outside the game directory
    Tree before;

    explicit Scene(SceneOptions options = {}) {
        if (options.diskBytes > 0) disk = std::make_unique<Tmpfs>(game.path, options.diskBytes);
        writeHostFile(game / "GRIVO.SND", original);
        if (options.backup) writeHostFile(game / "ORIGINAL.SND", original);
        writeHostFile(game / "MYMOD.SND", earlier);
        writeHostFile(game / "NOTES.TXT", notes);
        writeHostFile(game / "SHOT.RAW", userRaw);
        wavs = game.root + "/sounds";
        mods = game.root + "/mods";
        makeHostDirectory(wavs);
        makeHostDirectory(mods);
        makeWav(wavs + "/boom.wav");
        writeHostFile(mods + "/LOUD.SND", loud);
        writeHostText(game / "QUAVERLY.DAT", dosPathOf(wavs) + "\r\n");
        remember();
    }
    bool mounted() const { return disk && disk->mounted; }
    void remember() { before = snapshot(game.root); }
    Tree now() const { return snapshot(game.root); }
    // The name of a game directory file in a Tree.
    static std::string inGame(const std::string& name) { return "grivo/" + name; }

    // A bank as a build from ORIGINAL.SND writes it, with some slots imported.
    Bytes bankWith(const std::map<int, Bytes>& imported) const {
        std::array<PlainSlot, 31> slots{};
        for (int k = 1; k <= 30; ++k) {
            auto found = imported.find(k);
            slots[k].samples = found == imported.end() ? sounds[k] : found->second;
        }
        return makePlainBank(slots);
    }

    // Puts the files back as they were remembered (after a case that may leave things).
    void reset() {
        Tree current = now();
        for (const auto& [name, bytes] : current)
            if (!before.count(name)) fs::remove(game.root + "/" + name);
        for (const auto& [name, bytes] : before) {
            auto found = current.find(name);
            if (found == current.end() || found->second != bytes)
                writeHostFile(game.root + "/" + name, bytes);
        }
    }
};

// Options for a session whose converter stand-ins come first on PATH.
Options withTools(const Tools& tools, Options options = {}) {
    options.env["PATH"] = tools.dir.path + ":" + hostPathVariable();
    return options;
}

// Where no tmpfs can be mounted, a file-size limit on the program stands in for the disk.
Options withFileSizeLimit(const Tools& tools, long bytes, Options options = {}) {
    // The shell counts the limit in blocks of 512 bytes.
    options.binary = tools.add("limited-quaverly", "ulimit -f " + std::to_string(bytes / 512) +
                                                       "\nexec '" + options.binary + "'\n");
    return options;
}

// ---- Screens

const std::string buildTitle = " Building a new SND file ";
const std::string extractTitle = " Choose SND file for extraction ";
const std::string activateTitle = " Choose SND file to activate ";
const std::string namePrompt = "Filename (max 8 characters):";
const std::string overwriteQuestion = "Filename already exists. Overwrite (Y/N)?";
const std::string pressAnyKey = "Press any key to continue";

int centred(const std::string& text) {
    return 40 - static_cast<int>(text.size()) / 2;
}

Screen waitForEditor(Session& s) {
    return s.waitForText(1, centred(buildTitle), buildTitle);
}

// Row and column of a slot's label on the editing screen.
int slotRow(int slot) {
    return slot <= 15 ? slot + 5 : slot - 10;
}
int slotColumn(int slot) {
    return slot <= 15 ? 3 : 41;
}

// The editing screen's bar from slot `current` to slot `to`.
void moveToSlot(Session& s, int& current, int to) {
    if (current <= 15 && to > 15) {
        s.send("Right");
        current += 15;
    } else if (current > 15 && to <= 15) {
        s.send("Left");
        current -= 15;
    }
    if (to > current) s.send("Down", to - current);
    if (to < current) s.send("Up", current - to);
    current = to;
    s.waitForText(slotRow(to), slotColumn(to), std::to_string(to) + " ", Colours{15, 2});
}

// Opens the slot choice menu of the slot under the bar and goes to Import WAV file.
void openWavChooser(Session& s, int slot, const std::string& wavDos) {
    s.send("Enter");
    s.waitForText(12, 29, "   -Disable sound-   ");
    s.send("Down", 3);
    s.waitForText(14, 29, "   Import WAV file   ", Colours{15, 3});
    s.send("Enter");
    const std::string title = " Choose file for " + std::string(soundNames[slot]) + " sound ";
    const std::string pathLine = wavDos + "\\*.WAV";
    if (pathLine.size() <= 74) {
        waitForChooser(s, title, wavDos, "WAV");
        return;
    }
    // A deep path is shown by its end.
    const std::string shown = "..." + pathLine.substr(pathLine.size() - 71);
    s.waitForText(1, centred(title), title);
    s.waitForText(5, 5, shown);
}

// Sets a slot to import the WAV file `dosName` of the directory the WAV chooser opens in.
void importWav(Session& s, int& current, int slot, const std::string& wavDos,
               const std::string& dosName) {
    moveToSlot(s, current, slot);
    openWavChooser(s, slot, wavDos);
    enterInChooser(s, ChooserPane::Files, dosName);
    s.waitFor(
        [&](const Screen& screen) {
            return screen.text(slotRow(slot), slotColumn(slot), 38).find(dosName) !=
                   std::string::npos;
        },
        "slot " + std::to_string(slot) + " importing " + dosName);
}

// F10 and the name of the new bank; an existing bank of that name is replaced.
void nameTheBank(Session& s, const std::string& name, bool exists) {
    s.send("F10");
    s.waitForText(1, 1, namePrompt);
    s.type(name);
    s.send("Enter");
    if (exists) s.waitForText(2, 1, overwriteQuestion);
}

// From the menu to the extractor's sound list for a bank of the game directory.
void openSoundList(Session& s, const Scene& scene, const std::string& bank = "ORIGINAL.SND") {
    chooseMenuItem(s, 4);
    waitForChooser(s, extractTitle, scene.game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, bank);
    s.waitForAnywhere(" Choose sound to extract from " + bank + " ");
}

// From the menu to the activation chooser showing the folder of other banks.
void openModsInActivation(Session& s, const Scene& scene) {
    chooseMenuItem(s, 3);
    waitForChooser(s, activateTitle, scene.game.dos(), "SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Directories, "..");
    waitForChooser(s, activateTitle, dosPathOf(scene.game.root), "SND");
    enterInChooser(s, ChooserPane::Directories, "MODS");
    waitForChooser(s, activateTitle, dosPathOf(scene.mods), "SND");
    s.send("Tab");
}

// Leaves from the main menu with Esc.
void leave(Session& s, int status = 0) {
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), status);
    s.expectTerminalRestored();
}

// The program ended with this report on the normal screen and the terminal as it was.
void expectEndedWith(Session& s, const std::string& report, int status = 1) {
    EXPECT_EQ(s.waitForExit(), status);
    s.expectTerminalRestored();
    Screen after = s.screen();
    EXPECT_TRUE(after.contains(report)) << "expected \"" << report << "\"\n" << after.dump();
}

// ---- Full disk

// A WAV whose RIFF size and data chunk end where the file ends.
bool isWholeWav(const Bytes& bytes) {
    auto little = [&](size_t at) {
        return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                   static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        little(4) + 8 != bytes.size())
        return false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const size_t end = at + 8 + little(at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) return end + (end & 1) == bytes.size();
        at = end + (end & 1);
    }
    return false;
}

// A disk that fills up in the middle of one of the four things that write banks.
struct DiskCase {
    std::string name;
    SceneOptions scene;
    long fileSizeLimit;  // the stand-in where no tmpfs can be mounted
    std::function<void(Session&, Scene&)> drive;
    std::string report;  // the program's last line; empty when it carries on
    std::function<void(Scene&, Tree& expected, const Tree& after)> changes;
    std::vector<std::string> linesBefore = {};  // on the rows right above the report
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.name;
}

// GRIVO.SND and ORIGINAL.SND take 928 KiB of a tmpfs (116 pages each), the small files a
// page each.
std::vector<DiskCase> diskCases() {
    return {
        {"StartUpBackup",
         {false, 600 * 1024},
         100000,
         [](Session&, Scene&) {},
         "Cannot make ORIGINAL.SND from GRIVO.SND: disk full",
         [](Scene&, Tree&, const Tree&) {},
         // Each failed copy is tried again once it is deleted; the third ends the program.
         {"WARNING: The ORIGINAL.SND file is not the original Grivo v1.33 sound file.",
          "Attempting to correct", "",
          "WARNING: The ORIGINAL.SND file is not the original Grivo v1.33 sound file.",
          "Attempting to correct", ""}},
        // Room for the staging files, not for the bank behind them.
        {"Build",
         {true, 1700 * 1024},
         200000,
         [](Session& s, Scene&) {
             chooseMenuItem(s, 1);
             waitForEditor(s);
             nameTheBank(s, "MYMOD", true);
             s.send("y");
         },
         "Cannot write MYMOD.SND: disk full",
         [](Scene&, Tree&, const Tree&) {}},
        // Some WAVs fit, then a WAV does not (the pass ends with the failure named) or a
        // staging file does not (the program ends with the report).
        {"Extraction",
         {true, 1100 * 1024},
         10000,
         [](Session& s, Scene& scene) {
             openSoundList(s, scene);
             s.send("F10");
             const Screen full = s.waitFor(
                 [&](const Screen& screen) { return screen.contains(pressAnyKey) || s.exited(); },
                 "the pass or the program to end");
             if (!full.contains(pressAnyKey)) {
                 expectEndedWith(s, ".RAW: disk full");
                 return;
             }
             bool named = false;
             for (int row = 1; row + 2 <= 25; ++row) {
                 const std::string line = full.trimmedRow(row);
                 named = named || (line.rfind("Cannot convert ", 0) == 0 && line.size() > 15 &&
                                   line.compare(line.size() - 15, 15, ".WAV: disk full") == 0 &&
                                   full.trimmedRow(row + 2) == pressAnyKey);
             }
             EXPECT_TRUE(named) << full.dump();
             s.send("x");
             s.waitForAnywhere(" Choose sound to extract from ORIGINAL.SND ");
             s.send("Escape");
             leave(s);
         },
         "",
         [](Scene& scene, Tree& expected, const Tree& after) {
             // The WAVs written before the disk filled up stay, each whole.
             for (const auto& [name, bytes] : after)
                 if (name.size() > 4 && name.compare(name.size() - 4, 4, ".WAV") == 0 &&
                     name.rfind("grivo/", 0) == 0 && isWholeWav(bytes))
                     expected[name] = bytes;
             // Ended from the menu, the program wrote the settings.
             expected[Scene::inGame("QUAVERLY.DAT")] = bytesOf(dosPathOf(scene.wavs) + "\r\n");
         }},
        {"Activation",
         {true, 1100 * 1024},
         100000,
         [](Session& s, Scene& scene) {
             openModsInActivation(s, scene);
             enterInChooser(s, ChooserPane::Files, "LOUD.SND");
             s.waitForText(22, centred(" Disk full "), " Disk full ");
             s.waitForText(23, centred(" SND Mod could not be activated! "),
                           " SND Mod could not be activated! ");
             s.send("x");
             leave(s);
         },
         "",
         [](Scene& scene, Tree& expected, const Tree&) {
             expected[Scene::inGame("QUAVERLY.DAT")] = bytesOf(dosPathOf(scene.wavs) + "\r\n");
         }},
    };
}

class FullDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, EndsWithTheReportAndLosesNothing) {
    const DiskCase& c = GetParam();
    Scene scene(c.scene);
    Tools tools;
    Options options;
    if (!scene.mounted()) options = withFileSizeLimit(tools, c.fileSizeLimit);
    Session s(scene.game, options);
    if (c.scene.backup) waitForMenu(s);
    c.drive(s, scene);
    if (!c.report.empty()) expectEndedWith(s, c.report);
    if (!c.linesBefore.empty()) {
        std::vector<std::string> lines = c.linesBefore;
        lines.push_back(c.report);
        EXPECT_NE(s.lastScreen().findLines(lines), 0) << s.lastScreen().dump();
    }

    Tree after = scene.now();
    Tree expected = scene.before;
    c.changes(scene, expected, after);
    EXPECT_TRUE(sameTree(after, expected));
}

INSTANTIATE_TEST_SUITE_P(During, FullDisk, testing::ValuesIn(diskCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Write protection

// The program runs as an unprivileged user, so that the modes hold when the tests run as root.
struct ProtectedCase {
    std::string name;
    bool backup;
    bool readOnlyDirectory;  // the game directory, with everything in it
    mode_t grivoMode;        // of GRIVO.SND
    std::function<void(Session&, Scene&)> drive;
    std::string report;  // the program's last line
    int status;
    std::function<void(Scene&, Tree& expected)> changes;
};

void PrintTo(const ProtectedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<ProtectedCase> protectedCases() {
    const std::string denied = "permission denied";
    auto none = [](Scene&, Tree&) {};
    return {
        {"DirectoryStartUpWithoutBackup", false, true, 0644, [](Session&, Scene&) {},
         "Cannot make ORIGINAL.SND from GRIVO.SND: " + denied, 1, none},
        // No name can be saved: the prompt says why and asks again until Ctrl+C.
        {"DirectoryBuild", true, true, 0644,
         [](Session& s, Scene&) {
             waitForMenu(s);
             chooseMenuItem(s, 1);
             waitForEditor(s);
             nameTheBank(s, "MYMOD", true);
             s.send("y");
             s.waitForText(2, 1, "Cannot save as MYMOD.SND: permission denied");
             s.waitForText(1, 1, namePrompt);
             s.send("C-c");
         },
         "*Break*", 1, none},
        {"DirectoryExtraction", true, true, 0644,
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             openSoundList(s, scene);
             s.send("Enter");
             // No question about a WAV that does not exist: the probe's failure is the report.
         },
         "Cannot create SHOTGUN.WAV: " + denied, 1, none},
        // The failed copy is shown; leaving cannot save the settings.
        {"DirectoryActivationAndExit", true, true, 0644,
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             openModsInActivation(s, scene);
             enterInChooser(s, ChooserPane::Files, "LOUD.SND");
             s.waitForText(22, centred(" Permission denied "), " Permission denied ");
             s.send("x");
             waitForMenu(s);
             s.send("Escape");
         },
         "Cannot create QUAVERLY.DAT: " + denied, 1, none},
        // Reading is all a backup needs.
        {"GrivoSndReadOnly", false, false, 0444, [](Session& s, Scene&) { leave(s); }, "", 0,
         [](Scene& scene, Tree& expected) {
             expected[Scene::inGame("ORIGINAL.SND")] = scene.original;
         }},
        {"GrivoSndUnreadable", false, false, 0000, [](Session&, Scene&) {},
         "Cannot open Grivo.snd: " + denied, 1, none},
    };
}

class WriteProtected : public testing::TestWithParam<ProtectedCase> {};

TEST_P(WriteProtected, EndsWithTheReportAndLosesNothing) {
    const ProtectedCase& c = GetParam();
    Scene scene(SceneOptions{c.backup, 0});
    ASSERT_EQ(chmod((scene.game / "GRIVO.SND").c_str(), c.grivoMode), 0);
    if (c.readOnlyDirectory) {
        ASSERT_EQ(chmod(scene.game.path.c_str(), 0555), 0);
    }
    Options options;
    options.unprivileged = true;
    Session s(scene.game, options);
    c.drive(s, scene);
    if (!c.report.empty()) expectEndedWith(s, c.report, c.status);

    Tree expected = scene.before;
    c.changes(scene, expected);
    chmod(scene.game.path.c_str(), 0755);
    chmod((scene.game / "GRIVO.SND").c_str(), 0644);
    EXPECT_TRUE(sameTree(scene.now(), expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteProtected, testing::ValuesIn(protectedCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Directories that vanish

struct VanishCase {
    std::string name;
    // Drives the program and removes or moves what vanishes; returns when it has ended.
    std::function<void(Session&, Scene&)> drive;
    std::function<void(Scene&, Tree& expected)> changes;
};

void PrintTo(const VanishCase& c, std::ostream* out) {
    *out << c.name;
}

// The files of a folder of the scene, gone from the expected tree.
void forget(Tree& expected, const std::string& folder) {
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind(folder + "/", 0) == 0 ? expected.erase(it) : std::next(it);
}

std::vector<VanishCase> vanishCases() {
    return {
        // QUAVERLY.DAT names it; it was there at the start.
        {"WavDirectoryBeforeTheImport",
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             fs::remove_all(scene.wavs);
             chooseMenuItem(s, 1);
             waitForEditor(s);
             s.send("Enter");
             s.waitForText(12, 29, "   -Disable sound-   ");
             s.send("Down", 3);
             s.waitForText(14, 29, "   Import WAV file   ", Colours{15, 3});
             s.send("Enter");
             expectEndedWith(s, "Cannot change to " + dosPathOf(scene.wavs) + ": path not found");
         },
         [](Scene&, Tree& expected) { forget(expected, "sounds"); }},
        // The WAV was chosen, then its folder went: the slot is stored empty.
        {"WavDirectoryBeforeTheBuild",
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             chooseMenuItem(s, 1);
             waitForEditor(s);
             int current = 1;
             importWav(s, current, 4, dosPathOf(scene.wavs), "BOOM.WAV");
             fs::remove_all(scene.wavs);
             nameTheBank(s, "MYMOD", true);
             s.send("y");
             // The sound cannot be converted: no bank, and back to the choices.
             s.waitForAnywhere("MYMOD.SND was not written.");
             s.waitForAnywhere(pressAnyKey);
             s.send("x");
             waitForEditor(s);
             s.send("Escape");
             leave(s);
         },
         [](Scene&, Tree& expected) { forget(expected, "sounds"); }},
        // The activation chooser lists the folder of banks, which goes before Enter.
        {"ChooserDirectory",
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             openModsInActivation(s, scene);
             s.waitFor(
                 [](const Screen& screen) { return highlightedChooserFile(screen) == "LOUD.SND"; },
                 "LOUD.SND highlighted");
             fs::remove_all(scene.mods);
             s.send("Enter");
             s.waitForText(22, centred(" Path not found "), " Path not found ");
             s.waitForText(23, centred(" SND Mod could not be activated! "),
                           " SND Mod could not be activated! ");
             s.send("x");
             leave(s);
         },
         [](Scene& scene, Tree& expected) {
             forget(expected, "mods");
             expected[Scene::inGame("QUAVERLY.DAT")] = bytesOf(dosPathOf(scene.wavs) + "\r\n");
         }},
        // The WAV chooser lists a folder that goes; its parent entry cannot be entered then.
        {"ChooserDirectoryThenItsParent",
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             chooseMenuItem(s, 1);
             waitForEditor(s);
             openWavChooser(s, 1, dosPathOf(scene.wavs));
             fs::remove_all(scene.wavs);
             s.send("Tab");
             enterInChooser(s, ChooserPane::Directories, "..");
             s.waitForText(24, 34, "Drive Error");
             s.send("Escape");
             waitForEditor(s);
             s.send("Escape");
             leave(s);
         },
         [](Scene&, Tree& expected) { forget(expected, "sounds"); }},
        // The game directory moves away while the chooser shows it: the program cannot get
        // back into it and ends; the files are all in the new place.
        {"StartDirectoryWhileTheChooserShowsIt",
         [](Session& s, Scene& scene) {
             waitForMenu(s);
             chooseMenuItem(s, 3);
             waitForChooser(s, activateTitle, scene.game.dos(), "SND");
             fs::rename(scene.game.path, scene.game.root + "/moved");
             s.send("Escape");
             expectEndedWith(s, "Cannot change to " + scene.game.dos() + ": path not found");
         },
         [](Scene&, Tree& expected) {
             Tree moved;
             for (const auto& [name, bytes] : expected)
                 moved[name.rfind("grivo/", 0) == 0 ? "moved/" + name.substr(6) : name] = bytes;
             expected = moved;
         }},
    };
}

class Vanished : public testing::TestWithParam<VanishCase> {};

TEST_P(Vanished, NothingElseIsLostAndTheTerminalIsRestored) {
    const VanishCase& c = GetParam();
    Scene scene;
    {
        Session s(scene.game);
        c.drive(s, scene);
    }
    Tree expected = scene.before;
    c.changes(scene, expected);
    EXPECT_TRUE(sameTree(scene.now(), expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, Vanished, testing::ValuesIn(vanishCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Signals at every screen

// A converter that takes its time: it notes its process id, waits five seconds, then writes
// its output file (the last argument), as a slow conversion would in the end.
std::string addSlowConverter(const Tools& tools) {
    return tools.add("sox", "echo $$ >> '" + tools / "pids" +
                                "'\ni=0\nwhile [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                                "for a; do last=$a; done\nprintf late > \"$last\"\n");
}

void waitForConversion(Session& s, const Tools& tools) {
    s.waitFor([&](const Screen&) { return !readHostText(tools / "pids").empty(); },
              "the converter to start");
}

// Until as many converters run as an extraction of all sounds starts together here.
void waitForConverters(Session& s, const Tools& tools, size_t count) {
    s.waitFor(
        [&](const Screen&) {
            std::stringstream pids(readHostText(tools / "pids"));
            size_t started = 0;
            for (pid_t pid; pids >> pid;) ++started;
            return started >= count;
        },
        "the converters to start");
}

size_t convertersAtOnce() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 1;
    return static_cast<size_t>(std::clamp(CPU_COUNT(&usable), 1, 4));
}

struct ScreenCase {
    std::string name;
    std::function<void(Session&, Scene&, const Tools&)> reach;
};

struct SignalCase {
    std::string name;
    int signal;  // 0: Ctrl+C typed
    int status;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

// Sends the case's signal (Ctrl+C typed when it has none); the program ends as the case says
// and gives the terminal back.
void interrupt(Session& s, const SignalCase& signal) {
    if (signal.signal)
        s.signal(signal.signal);
    else
        s.send("C-c");
    EXPECT_EQ(s.waitForExit(), signal.status);
    s.expectTerminalRestored();
}

std::vector<ScreenCase> screenCases() {
    auto editor = [](Session& s) {
        chooseMenuItem(s, 1);
        waitForEditor(s);
    };
    return {
        {"Menu", [](Session&, Scene&, const Tools&) {}},
        {"EditingScreen", [=](Session& s, Scene&, const Tools&) { editor(s); }},
        {"SlotChoiceMenu",
         [=](Session& s, Scene&, const Tools&) {
             editor(s);
             s.send("Enter");
             s.waitForText(12, 29, "   -Disable sound-   ");
         }},
        {"Chooser",
         [=](Session& s, Scene& scene, const Tools&) {
             editor(s);
             openWavChooser(s, 1, dosPathOf(scene.wavs));
         }},
        {"NamePrompt",
         [=](Session& s, Scene&, const Tools&) {
             editor(s);
             s.send("F10");
             s.waitForText(1, 1, namePrompt);
         }},
        {"SoundList", [](Session& s, Scene& scene, const Tools&) { openSoundList(s, scene); }},
        // SHOT imports a WAV: the user's SHOT.RAW waits under another name meanwhile.
        {"BuildConversion",
         [=](Session& s, Scene& scene, const Tools& tools) {
             editor(s);
             int current = 1;
             importWav(s, current, 2, dosPathOf(scene.wavs), "BOOM.WAV");
             nameTheBank(s, "MYMOD", true);
             s.send("y");
             waitForConversion(s, tools);
         }},
        // The same during an extraction of SHOT.
        {"ExtractionConversion",
         [](Session& s, Scene& scene, const Tools& tools) {
             openSoundList(s, scene);
             s.send("Down");
             s.send("Enter");
             waitForConversion(s, tools);
         }},
        // All sounds: several conversions run at once, and every one is ended.
        {"ExtractionOfAllSounds",
         [](Session& s, Scene& scene, const Tools& tools) {
             openSoundList(s, scene);
             s.send("F10");
             waitForConverters(s, tools, convertersAtOnce());
         }},
    };
}

class Signalled : public testing::TestWithParam<std::tuple<ScreenCase, SignalCase>> {};

TEST_P(Signalled, RestoresTheTerminalAndLeavesNoFileBehind) {
    const auto& [screen, signal] = GetParam();
    Scene scene;
    Tools tools;
    addSlowConverter(tools);
    {
        Session s(scene.game, withTools(tools));
        waitForMenu(s);
        screen.reach(s, scene, tools);
        interrupt(s, signal);
        if (!signal.signal) {
            Screen after = s.screen();
            EXPECT_TRUE(after.contains("*Break*")) << after.dump();
        }
        waitForConverters(tools / "pids");
    }
    // Not even QUAVERLY.DAT: only Esc in the menu saves it.
    EXPECT_TRUE(sameTree(scene.now(), scene.before));
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryScreen, Signalled,
    testing::Combine(testing::ValuesIn(screenCases()),
                     testing::Values(SignalCase{"Sigterm", SIGTERM, 128 + SIGTERM},
                                     SignalCase{"Sighup", SIGHUP, 128 + SIGHUP},
                                     SignalCase{"CtrlC", 0, 1})),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
    });

// A wrapper converter whose child ignores the signals and writes two seconds later: into the
// staging file it was given (in an extraction, the name the user's SHOT.RAW is put back under)
// and into its output. The break ends the child with the converter.
class WrapperConverter : public testing::TestWithParam<std::tuple<ScreenCase, SignalCase>> {};

TEST_P(WrapperConverter, ItsChildWritesNothingAfterTheBreak) {
    const auto& [screen, signal] = GetParam();
    Scene scene;
    Tools tools;
    tools.add("sox", "echo $$ >> '" + tools / "pids" +
                         "'\nfor a; do case $a in *.raw|*.RAW) raw=$a;; esac; out=$a; done\n"
                         "( trap '' INT TERM HUP; sleep 2; printf X >> \"$raw\"; "
                         "printf X >> \"$out\" ) &\necho $! >> '" +
                         tools / "pids" + "'\nwait\n");
    {
        Session s(scene.game, withTools(tools));
        waitForMenu(s);
        screen.reach(s, scene, tools);
        interrupt(s, signal);
    }
    std::stringstream pids(readHostText(tools / "pids"));
    for (pid_t pid; pids >> pid;)
        EXPECT_FALSE(running(pid)) << "process " << pid << " left running";
    // Well after the child would have written.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(sameBytes(readHostFile(scene.game / "SHOT.RAW"), scene.userRaw));
    EXPECT_TRUE(sameTree(scene.now(), scene.before));
}

std::vector<ScreenCase> conversionCases() {
    std::vector<ScreenCase> cases;
    for (const ScreenCase& c : screenCases())
        if (c.name == "BuildConversion" || c.name == "ExtractionConversion") cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    During, WrapperConverter,
    testing::Combine(testing::ValuesIn(conversionCases()),
                     testing::Values(SignalCase{"Sigterm", SIGTERM, 128 + SIGTERM},
                                     SignalCase{"CtrlC", 0, 1})),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
    });

// ---- A converter that misbehaves

// A PATH on which every program of the host's PATH is found but the converter.
std::string pathWithoutConverter(const Tools& tools) {
    const std::string farm = tools / "path";
    makeHostDirectory(farm);
    std::stringstream directories(hostPathVariable());
    std::string directory;
    std::error_code ignored;
    while (std::getline(directories, directory, ':'))
        for (const auto& entry : fs::directory_iterator(directory, ignored)) {
            std::string name = entry.path().filename().string();
            if (name != "sox" && !fs::exists(fs::symlink_status(farm + "/" + name)))
                fs::create_symlink(entry.path(), farm + "/" + name, ignored);
        }
    return farm;
}

struct ConverterCase {
    std::string name;
    std::string script;  // the stand-in's body; "" for no converter at all
    Bytes output;        // what it leaves in its raw output file (the last argument)
    bool bankWritten = true;
    std::string failure;     // why a conversion failed, as the report gives it; "" when none
    std::string wavFailure;  // the same for the extraction's WAV
};

void PrintTo(const ConverterCase& c, std::ostream* out) {
    *out << c.name;
}

// The stand-ins write what they leave from a file beside them.
const std::string writeAnyOutput =
    "for a; do last=$a; done\ncat \"$(dirname \"$0\")/output\" > \"$last\"\n";
// The same for a raw output; a WAV the real converter makes, as one that is not whole is
// refused.
const std::string writeOutput = "for a; do last=$a; done\ncase \"$last\" in *.WAV) exec '" +
                                onPath("sox") + "' \"$@\";; esac\n" + writeAnyOutput;

Bytes garbage(size_t size) {
    std::mt19937 random(5);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<ConverterCase> converterCases() {
    return {
        {"Missing", "", {}, false, "converter not found", "converter not found"},
        {"Failing",
         "echo \"sox FAIL formats: bad input\" >&2\nexit 1\n",
         {},
         false,
         "sox FAIL formats: bad input",
         "sox FAIL formats: bad input"},
        {"HangingForAWhile", "sleep 3\n" + writeOutput, Bytes(1000, 'h'), true, "", ""},
        // Its child holds the converter's output and messages for a minute: the program goes
        // on at the converter's exit (well within a wait's ten seconds) and ends the child.
        {"LeavingAChildBehind",
         "(sleep 60 & echo $! >> \"$(dirname \"$0\")/pids\")\n" + writeOutput + "exit 0\n",
         Bytes(700, 'c'), true, "", ""},
        {"PrintingMegabytes",
         "yes 'converter chatter' | head -c 8000000\nyes 'and more' | head -c 4000000 >&2\n" +
             writeOutput,
         Bytes(500, 'm'), true, "", ""},
        // Any bytes are samples; a WAV of garbage is not whole.
        {"WritingGarbage", writeAnyOutput + "echo done\n", garbage(3000), true, "",
         "not a whole WAV file"},
        // More than a bank can hold: the build stops before the bank is replaced.
        {"WritingTooMuch", writeAnyOutput, garbage(16777216), false, "", "not a whole WAV file"},
    };
}

class Converter : public testing::TestWithParam<ConverterCase> {};

// The WAV the real converter makes of a slot of ORIGINAL.SND, as the extraction runs it.
Bytes extractedWav(const Scene& scene, int slot) {
    TempDir made;
    writeHostFile(made / "in.raw", scene.sounds[slot]);
    CommandResult run =
        runCommand({"sox", "-D", "-r", "22050", "-e", "signed-integer", "-b", "8", "-t", "raw",
                    made / "in.raw", "-e", "unsigned-integer", made / "out.wav"});
    if (run.status != 0) throw std::runtime_error("sox failed: " + run.output);
    return readHostFile(made / "out.wav");
}

// A build importing one WAV, then an extraction of one sound, with the stand-in converter. A
// build that could not convert or store its sound comes back to the editing screen.
TEST_P(Converter, BuildAndExtractionTellTheFailureAndLoseNothing) {
    const ConverterCase& c = GetParam();
    Scene scene;
    Tools tools;
    Options options = withTools(tools);
    if (c.script.empty())
        options.env["PATH"] = pathWithoutConverter(tools);
    else
        tools.add("sox", c.script);
    writeHostFile(tools / "output", c.output);
    {
        Session s(scene.game, options);
        waitForMenu(s);
        chooseMenuItem(s, 1);
        waitForEditor(s);
        int current = 1;
        importWav(s, current, 4, dosPathOf(scene.wavs), "BOOM.WAV");
        nameTheBank(s, "MYMOD", true);
        s.send("y");
        Screen built = s.waitForAnywhere(pressAnyKey);
        if (!c.failure.empty()) {
            EXPECT_TRUE(built.contains("Cannot convert " + dosPathOf(scene.wavs) +
                                       "\\BOOM.WAV: " + c.failure))
                << built.dump();
        }
        if (!c.bankWritten) {
            EXPECT_TRUE(built.contains("MYMOD.SND was not written.")) << built.dump();
            s.send("x");
            waitForEditor(s);
            s.send("Escape");
        } else {
            s.send("x");
        }

        waitForMenu(s);
        openSoundList(s, scene);
        s.send("Enter");
        if (c.wavFailure.empty())
            s.waitForAnywhere("All done!");
        else
            s.waitForAnywhere("Cannot convert SHOTGUN.RAW to SHOTGUN.WAV: " + c.wavFailure);
        s.waitForAnywhere(pressAnyKey);
        s.send("x");
        s.waitForAnywhere(" Choose sound to extract from ORIGINAL.SND ");
        s.send("Escape");
        leave(s);
    }
    // Nothing the program started outlives it.
    std::stringstream pids(readHostText(tools / "pids"));
    for (pid_t pid; pids >> pid;)
        EXPECT_FALSE(running(pid)) << "process " << pid << " left running";
    Tree expected = scene.before;
    if (c.bankWritten) expected[Scene::inGame("MYMOD.SND")] = scene.bankWith({{4, c.output}});
    if (c.wavFailure.empty()) expected[Scene::inGame("SHOTGUN.WAV")] = extractedWav(scene, 1);
    EXPECT_TRUE(sameTree(scene.now(), expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, Converter, testing::ValuesIn(converterCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Hostile names

// The DOS path the program shows for a host path, aliases and all.
std::string dosPathOfHost(const std::string& hostPath) {
    std::string dos = "C:", walked = "/";
    std::stringstream parts(hostPath.substr(1));
    std::string part;
    while (std::getline(parts, part, '/')) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(walked))
            names.push_back(entry.path().filename().string());
        for (const DosName& name : dosNamesFor(names))
            if (name.host == part) dos += "\\" + name.dos;
        walked += (walked == "/" ? "" : "/") + part;
    }
    return dos;
}

// Shell syntax, quotes, blanks, a leading '-', control and non-UTF-8 bytes, long names.
const std::vector<std::string> hostileDirectories = {
    "my sounds", "it's \"q\"", "a;b", "$(touch PWNED)", "-rf", "new\nline", "\xff\xfe",
};
const std::vector<std::string> hostileWavs = {
    "boom blast.wav",
    "it's \"loud\".wav",
    "a;b&c|d>e.wav",
    "$(touch PWNED).wav",
    "`touch PWNED` x.wav",
    "$(id).wav",  // an 8.3 name as it stands
    "-n.wav",
    "new\nline.wav",
    "\xff\xfe\x80.wav",
    std::string(200, 'x') + ".wav",
    "%PATH%.wav",
};

TEST(HostileNames, EachPathReachesTheConverterAsOneArgumentAndNothingElseRuns) {
    Scene scene;
    std::string deep = scene.wavs;
    for (const std::string& part : hostileDirectories) deep += "/" + part;
    for (int level = 0; level < 40; ++level) deep += "/deep";
    makeHostDirectory(deep);
    for (const std::string& name : hostileWavs) writeHostText(deep + "/" + name, "RIFF");
    const std::string hostileBank = "$(touch PWNED); rm -rf ~.snd";
    writeHostFile(scene.game / hostileBank, scene.loud);
    const std::string deepDos = dosPathOfHost(deep);
    writeHostText(scene.game / "QUAVERLY.DAT", deepDos + "\r\n");
    scene.remember();

    Tools tools;
    const std::string calls = tools / "calls";
    makeHostDirectory(calls);
    // Each call's arguments, NUL-separated, in a file named after its output, which it
    // also fills with that name: conversions run side by side, so no counter is safe.
    tools.add("sox",
              "for a; do last=$a; done\nbase=${last##*/}\n"
              "printf '%s\\0' \"$@\" > '" +
                  calls +
                  "/'\"$base\"\n"
                  "printf '%s' \"$base\" > \"$last\"\n");

    std::vector<std::string> hostNames;
    for (const auto& entry : fs::directory_iterator(deep))
        hostNames.push_back(entry.path().filename().string());
    std::map<std::string, std::string> aliasOf;
    for (const DosName& name : dosNamesFor(hostNames)) aliasOf[name.host] = name.dos;
    std::vector<std::string> gameNames;
    for (const auto& entry : fs::directory_iterator(scene.game.path))
        gameNames.push_back(entry.path().filename().string());
    std::string bankAlias;
    for (const DosName& name : dosNamesFor(gameNames))
        if (name.host == hostileBank) bankAlias = name.dos;

    {
        Session s(scene.game, withTools(tools));
        waitForMenu(s);
        chooseMenuItem(s, 1);
        waitForEditor(s);
        int current = 1;
        for (size_t k = 0; k < hostileWavs.size(); ++k) {
            const int slot = static_cast<int>(k) + 1;
            moveToSlot(s, current, slot);
            openWavChooser(s, slot, deepDos);
            Screen chooser = s.screen();
            EXPECT_EQ(chooser.at(5, 80).glyph, "│") << chooser.dump();
            EXPECT_EQ(chooser.at(25, 80).glyph, "┘") << chooser.dump();
            const std::string& alias = aliasOf[hostileWavs[k]];
            enterInChooser(s, ChooserPane::Files, alias);
            s.waitFor(
                [&](const Screen& screen) {
                    return screen.text(slotRow(slot), slotColumn(slot), 38).find(alias) !=
                           std::string::npos;
                },
                "slot " + std::to_string(slot) + " importing " + alias);
        }
        nameTheBank(s, "HOSTILE", false);
        s.waitForAnywhere(pressAnyKey);
        s.send("x");

        // A bank of such a name is activated like any other.
        chooseMenuItem(s, 3);
        waitForChooser(s, activateTitle, scene.game.dos(), "SND");
        enterInChooser(s, ChooserPane::Files, bankAlias);
        s.waitForAnywhere(" SND Mod has been activated! ");
        s.send("x");
        leave(s);
    }

    std::map<int, std::string> recordOf;
    for (const auto& entry : fs::directory_iterator(calls)) {
        const std::string record = entry.path().filename().string();
        int owner = 0;
        for (size_t k = 0; k < hostileWavs.size(); ++k) {
            const std::string name = std::string(soundNames[k + 1]) + ".RAW";
            if (record.size() > name.size() && record.ends_with("-" + name))
                owner = static_cast<int>(k) + 1;
        }
        ASSERT_NE(owner, 0) << "a conversion for no import: " << printable(record);
        EXPECT_TRUE(recordOf.emplace(owner, record).second)
            << "slot " << owner << " was converted twice";
    }
    EXPECT_EQ(recordOf.size(), hostileWavs.size());

    std::map<int, Bytes> imported;
    for (const auto& [slot, name] : recordOf) {
        const size_t k = static_cast<size_t>(slot) - 1;
        SCOPED_TRACE(printable(hostileWavs[k]));
        const std::string record = readHostText(calls + "/" + name);
        std::vector<std::string> arguments;
        for (size_t start = 0; start < record.size();) {
            size_t end = record.find('\0', start);
            arguments.push_back(record.substr(start, end - start));
            start = end + 1;
        }
        // The output is written beside its name and renamed when the converter succeeded.
        ASSERT_FALSE(arguments.empty());
        const std::string output = arguments.back();
        const std::string final = scene.game / (std::string(soundNames[slot]) + ".RAW");
        EXPECT_EQ(output.rfind(scene.game / ".quaverly-", 0), 0u) << output;
        EXPECT_EQ(baseName(output), name);
        arguments.back() = final;
        const std::vector<std::string> expected = {"-D", deep + "/" + hostileWavs[k],
                                                   "-r", "22050",
                                                   "-e", "signed-integer",
                                                   "-b", "8",
                                                   "-c", "1",
                                                   "-t", "raw",
                                                   final};
        EXPECT_EQ(arguments, expected);
        imported[slot] = bytesOf(name);
    }

    Tree after = scene.now();
    for (const auto& [name, bytes] : after)
        EXPECT_NE(baseName(name), "PWNED") << "a name was run as a command: " << printable(name);
    Tree expected = scene.before;
    expected[Scene::inGame("HOSTILE.SND")] = scene.bankWith(imported);
    expected[Scene::inGame("GRIVO.SND")] = scene.loud;
    EXPECT_TRUE(sameTree(after, expected));
}

// ---- Killed

// Over a build and an extraction, 50 kills each followed by a start.
constexpr int killRuns = 25;

// What a SIGKILL may leave in the game directory besides the banks: the hidden temporary of
// a replacement, staging files, the user's SHOT.RAW under the name it was set aside as, and
// the journal that says so.
struct Leftovers {
    int temporaries = 0, staging = 0, setAside = 0;
};

Leftovers expectOnlyKillLeftovers(const Scene& scene, const Tree& after,
                                  const std::set<std::string>& banks) {
    Leftovers left;
    for (const auto& [name, bytes] : scene.before) {
        if (banks.count(name) || name == Scene::inGame("SHOT.RAW")) continue;
        auto found = after.find(name);
        EXPECT_TRUE(found != after.end() && found->second == bytes) << "changed or lost: " << name;
    }
    auto at = [&](const std::string& name) {
        auto found = after.find(Scene::inGame(name));
        return found == after.end() ? Bytes{} : found->second;
    };
    EXPECT_TRUE(at("SHOT.RAW") == scene.userRaw || at("SHOT.Q00") == scene.userRaw)
        << "the user's SHOT.RAW is neither in its place nor set aside";
    for (const auto& [name, bytes] : after) {
        if (scene.before.count(name)) continue;
        const std::string file = baseName(name);
        EXPECT_TRUE(name == Scene::inGame(file) && (isTemporaryName(file) || isStagingName(file) ||
                                                    file == "SHOT.Q00" || file == "QUAVERLY.JNL"))
            << "left behind: " << printable(name);
        left.temporaries += isTemporaryName(file);
        left.staging += isStagingName(file);
        left.setAside += file == "SHOT.Q00";
    }
    return left;
}

std::ostream& operator<<(std::ostream& out, const Leftovers& left) {
    return out << "left behind over all runs: " << left.temporaries << " temporaries, "
               << left.staging << " staging files, " << left.setAside << " set-aside files";
}

void add(Leftovers& total, const Leftovers& left) {
    total.temporaries += left.temporaries;
    total.staging += left.staging;
    total.setAside += left.setAside;
}

// The empty file by which the extractor tries a WAV's name before it converts.
bool isProbe(const std::string& name, const Bytes& bytes) {
    return bytes.empty() && name.ends_with(".WAV");
}

// The start after a kill repairs what the killed pass left: the files set aside are back
// under their names, what it made is gone, and a screen before the menu says so, one line per
// file put back and one for the files deleted. `mayDiffer` names the files a pass may have
// finished before the kill (a bank, WAVs), which stay.
void startAfterKill(Scene& scene, const Options& options, const Tree& afterKill,
                    const std::function<bool(const std::string&, const Bytes&)>& mayDiffer) {
    const bool aside = afterKill.count(Scene::inGame("SHOT.Q00")) > 0;
    int made = 0;
    for (const auto& [name, bytes] : afterKill)
        if (!scene.before.count(name) && (isStagingName(baseName(name)) ||
                                          isTemporaryName(baseName(name)) || isProbe(name, bytes)))
            ++made;
    // The staging file that took the place of the user's SHOT.RAW.
    auto shot = afterKill.find(Scene::inGame("SHOT.RAW"));
    made += shot != afterKill.end() && shot->second != scene.userRaw;
    {
        Session s(scene.game, options);
        if (aside || made > 0) {
            Screen shown = s.waitForAnywhere(pressAnyKey);
            const std::string cutShort = " by a build or extraction cut short";
            const std::string cut = " by a build or extraction that was cut short";
            EXPECT_EQ(shown.findRow("Put back SHOT.RAW, set aside as SHOT.Q00" + cutShort) > 0,
                      aside)
                << shown.dump();
            if (made > 0) {
                EXPECT_GT(shown.findRow("Deleted " + std::to_string(made) +
                                        (made == 1 ? " file" : " files") + " left" + cut),
                          0)
                    << shown.dump();
            }
            s.send("Enter");
        }
        leave(s);
    }
    const Tree after = scene.now();
    for (const auto& [name, bytes] : scene.before) {
        auto found = after.find(name);
        EXPECT_TRUE(found != after.end() &&
                    (found->second == bytes || mayDiffer(name, found->second)))
            << "not put back: " << printable(name);
    }
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(scene.before.count(name) || mayDiffer(name, bytes))
            << "left behind after the start: " << printable(name);
}

// Kills each run at a random moment of the operation that `start` sets off; `finished`
// tells when a run has got to the end of it. The first run is not killed until then: it
// gives the length of the operation, over which the later kills are spread. With
// `mayDiffer`, a start follows each kill and must repair what it left (startAfterKill).
void killAtRandomPoints(
    Scene& scene, const Options& options, const std::string& pidFile,
    const std::function<void(Session&)>& start, const std::function<bool(const Screen&)>& finished,
    const std::function<void(const Tree&)>& check,
    const std::function<bool(const std::string&, const Bytes&)>& mayDiffer = nullptr) {
    std::mt19937 random(std::random_device{}());
    milliseconds length{0};
    for (int run = 0; run < killRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        {
            Session s(scene.game, options);
            waitForMenu(s);
            start(s);
            auto started = Clock::now();
            if (run == 0) {
                s.waitFor(finished, "the end of the operation");
                length = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
            } else {
                std::uniform_int_distribution<int> at(0, static_cast<int>(length.count()) + 10);
                std::this_thread::sleep_for(milliseconds(at(random)));
            }
            s.signal(SIGKILL);
            EXPECT_EQ(s.waitForExit(), 128 + SIGKILL);
        }
        // A conversion that was under way finishes on its own; one that was starting at the
        // kill may not have noted its process yet, but works in the game directory.
        if (!pidFile.empty()) waitForConverters(pidFile);
        waitForProcessesIn(scene.game.path);
        const Tree afterKill = scene.now();
        check(afterKill);
        if (mayDiffer) startAfterKill(scene, options, afterKill, mayDiffer);
        scene.reset();
        if (!pidFile.empty()) fs::remove(pidFile);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Killed, AtRandomPointsOfABuildEachBankIsTheOldOrTheNewOne) {
    Scene scene;
    Tools tools;
    // The real converter, its process noted so that the test can wait for it.
    tools.add("sox", "echo $$ >> '" + tools / "pids" + "'\nexec '" + onPath("sox") + "' \"$@\"\n");
    std::optional<Bytes> built;
    const std::string bank = Scene::inGame("MYMOD.SND");
    int old = 0, whole = 0;
    Leftovers left;
    killAtRandomPoints(
        scene, withTools(tools), tools / "pids",
        [&](Session& s) {
            chooseMenuItem(s, 1);
            waitForEditor(s);
            int current = 1;
            importWav(s, current, 4, dosPathOf(scene.wavs), "BOOM.WAV");
            importWav(s, current, 20, dosPathOf(scene.wavs), "BOOM.WAV");
            nameTheBank(s, "MYMOD", true);
            s.send("y");
        },
        [](const Screen& screen) { return screen.contains(pressAnyKey); },
        [&](const Tree& after) {
            if (!built) built = after.at(bank);  // the first run finished its build
            const Bytes& now = after.at(bank);
            EXPECT_TRUE(now == scene.earlier || now == *built)
                << "MYMOD.SND is neither the earlier bank nor the new one";
            old += now == scene.earlier;
            whole += now == *built;
            add(left, expectOnlyKillLeftovers(scene, after, {bank}));
        },
        [&](const std::string& name, const Bytes& bytes) {
            return name == bank && (bytes == scene.earlier || (built && bytes == *built));
        });
    ASSERT_TRUE(built);
    EXPECT_NE(*built, scene.earlier);
    std::cout << "MYMOD.SND after a kill: " << old << " times the earlier bank, " << whole
              << " times the new one; " << left << "\n";
}

TEST(Killed, AtRandomPointsOfAnExtractionEachWavIsWholeAndTheNextStartRepairs) {
    Scene scene;
    Tools tools;
    tools.add("sox", "echo $$ >> '" + tools / "pids" + "'\nexec '" + onPath("sox") + "' \"$@\"\n");
    // The WAVs an extraction of every slot writes when it is left alone.
    TempDir alone;
    CommandResult extracted =
        runCommand({QUAVERLY_BINARY, "extract", scene.game / "ORIGINAL.SND", "-o", alone.path});
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    auto isWhole = [&](const std::string& name, const Bytes& bytes) {
        const std::string file = baseName(name);
        return name == Scene::inGame(file) && file.size() > 4 &&
               file.substr(file.size() - 4) == ".WAV" && hostExists(alone / file) &&
               bytes == readHostFile(alone / file);
    };
    Leftovers left;
    int wavs = 0;
    killAtRandomPoints(
        scene, withTools(tools), tools / "pids",
        [&](Session& s) {
            openSoundList(s, scene);
            s.send("F10");
        },
        [](const Screen& screen) { return screen.contains("All done!"); },
        [&](const Tree& after) {
            Tree others;
            for (const auto& [name, bytes] : after) {
                if (!scene.before.count(name) && !isTemporaryName(baseName(name)) &&
                    baseName(name).ends_with(".WAV")) {
                    // A probe a kill left is the journal's to delete.
                    if (isProbe(name, bytes)) continue;
                    EXPECT_TRUE(isWhole(name, bytes))
                        << "not whole: " << printable(name) << ", " << bytes.size() << " bytes";
                    ++wavs;
                    continue;
                }
                others[name] = bytes;
            }
            add(left, expectOnlyKillLeftovers(scene, others, {}));
        },
        isWhole);
    std::cout << wavs << " whole WAVs over all kills; " << left << "\n";
}

TEST(Killed, AtRandomPointsOfAnActivationGrivoSndIsTheOldOrTheNewOne) {
    Scene scene;
    // Large, so that the copy takes a while.
    const Bytes huge = builtBank(30, 150000);
    writeHostFile(scene.game / "HUGE.SND", huge);
    scene.remember();
    const std::string grivo = Scene::inGame("GRIVO.SND");
    int old = 0, whole = 0;
    Leftovers left;
    killAtRandomPoints(
        scene, Options{}, "",
        [&](Session& s) {
            chooseMenuItem(s, 3);
            waitForChooser(s, activateTitle, scene.game.dos(), "SND");
            enterInChooser(s, ChooserPane::Files, "HUGE.SND");
        },
        [](const Screen& screen) { return screen.contains(" SND Mod has been activated! "); },
        [&](const Tree& after) {
            const Bytes& now = after.at(grivo);
            EXPECT_TRUE(now == scene.original || now == huge)
                << "GRIVO.SND is neither the game's bank nor the activated one";
            old += now == scene.original;
            whole += now == huge;
            add(left, expectOnlyKillLeftovers(scene, after, {grivo}));
        });
    std::cout << "GRIVO.SND after a kill: " << old << " times the game's bank, " << whole
              << " times the activated one; " << left << "\n";
}

}  // namespace
