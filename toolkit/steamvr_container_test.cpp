/*
 * Checks which paths count as hidden from SteamVR and how that is explained to the user. The first
 * test works on plain strings; the link and Flatpak tests build real folders and links in a
 * temporary directory, because there the answer depends on the file system.
 */
#include "toolkit/steamvr_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "tests/process.h"

namespace {

TEST(SteamvrContainer, HidesTheSystemFoldersAndNothingElse) {
    // The later rows guard the edges of the prefix match: "/usrlocal" begins with "/usr" but has
    // no slash after it, and "/home/you/usr" holds the name further in. "/usr" itself counts as
    // hidden.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"/usr/local/trackref/trackref", "/usr"},
        {"/usr/bin/trackref", "/usr"},
        {"/usr", "/usr"},
        {"/bin/trackref", "/bin"},
        {"/sbin/trackref", "/sbin"},
        {"/lib/trackref/trackref", "/lib"},
        {"/lib32/trackref", "/lib32"},
        {"/lib64/trackref", "/lib64"},
        {"/libx32/trackref", "/libx32"},
        {"/etc/trackref/trackref", "/etc"},
        {"/home/you/.local/share/trackref/trackref", std::nullopt},
        {"/opt/trackref/trackref", std::nullopt},
        {"/usrlocal/trackref", std::nullopt},
        {"/lib32x/trackref", std::nullopt},
        {"/etcetera/trackref", std::nullopt},
        {"/home/you/usr/trackref", std::nullopt},
        {"/run/host/usr/bin/trackref", std::nullopt},
    };
    for (const auto& [path, folder] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(folderTheContainerHides(path), folder);
    }
}

// What counts is where a path leads: a link from the home folder into /usr is /usr.
TEST(SteamvrContainer, JudgesAProgramWhereItsLinksLead) {
    e2e::TempDir dir;
    // Two kinds of link are set up: a linked folder on the way to the program, and a program that
    // is itself a link inside an ordinary folder.
    std::filesystem::create_directory_symlink("/usr/bin", dir.file("linked"));
    std::filesystem::create_directory(dir.file("own"));
    std::filesystem::create_symlink("/usr/bin/env", dir.file("own/linked-program"));

    // The file need not exist in /usr/bin: the existing part of the path is resolved and the rest
    // is appended, which gives "/usr/bin/trackref".
    const std::optional<HiddenProgram> throughFolder =
        programHiddenFromSteamVr(dir.file("linked/trackref"));
    // ASSERT ends the test here when there is no value, so the lines below never read an empty
    // optional.
    ASSERT_TRUE(throughFolder);
    EXPECT_EQ(throughFolder->folder, "/usr");
    EXPECT_EQ(throughFolder->resolvedPath, "/usr/bin/trackref");

    const std::optional<HiddenProgram> throughProgram =
        programHiddenFromSteamVr(dir.file("own/linked-program"));
    ASSERT_TRUE(throughProgram);
    EXPECT_EQ(throughProgram->folder, "/usr");

    // An ordinary folder beside the links is not hidden, although the program does not exist there
    // yet.
    EXPECT_FALSE(programHiddenFromSteamVr(dir.file("own/trackref")));
}

TEST(SteamvrContainer, ExplanationSaysWhyAndWhatToDo) {
    // The resolved path differs from the one the user gave, so the text adds it after "as".
    EXPECT_EQ(hiddenProgramExplanation({"/usr/bin/trackref", "/usr", SteamKind::kHost},
                                       "/home/you/tr/trackref"),
              ", which is under /usr (as /usr/bin/trackref): SteamVR on Linux runs it in a "
              "container that hides /usr, /bin, /sbin, /lib, /lib32, /lib64, /libx32 and /etc; "
              "put trackref's folder under your home, for example ~/.local/share/trackref");
    // No links on the way: the path is said once.
    EXPECT_EQ(hiddenProgramExplanation({"/etc/trackref/trackref", "/etc", SteamKind::kHost},
                                       "/etc/trackref/trackref")
                  .rfind(", which is under /etc: SteamVR", 0),
              0u);
    // An empty folder selects the sandbox wording, and the Flatpak kind selects the example folder
    // at the end.
    EXPECT_EQ(hiddenProgramExplanation({"/home/you/tr/trackref", "", SteamKind::kFlatpak},
                                       "/home/you/tr/trackref"),
              ", which Flatpak Steam does not see: its sandbox shows it of your home only "
              "~/.var/app/com.valvesoftware.Steam; put trackref's folder there, for example "
              "~/.var/app/com.valvesoftware.Steam/.local/share/trackref");
}

// Flatpak Steam sees of the home folder only its own folder, at its real path.
TEST(SteamvrContainer, FlatpakSteamSeesItsOwnFolderOnly) {
    e2e::TempDir home;
    const std::string flatpak = home.file(".var/app/com.valvesoftware.Steam");
    std::filesystem::create_directories(flatpak + "/.local/share/trackref");
    std::filesystem::create_directory_symlink(flatpak, home.file("steam-link"));
    // HOME belongs to the whole process, so its value is kept here and put back at the end for the
    // tests that run later.
    const std::string previousHome = getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    // The second row reaches the Flatpak folder through a link and is still visible; the SteamX
    // row shares the folder's name only as a prefix and is hidden.
    const std::vector<std::pair<std::string, bool>> rows = {
        {flatpak + "/.local/share/trackref/trackref", false},
        {home.file("steam-link/.local/share/trackref/trackref"), false},
        {home.file(".local/share/trackref/trackref"), true},
        {home.file(".var/app/com.valvesoftware.SteamX/trackref"), true},
        {"/usr/local/trackref/trackref", true},
    };
    for (const auto& [program, hidden] : rows) {
        SCOPED_TRACE(program);
        EXPECT_EQ(programHiddenFromSteamVr(program, SteamKind::kFlatpak).has_value(), hidden);
    }
    // The same path that is hidden from Flatpak Steam is visible to the host's, which is the
    // default kind.
    EXPECT_FALSE(programHiddenFromSteamVr(home.file(".local/share/trackref/trackref")));
    setenv("HOME", previousHome.c_str(), 1);
}

}  // namespace
