// The pages against a recording fake of the dialog: which controls are shown,
// enabled and what they read after each Next and Back.
#include "install/text.h"
#include "wizard/pages.h"

#include "wizard/destination.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The constructor gives each of these a starting state. A control missing here would have no entry
// in the maps until something touches it, and its template state would go unchecked.
const int AllControls[] = {HeaderLine,  FooterLine,     PictureTitle, PictureBody,   HintText,    PictureHint,
                           HeaderTitle, HeaderSubtitle, PlainBody,    BrandingLabel, LicenceHint, LicenceBox,
                           PageText,    ProgressBar,    FileLabel,    CancelButton,  NextButton,  BackButton,
                           FolderGroup, BrowseButton,   FolderEdit};

// Stands in for the dialog window: the callbacks in pages.controls write into these maps and
// counters, and the tests read them back. pages holds pointers to this object's own state,
// installFolder and address, so a copy would still drive the original; each test therefore builds
// its own instance in place.
struct FakeDialog {
    std::map<int, bool> visible;
    std::map<int, bool> enabled;
    std::map<int, std::string> text;
    // Records each control that was shown, hidden, enabled or given text, even if its value did
    // not change. This lets a test prove that a control was left alone, which the final state
    // cannot.
    std::set<int> touched;
    int footerX = -1, footerWidth = -1;
    int focus = 0;
    int pageRepaints = 0, wholeRepaints = 0;
    bool progressReady = false;
    bool workerStarts = true;
    int workersStarted = 0, workerFailures = 0;
    std::vector<std::string> messages;
    uint8_t stateWhenWorkerStarted = 0;
    // What the page code reads as the folder edit's content, through readFolder; setting
    // text[FolderEdit] would have no effect on it.
    std::string folder = "C:\\Program Files\\Hello";
    uint8_t state = 0;
    // What a reader of the controls saw the moment Cancel came to read
    // Finish.
    std::map<int, bool> visibleAtFinish;
    std::map<int, std::string> textAtFinish;
    int footerXAtFinish = -1;
    char installFolder[1024] = {};
    WizardPages pages = {};

    FakeDialog() {
        // The template's visibility and enabled states.
        for (int id : AllControls) {
            visible[id] = id == FooterLine || id == CancelButton || id == NextButton;
            enabled[id] = id != BrandingLabel;
        }
        text[CancelButton] = "Cancel";
        text[BackButton] = "< Back";
        text[LicenceHint] = "Press Page Down to see the rest of the agreement.";
        // The defaults are the header layout with branding and a licence page. The footer line
        // spans 60 and 440 in that layout and 0 to 496 in the picture layout, and 13 is the length
        // of the longest name installed below the folder. Tests override single fields before the
        // first press.
        pages.settings = {"Hello", "Welcome text", "Licence text", false, false, true, 60, 440, 496, 13};
        pages.state = &state;
        pages.installFolder = installFolder;
        pages.installFolderSize = sizeof installFolder;
        PageControls& c = pages.controls;
        c.context = this;
        // The lambdas capture nothing and find their dialog through the context pointer they are
        // handed.
        c.show = [](void* x, int id, bool on) {
            self(x).touched.insert(id);
            self(x).visible[id] = on;
        };
        c.setText = [](void* x, int id, const char* t) {
            FakeDialog& d = self(x);
            d.touched.insert(id);
            d.text[id] = t;
            // The snapshot is taken after the new text is stored, so it already contains "Finish"
            // and can be compared with the final maps as a whole.
            if (id == CancelButton && d.text[id] == "Finish") {
                d.visibleAtFinish = d.visible;
                d.textAtFinish = d.text;
                d.footerXAtFinish = d.footerX;
            }
        };
        c.enable = [](void* x, int id, bool on) {
            self(x).touched.insert(id);
            self(x).enabled[id] = on;
        };
        // The footer line is the one control the pages may move. Placing it also makes it visible,
        // without an entry in touched.
        c.place = [](void* x, int id, int left, int width) {
            ASSERT_EQ(id, FooterLine);
            self(x).footerX = left;
            self(x).footerWidth = width;
            self(x).visible[id] = true;
        };
        c.focus = [](void* x, int id) { self(x).focus = id; };
        c.repaint = [](void* x, bool whole) { ++(whole ? self(x).wholeRepaints : self(x).pageRepaints); };
        // Stands for the dialog's reaction to an edited folder: Next follows the validity of the
        // folder, with C as the only drive.
        c.folderChanged = [](void* x) {
            FakeDialog& d = self(x);
            // On other pages Next is left alone. Without this test an invalid folder could disable
            // the button where no folder is being chosen.
            if (d.state != PageDestination) return;
            auto drives = [](const char* root, void*) -> uint32_t { return root[0] == 'C' ? 3 : 1; };
            d.enabled[NextButton] = destinationValid(d.folder.c_str(), drives, nullptr);
        };
        c.readFolder = [](void* x, char* out, size_t size) { textCopy(out, uint32_t(size), self(x).folder.c_str()); };
        c.prepareProgress = [](void* x) {
            self(x).progressReady = true;
            self(x).visible[ProgressBar] = true;
        };
        c.startWorker = [](void* x) {
            FakeDialog& d = self(x);
            // Recorded at the moment of the call, because a worker may look at the state as soon
            // as it runs; checking the state afterwards would not show the order.
            d.stateWhenWorkerStarted = d.state;
            // A refused start is not counted, so workersStarted holds successful starts only.
            if (d.workerStarts) ++d.workersStarted;
            return d.workerStarts;
        };
        c.workerFailed = [](void* x) { ++self(x).workerFailures; };
        c.folderTooLong = [](void* x, const char* message) { self(x).messages.push_back(message); };
    }
    static FakeDialog& self(void* x) { return *static_cast<FakeDialog*>(x); }

    // Runs a sequence of 'N' (Next) and 'B' (Back); the dialog's opening is
    // the first Next.
    void press(const char* keys) {
        // Calls the page functions directly and ignores whether the button is visible or enabled,
        // so tests can also send commands that a user could not click.
        for (const char* k = keys; *k; ++k) (*k == 'N' ? nextPage : previousPage)(pages);
    }
    // Controls whose entry is false are left out, so a comparison with an expected set catches
    // both a missing control and one left over from an earlier page.
    std::set<int> shown() const {
        std::set<int> ids;
        for (const auto& [id, on] : visible)
            if (on) ids.insert(id);
        return ids;
    }
};

// Entry i opens the page in row i of the page table, so the two lists must keep the same order.
// The presses assume a licence page.
const char* LicenceKeys[] = {"N", "NN", "NNN", "NNNN", "NNNNN"};

// What one page must look like. An empty hint means that HintText is visible but blank, which
// differs from null.
struct PageRow {
    uint8_t state;
    const char* title;
    const char* subtitle;
    const char* hint;  // null: HintText hidden
    const char* next;
    std::set<int> shown;
    bool nextEnabled, backEnabled;
};

// The controls common to the pages in header layout; each row adds its own to them.
const std::set<int> HeaderFrame = {FooterLine, HeaderLine, HeaderTitle, HeaderSubtitle, BrandingLabel, CancelButton};

// Takes the base by value, so HeaderFrame itself stays unchanged.
std::set<int> with(std::set<int> base, std::initializer_list<int> more) {
    base.insert(more);
    return base;
}

// Visibility and enabled state are separate columns: the welcome page hides Back but leaves it
// enabled, while the installing page shows both buttons disabled and keeps the text "Install" on
// Next.
TEST(Pages, EachPageMatchesThePageTable) {
    const PageRow rows[] = {
        {PageWelcome, "Welcome to the Hello Setup Wizard", "This program will install Hello on your computer", "",
         "Next >", with(HeaderFrame, {HintText, PlainBody, NextButton}), true, true},
        {PageLicence, "License Agreement", "Please review the licence terms before installing Hello.",
         "If you accept all the terms of the agreement, click 'I Agree' to continue.", "I Agree",
         with(HeaderFrame, {HintText, NextButton, BackButton, LicenceHint, LicenceBox}), true, true},
        {PageDestination, "Destination Location", "Choose the folder in which to install Hello.",
         "Click 'Next' to continue...", "Next >",
         with(HeaderFrame, {HintText, NextButton, BackButton, FolderGroup, PageText, FolderEdit, BrowseButton}), true,
         true},
        {PageReady, "Start Installation", "You are now ready to install Hello.",
         "Click 'Back' to reenter the installation information or 'Cancel' to exit the wizard", "Install",
         with(HeaderFrame, {HintText, NextButton, BackButton, PageText}), true, true},
        {PageInstalling, "Installing", "Please wait while Hello Setup is being installed", nullptr, "Install",
         with(HeaderFrame, {NextButton, BackButton, PageText, ProgressBar, FileLabel}), false, false},
    };
    // Each row starts from a new dialog and walks through the earlier pages, so anything those
    // pages failed to hide shows up in the set.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const PageRow& row = rows[i];
        FakeDialog d;
        d.press(LicenceKeys[i]);
        SCOPED_TRACE(LicenceKeys[i]);
        EXPECT_EQ(d.state, row.state);
        EXPECT_EQ(d.text[HeaderTitle], row.title);
        EXPECT_EQ(d.text[HeaderSubtitle], row.subtitle);
        // On the row without a hint the text is not checked; the set of shown controls proves that
        // HintText is hidden.
        if (row.hint) {
            EXPECT_EQ(d.text[HintText], row.hint);
        }
        EXPECT_EQ(d.text[NextButton], row.next);
        EXPECT_EQ(d.text[CancelButton], "Cancel");
        EXPECT_EQ(d.shown(), row.shown);
        EXPECT_EQ(d.enabled[NextButton], row.nextEnabled);
        EXPECT_EQ(d.enabled[BackButton], row.backEnabled);
        EXPECT_EQ(d.footerX, 60);
        EXPECT_EQ(d.footerWidth, 440);
    }
}

// PageText is one control shared by three pages, so each page has to set it again on entry.
TEST(Pages, PageTextsOfTheMiddlePages) {
    struct Case {
        const char* keys;
        const char* pageText;
    } cases[] = {
        {"NNN",
         "Setup will install Hello in the following folder.\r\n"
         "To install in a different folder, click 'Browse' and select another folder."},
        {"NNNN", "Click 'Install' to begin the installation."},
        {"NNNNN", "Copying File:"},
    };
    for (const auto& c : cases) {
        FakeDialog d;
        d.press(c.keys);
        EXPECT_EQ(d.text[PageText], c.pageText) << c.keys;
    }
    FakeDialog d;
    d.press("NN");
    EXPECT_EQ(d.text[LicenceBox], "Licence text");
    // The licence box gets the focus so that Page Down, which the hint asks for, reaches it.
    EXPECT_EQ(d.focus, LicenceBox);
    // Back must show the welcome text in PlainBody again.
    d.press("B");
    EXPECT_EQ(d.text[PlainBody], "Welcome text");
}

// With a licence, NNNBB visits welcome, licence, destination, licence and welcome. With an empty
// licence text that page is skipped in both directions, so the same return to welcome from the
// ready page also takes two steps back.
TEST(Pages, TransitionsWithAndWithoutLicence) {
    struct Case {
        const char* licence;
        const char* keys;
        uint8_t state;
        bool backShown;
    } cases[] = {
        {"L", "N", PageWelcome, false},
        {"L", "NN", PageLicence, true},
        {"L", "NNB", PageWelcome, false},
        {"L", "NNN", PageDestination, true},
        {"L", "NNNB", PageLicence, true},
        {"L", "NNNBB", PageWelcome, false},
        {"L", "NNNN", PageReady, true},
        {"L", "NNNNB", PageDestination, true},
        {"L", "NNNNBN", PageReady, true},
        {"L", "NNNNN", PageInstalling, true},
        {"", "NN", PageDestination, true},
        {"", "NNB", PageWelcome, false},
        {"", "NNBN", PageDestination, true},
        {"", "NNN", PageReady, true},
        {"", "NNNB", PageDestination, true},
        {"", "NNNBB", PageWelcome, false},
        // Stray commands while installing change nothing.
        {"", "NNNNN", PageInstalling, true},
        {"", "NNNNB", PageInstalling, true},
    };
    for (const auto& c : cases) {
        FakeDialog d;
        // Set before the first press, so the whole walk runs with one setting.
        d.pages.settings.licenceText = c.licence;
        d.press(c.keys);
        SCOPED_TRACE(std::string(c.licence) + " " + c.keys);
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.visible[BackButton], c.backShown);
        // The licence box and the folder edit belong to one page each and must not stay visible
        // after leaving it in either direction.
        EXPECT_FALSE(d.visible[LicenceBox] && c.state != PageLicence);
        EXPECT_FALSE(d.visible[FolderEdit] && c.state != PageDestination);
    }
}

// The licence page puts its own sentence into HintText. Going back must blank it again but keep
// the control visible, as on the first visit.
TEST(Pages, BackToWelcomeLeavesHintEmpty) {
    FakeDialog d;
    d.press("NNB");
    EXPECT_EQ(d.text[HintText], "");
    EXPECT_TRUE(d.visible[HintText]);
}

// The disabled state must not outlive the destination page: leaving by Back enables Next again,
// and returning repeats the check of the unchanged folder.
TEST(Pages, InvalidFolderDisablesNextOnlyOnTheDestinationPage) {
    struct Case {
        const char* licence;
        const char* keys;
        bool nextEnabled;
    } cases[] = {
        {"L", "NNN", false},    // invalid at once when the page opens
        {"L", "NNNB", true},    // back to the licence page: enabled again
        {"L", "NNNBN", false},  // and disabled again on return
        {"", "NNB", true},      // back to welcome without a licence
        {"", "NNBN", false},
    };
    for (const auto& c : cases) {
        FakeDialog d;
        d.folder = "Q:\\App";  // no drive Q
        d.pages.settings.licenceText = c.licence;
        d.press(c.keys);
        EXPECT_EQ(d.enabled[NextButton], c.nextEnabled) << c.licence << " " << c.keys;
    }
}

// Checks touched rather than visibility, since hiding the texts again or setting their text would
// leave them invisible and go unnoticed.
TEST(Pages, HiddenHeaderTextsAreNeverTouched) {
    for (bool picture : {false, true}) {
        FakeDialog d;
        d.pages.settings.headerTextHidden = true;
        d.pages.settings.pictureLayout = picture;
        // Visits welcome, licence, welcome, licence, destination, ready, destination, ready and
        // installing, so pages are entered both by Next and by Back.
        d.press("NNBNNNBNN");
        EXPECT_EQ(d.state, PageInstalling);
        showFinishedPage(d.pages, "Done");
        EXPECT_EQ(d.touched.count(HeaderTitle), 0u) << picture;
        EXPECT_EQ(d.touched.count(HeaderSubtitle), 0u) << picture;
        // The closing hint goes to a different control in each layout.
        EXPECT_EQ(d.text[picture ? PictureHint : HintText], "Click 'Finish' to exit this installation.");
    }
}

// The walk passes through all pages and one Back step. The label starts out hidden, so the touched
// set is what proves that no page tried to show or hide it.
TEST(Pages, WithoutBrandingTheLabelNeverShows) {
    FakeDialog d;
    d.pages.settings.brandingShown = false;
    d.press("NNBNNNN");
    showFinishedPage(d.pages, "");
    EXPECT_EQ(d.touched.count(BrandingLabel), 0u);
    EXPECT_FALSE(d.visible[BrandingLabel]);
}

// Switching layouts must clean up both ways: the picture controls vanish on the licence page, and
// the header controls vanish again on the finished page.
TEST(Pages, PictureLayoutOnWelcomeAndFinishedOnly) {
    FakeDialog d;
    d.pages.settings.pictureLayout = true;
    d.press("N");
    // Branding is on in the settings, yet the picture layout leaves the label out.
    EXPECT_EQ(d.shown(), (std::set<int>{FooterLine, PictureTitle, PictureBody, PictureHint, CancelButton, NextButton}));
    EXPECT_EQ(d.text[PictureTitle], "Welcome to the Hello Setup Wizard");
    EXPECT_EQ(d.text[PictureBody], "Welcome text");
    EXPECT_EQ(d.footerX, 0);
    EXPECT_EQ(d.footerWidth, 496);

    d.press("N");  // licence page: header layout, picture texts gone
    EXPECT_EQ(d.shown(), with(HeaderFrame, {HintText, NextButton, BackButton, LicenceHint, LicenceBox}));
    EXPECT_EQ(d.footerX, 60);

    // From the licence page this goes back to welcome and then through licence, destination and
    // ready to installing, the state from which the finished page follows.
    d.press("BNNNN");
    // The text is followed by two more bytes, which stand for the rest of the finishing section.
    const char section[] = "Thanks\0\x01\x02";
    const uint8_t* cursor = showFinishedPage(d.pages, section);
    // The returned cursor points just past the terminator: 6 letters and the zero make 7. A caller
    // can go on reading the section from there.
    EXPECT_EQ(cursor, reinterpret_cast<const uint8_t*>(section + 7));
    EXPECT_EQ(d.shown(), (std::set<int>{FooterLine, PictureTitle, PictureBody, PictureHint, CancelButton}));
    EXPECT_EQ(d.text[PictureTitle], "Hello has been successfully installed");
    EXPECT_EQ(d.text[PictureHint], "Click 'Finish' to exit this installation.");
    EXPECT_EQ(d.text[PictureBody], "Thanks");
    EXPECT_EQ(d.text[CancelButton], "Finish");
    EXPECT_EQ(d.footerX, 0);
}

// The finished page reuses the header frame with PlainBody for the closing text; Next and Back are
// gone, and Cancel becomes the Finish button.
TEST(Pages, FinishedPageInHeaderLayout) {
    FakeDialog d;
    d.press("NNNNN");
    // Earlier pages may have repainted the whole window as well, so only the increase is compared.
    int before = d.wholeRepaints;
    showFinishedPage(d.pages, "All done.");
    EXPECT_EQ(d.state, PageFinished);
    EXPECT_EQ(d.wholeRepaints, before + 1);
    EXPECT_EQ(d.shown(), with(HeaderFrame, {HintText, PlainBody}));
    EXPECT_EQ(d.text[HeaderTitle], "Completing setup wizard");
    EXPECT_EQ(d.text[HeaderSubtitle], "Hello has been successfully installed");
    EXPECT_EQ(d.text[PlainBody], "All done.");
    EXPECT_EQ(d.text[CancelButton], "Finish");
    d.press("NB");  // hidden buttons: nothing moves
    EXPECT_EQ(d.state, PageFinished);
}

// Another thread or process may read the controls at any time: once Cancel
// reads Finish, every other control already shows the finished page.
TEST(Pages, FinishOnCancelComesLast) {
    // All four combinations are run, since layout and hidden header texts decide which controls
    // are changed before Cancel.
    for (bool picture : {false, true}) {
        for (bool headerHidden : {false, true}) {
            FakeDialog d;
            d.pages.settings.pictureLayout = picture;
            d.pages.settings.headerTextHidden = headerHidden;
            d.press("NNNNN");
            showFinishedPage(d.pages, "All done.");
            SCOPED_TRACE(std::string(picture ? "picture" : "header") + (headerHidden ? ", hidden header" : ""));
            EXPECT_EQ(d.text[CancelButton], "Finish");
            // Comparing whole maps means that no text at all may change after the snapshot; the
            // next two checks do the same for visibility and the footer line.
            EXPECT_EQ(d.textAtFinish, d.text);
            EXPECT_EQ(d.visibleAtFinish, d.visible);
            EXPECT_EQ(d.footerXAtFinish, d.footerX);
        }
    }
}

// The folder has 3 + 242 = 245 characters; with a backslash and the 13 of "Uninstall.exe" that
// makes 259, the longest path allowed.
TEST(Pages, InstallationStartsWithStateSetAndFolderCopied) {
    FakeDialog d;
    // The longest folder that leaves room for "Uninstall.exe".
    d.folder = std::string("C:\\") + std::string(242, 'a');
    d.press("NNNNN");
    EXPECT_EQ(d.workersStarted, 1);
    // The state must be set before the worker is started, not after the call returns.
    EXPECT_EQ(d.stateWhenWorkerStarted, PageInstalling);
    EXPECT_TRUE(d.progressReady);
    EXPECT_EQ(std::string(d.installFolder), d.folder);
}

// A failed start is reported exactly once, through workerFailed.
TEST(Pages, WorkerThatCannotStartEndsTheWizard) {
    FakeDialog d;
    d.workerStarts = false;
    d.press("NNNNN");
    EXPECT_EQ(d.workerFailures, 1);
    EXPECT_EQ(d.state, PageInstalling);  // not finished: the driver treats it as cancelled
}

// Composed texts are cut at 259 characters. The first has 29 characters before the name, so 230 of
// its 300 letters remain and the full stop is lost; the second has 19, which leaves 240.
TEST(Pages, LongProductNameStaysInsideTheBuffer) {
    FakeDialog d;
    std::string name(300, 'N');
    d.pages.settings.productName = name.c_str();
    d.press("NNNN");
    EXPECT_EQ(d.text[HeaderSubtitle], ("You are now ready to install " + name).substr(0, 259));
    d.press("B");
    EXPECT_EQ(d.text[PageText], ("Setup will install " + name).substr(0, 259));
}

// Next on the destination page takes the folder only when every path of
// the installation below it fits in 259 characters; otherwise the page stays
// and the message names the limit and the longest folder that would do.
TEST(Pages, DestinationFolderTooLongForTheInstallationStaysOnThePage) {
    // longestName 13 ("Uninstall.exe"): a folder of 245 characters fits.
    struct Case {
        // Counts the whole folder text, including a trailing backslash. Without one, 245 + 1 + 13
        // = 259 fits; with one no separator is added, so 246 + 13 = 259 fits too, and 247 gives
        // 260.
        size_t length;
        bool trailingBackslash;
        bool taken;
    } cases[] = {
        {245, false, true},
        {246, false, false},
        {246, true, true},
        {247, true, false},
    };
    for (const auto& c : cases) {
        FakeDialog d;
        d.pages.settings.licenceText = "";
        // The bool counts as 1 in the subtraction: 246 with a backslash is 3 + 242 + 1.
        d.folder = "C:\\" + std::string(c.length - 3 - c.trailingBackslash, 'f') + (c.trailingBackslash ? "\\" : "");
        ASSERT_EQ(d.folder.size(), c.length);
        // Without a licence the third press is Next on the destination page, where the length is
        // checked.
        d.press("NNN");
        EXPECT_EQ(d.state, c.taken ? PageReady : PageDestination) << c.length;
        // Stops here on a wrong count, because the next check reads the first message.
        ASSERT_EQ(d.messages.size(), c.taken ? 0u : 1u) << c.length;
        if (!c.taken) {
            // The limit named is 259 - 1 - 13 = 245, the length without a trailing backslash, even
            // when the rejected folder has one.
            EXPECT_EQ(d.messages[0], "The install folder is too long:\r\n" + d.folder +
                                         "\r\n\r\nEvery path of this installation must fit in 259 characters, "
                                         "so its folder can have at most 245 characters.");
        }
    }
}

}  // namespace
