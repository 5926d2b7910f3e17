/*
 * Checks the text of each message box shown by the Help and License menu items byte for byte, with
 * CRLF line ends, through the fixture's boxes recorder instead of a real dialog. shownBy clears
 * the recorder, triggers one item, checks that exactly one plain OK box with the program title
 * came up, and returns its text. kTexts pairs menuHelp indexes with their expected texts. Other
 * tests call the click handlers directly with separator and out-of-range indexes, change the
 * stored version to see the about text follow it, and rebuild the license notice with its 26-space
 * indent.
 */
#include <QAction>

#include "support/WindowFixture.h"

namespace vt::test {
namespace {

class HelpTexts : public WindowFixture {
protected:
    // The one box a menu item showed: its text, checked to be a plain box
    // with the program title and the OK button alone.
    std::string shownBy(QAction* item) {
        // Clearing first keeps boxes from earlier triggers out of the count.
        boxes->shown.clear();
        item->trigger();
        EXPECT_EQ(boxes->shown.size(), 1u);
        // When the count is not one the failure is already recorded; returning an empty string
        // avoids reading shown[0] from an empty list and makes the caller's comparison fail as
        // well.
        if (boxes->shown.size() != 1) return {};
        const ui::BoxRequest& box = boxes->shown[0];
        EXPECT_EQ(box.title, "Velotrak");
        EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
        EXPECT_EQ(box.icon, ui::BoxIcon::None);
        return box.text;
    }
};

// index selects a menuHelp item; the table uses only even indexes, since the odd ones show
// nothing.
struct HelpCase {
    int index;
    const char* text;
};

// clang-format off
const HelpCase kTexts[] = {
    {0, "This application is pretty much self explanatory. I didn't\r\n"
        "bother with a help guide because most folks wouldn't RTFM\r\n"
        "anyway. Just poke at stuff and observe the application's\r\n"
        "behavior. That should give you a clue with the possible\r\n"
        "exception of Debug mode which, if programming is familiar\r\n"
        "territory, will be obvious. Otherwise you are on your own.\r\n"
        "\r\n"
        "...................... The Management"},
    {2, "space bar - Play / Stop\r\n"
        "r   - REC\r\n"
        "w - REW\r\n"
        "f   - FF\r\n"
        "j   - jog On / Off\r\n"
        "h  - jog REV\r\n"
        "k   - jog FWD\r\n"
        "1  - locate 1\r\n"
        "2  - locate 2\r\n"
        "3  - locate 3\r\n"
        "4  - locate 4\r\n"
        "5  - locate 5\r\n"
        "Del - delete chosen locate 5 entry\r\n"
        "^1 MTC jam input locate 1\r\n"
        "^2 MTC jam input locate 2\r\n"
        "^3 MTC jam input locate 3\r\n"
        "^4 MTC jam input locate 4\r\n"
        "^5 MTC jam input locate 5\r\n"},
    {4, "Use the j hot key to enable the jog / scrub function.\r\n"
        "Jog with the h & k hot keys. To scrub move the mouse pointer\r\n"
        "over the yellow Jog indicator. Click and hold the left mouse\r\n"
        "button. Now drag right for scrub forward and drag left for\r\n"
        "scrub reverse. Use the j hot key to turn off the jog / scrub\r\n"
        "function. The scrub sensitivity is dependent on mouse speed\r\n"
        "parameters set in the desktop's mouse settings.\r\n"},
    {6, "Loc 1 - use for pre punch roll.\r\n"
        "Loc 2 - punch in point.\r\n"
        "Loc 3 - punch out point.\r\n"
        "Loc 4 - auto loop to Loc 1 point.\r\n"
        "\r\n"
        "Due to timing limitations\r\n"
        "Auto Punch will not work\r\n"
        "when starting playback at\r\n"
        "Loc 2. Playback should\r\n"
        "start before Loc 2.\r\n"},
    {8, "Velotrak\r\n"
        "0.69b\r\n"
        "2002.10.16\r\n"
        "\r\n"
        "Written by the Velotrak developers\r\n"
        "Made by the Velotrak project\r\n"},
};
// clang-format on

TEST_F(HelpTexts, EachHelpItemShowsItsTextByteForByte) {
    auto& f = loadWindow();
    for (const HelpCase& c : kTexts) {
        // Adds the index to any failure inside this iteration, including those raised in shownBy.
        SCOPED_TRACE(c.index);
        EXPECT_EQ(shownBy(f.w.menuHelp[c.index]), c.text);
    }
}

TEST_F(HelpTexts, SeparatorsAndOtherIndexesShowNothing) {
    auto& f = loadWindow();
    boxes->shown.clear();
    // The handlers are called directly so that odd indexes and -1, which have no item that shows a
    // box, can be reached; none of these calls may record a box.
    for (int16_t i : {1, 3, 5, 7, 9, -1}) f.help.menuHelp_Click(i);
    for (int16_t i : {1, -1}) f.help.menuLicense_Click(i);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(HelpTexts, TheAboutBoxTakesTheProgramTexts) {
    auto& f = loadWindow();
    // The about text reads the version from st when it is shown, so only its second line changes,
    // to 1.2, while the title and date lines stay as they were.
    f.st.ProgramVersion = "1.2";
    EXPECT_EQ(shownBy(f.w.menuHelp[8]),
              "Velotrak\r\n1.2\r\n2002.10.16\r\n\r\nWritten by the Velotrak developers\r\nMade by the Velotrak project\r\n");
}

TEST_F(HelpTexts, TheNoticeEndsWithFiveAddressLinesIndentedBy26Spaces) {
    auto& f = loadWindow();
    const std::string notice = shownBy(f.w.menuLicense[0]);
    // The last five lines of the notice each start with this 26-space indent; every other line
    // starts at the margin.
    const std::string indent(26, ' ');
    EXPECT_EQ(notice,
              "Velotrak may be copied and given to others free of charge,\r\n"
              "as long as it is passed on whole and unchanged, with this\r\n"
              "notice. It may not be sold or bundled with anything sold\r\n"
              "without the written consent of the Velotrak project.\r\n"
              "\r\n"
              "Velotrak comes with no warranty of any kind. Whoever uses\r\n"
              "it does so at their own risk: the authors are not liable\r\n"
              "for lost takes, damaged tapes or anything else.\r\n"
              "\r\n"
              "Questions, reports and requests for consent to:\r\n" +
                  indent + "The Velotrak project\r\n" + indent + "c/o The Velotrak developers\r\n" + indent +
                  "Studio Lane 1\r\n" + indent + "Tapeton\r\n" + indent + "Example Land\r\n");
}

} // namespace
} // namespace vt::test
