/*
 * Runs checkups made by the fixture through humanReport and looks for exact passages in the text:
 * escaped device strings, cut cells, the reasons given for each hand, the class fix and the
 * closing line about trackref. The last test calls printedReport directly with a report built by
 * hand, to check the layout apart from the wording.
 */
#include "doctor/human_report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/checkup_fixture.h"
#include "tests/hand_roles.h"
#include "toolkit/tool_command.h"

namespace doctor {
namespace {

using namespace testing_checkup;

// The newline is exempt because the report ends its own lines with it. The cast matters where char
// is signed: the bytes of UTF-8 letters would be negative there and count as below 0x20. C1
// controls take two bytes in UTF-8, both above 0x7F, so they pass here and need a search of their
// own.
bool hasControlCharacter(const std::string& text) {
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value < 0x20 && value != '\n') || value == 0x7F) {
            return true;
        }
    }
    return false;
}

TEST(HumanReport, NothingFromTheRuntimeSteersTheTerminal) {
    DeviceFacts hostile = device(4, kLeft, 3, "\x1b[2J\x1b]0;owned\x07");
    hostile.model.value = "line\nbreak\rreturn";
    // The literal is split because a hex escape takes all the hex digits that follow: unsplit, the
    // "31" would become part of \x9b. The first two bytes are U+009B, a one-character form of ESC
    // [, and \xff can never occur in valid UTF-8.
    hostile.serial.value =
        "\xc2\x9b"
        "31m\xff";
    hostile.registeredType.value = "htc/\x1b[31mred";
    hostile.steamvrTrackerRole = "TrackerRole_Handed,\x1b[5m";
    const std::string report = humanReport(checkup({hostile, device(5, 0, 3, "\x08\x08")}));
    EXPECT_FALSE(hasControlCharacter(report)) << report;
    EXPECT_EQ(report.find("\xc2\x9b"), std::string::npos) << "no C1 control either";
    // Escaping must keep the text readable: the ESC byte appears as the characters \x1B, and the
    // rest of the string follows unchanged.
    EXPECT_NE(report.find("\\x1B[2J"), std::string::npos) << report;
}

TEST(HumanReport, LongStringsAreCutInTheTable) {
    DeviceFacts verbose = device(4, kLeft, 3, std::string(5000, 'M'));
    const std::string report = humanReport(checkup({verbose}));
    // The two searches bound the cut together: no run of 33 letters is left, and at least 29 stand
    // directly before the dots. 29 letters and three dots make a cell of 32 characters.
    EXPECT_EQ(report.find(std::string(33, 'M')), std::string::npos);
    EXPECT_NE(report.find(std::string(29, 'M') + "..."), std::string::npos) << report;
}

// Index 6 has the left role and class 2 while both settings hold 3, so it fails the right hand on
// role and on class. The expected text names other_role there, which fixes that the role is judged
// before the class.
TEST(HumanReport, EachHandsParagraph) {
    const std::string report =
        humanReport(checkup({device(4, kRight, 3), device(6, kLeft, 2)}, stored(3), stored(3)));
    EXPECT_NE(report.find("Left hand: no tracker, so trackref reports nothing for the left "
                          "hand.\n"
                          "  index 4 (other_role): its role is 2 (right hand), not 1 (left "
                          "hand).\n"
                          "  index 6 (class_mismatch): its class is 2 (controller), but "
                          "left_tracker_class is 3 (generic tracker).\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Right hand: trackref reports index 4.\n"
                          "  index 6 (other_role): its role is 1 (left hand), not 2 (right "
                          "hand).\n"),
              std::string::npos)
        << report;
}

// The command is the one beside the doctor that runs: here, this test program's folder.
TEST(HumanReport, AClassFixGivesTheCommandAndTheSettingsFileForAHandEdit) {
    // The left hand is served by index 4. Index 6 has the right role, but its class 5 meets a
    // setting that is not set, so a class setting alone would give the right hand its tracker.
    Checkup fixable = checkup({device(4, kLeft, 3), device(6, kRight, 5)}, stored(3), kNotSet);
    fixable.steamVr.registry = PathRegistry{SteamKind::kHost, "/home/you/.config/openvr/x",
                                            "/home/you/.local/share/Steam/config"};
    // The folder the path registry names, not the one a variable of this test's names.
    unsetenv("VR_CONFIG_PATH");
    const std::string report = humanReport(fixable);
    // The expected path comes from the function that finds the tool beside the running program,
    // because the test program's folder depends on the build.
    const std::string registerTool = toolBesideThisProgram("trackref-register");
    EXPECT_NE(report.find("  index 6 (class_mismatch): its class is 5 (display redirect), but "
                          "right_tracker_class is not set (reads as 0).\n"
                          "  To take index 6 for the right hand, set right_tracker_class to its "
                          "class, 5 (display redirect):\n"
                          "    " +
                          registerTool + " set-class right 5\n"),
              std::string::npos)
        << report;
    // The file named is steamvr.vrsettings in the registry's config folder. The section to paste
    // holds both classes, the left one as already stored (3) and the right one as the fix sets it
    // (5), so pasting it does not lose the left setting.
    EXPECT_NE(report.find("To write the classes by hand instead: quit SteamVR first, then in its "
                          "settings file\n"
                          "  /home/you/.local/share/Steam/config/steamvr.vrsettings\n"
                          "  put this section into the outermost object, as one of its members "
                          "(or change it there):\n"
                          "    \"velmora_tracker_settings\": {\"left_tracker_class\": 3, "
                          "\"right_tracker_class\": 5}\n"),
              std::string::npos)
        << report;
    // Both hands found: neither.
    const std::string found = humanReport(checkup({device(4, kLeft, 3), device(6, kRight, 3)}));
    EXPECT_EQ(found.find("set-class"), std::string::npos) << found;
    EXPECT_EQ(found.find("by hand"), std::string::npos) << found;
}

// Each row gives a state, a process id, a user id and the lock's name. A process id of 0 stands
// for one that is not known, and the sentence then leaves out the process.
TEST(HumanReport, SaysWhetherATrackrefRunsLast) {
    struct Row {
        const char* name;
        RunningTrackref trackref;
        std::string line;
    };
    using State = RunningTrackref::State;
    const std::vector<Row> rows = {
        {"none", {State::none, 0, 0, "@trackref-1000"}, "trackref: not running for this user.\n"},
        {"one",
         {State::runs, 4242, 1000, "@trackref-1000"},
         "trackref: runs for this user (process 4242).\n"},
        {"one in another PID namespace",
         {State::runs, 0, 1000, "@trackref-1000"},
         "trackref: runs for this user.\n"},
        {"a holder that does not answer",
         {State::noAnswer, 77, 1000, "@trackref-1000"},
         "trackref: process 77 of this user holds its lock @trackref-1000 and does not "
         "answer.\n"},
        {"another user's",
         {State::otherUser, 78, 1001, "@trackref-1000"},
         "trackref: its lock @trackref-1000 is held by a process of user 1001: no trackref of "
         "this user can start.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Checkup looked = checkup({device(5, kLeft, 3)});
        looked.trackref = row.trackref;
        const std::string report = humanReport(looked);
        // Without this check a report shorter than the line would make the subtraction below wrap
        // around, and substr would throw instead of the row failing with its name.
        ASSERT_GE(report.size(), row.line.size());
        // Comparing the tail, not searching the whole text, is what proves that the line comes
        // last and that nothing follows its newline.
        EXPECT_EQ(report.substr(report.size() - row.line.size()), row.line) << report;
    }
}

// Columns line up by characters, not bytes; a row's lines go below it; a blank line parts two
// paragraphs and none follows the last.
TEST(HumanReport, PrintsTheWordedReportAsItIsLaidOut) {
    // The "ä" is two bytes but one character, so "ä longer" is 8 wide. The second column then
    // starts after 2 + 8 + 2 = 12 characters in all three rows; counting bytes would shift the
    // middle row.
    const std::vector<WordedRow> table = {
        {{"a", "b"}, {}}, {{"ä longer", "c"}, {}}, {{"xy", "z"}, {"below one", "below two"}}};
    // The first paragraph has one block with a table, the second has two blocks. Blocks of one
    // paragraph follow each other without a blank line, and a block may consist of its title
    // alone.
    const WordedReport report = {{{"Title", table, {}}},
                                 {{"First", {}, {"under"}}, {"Second", {}, {}}}};
    EXPECT_EQ(printedReport(report),
              "Title\n"
              "  a         b\n"
              "  ä longer  c\n"
              "  xy        z\n"
              "         below one\n"
              "         below two\n"
              "\n"
              "First\n"
              "  under\n"
              "Second\n");
}

}  // namespace
}  // namespace doctor
