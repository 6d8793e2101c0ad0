// The message boxes on a real X server, driven through XTest from a second
// connection, as a person would click them.
#include <gtest/gtest.h>

#include <Xm/MessageB.h>
#include <Xm/Xm.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "platform/report.h"
#include "platform/resource_env.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"
#include "ui/messages.h"

namespace {

// Without QZ_SOURCE_DIR the path is relative, so the program must then be started from the top of
// the source tree.
std::string ResourceDir() {
    const char *src = std::getenv("QZ_SOURCE_DIR");
    return std::string(src ? src : ".") + "/installation/resources";
}

// An Xvfb of our own for the whole program.
class XServer : public ::testing::Environment {
  public:
    // Runs before the suite opens its two connections. Both pass no display name and so depend on
    // the DISPLAY set here.
    void SetUp() override {
        server_ = std::make_unique<qztest::XvfbServer>("1280x1024x24");
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override { server_.reset(); }

  private:
    std::unique_ptr<qztest::XvfbServer> server_;
};

// The program's side of the display (context and top) and the user's side (peer). A null top means
// the display could not be opened, which callers have to check.
struct App {
    XtAppContext context = nullptr;
    Widget top = nullptr;
    Display *peer = nullptr; // a second client, standing in for the user
};

// Opens the display step by step, because the convenience initializers of Xt end the process when
// there is no server. Here the caller gets a null top and can fail in its own way.
App OpenApp() {
    App app;
    static int argc = 1;
    static char name[] = "qzcmgr";
    static char *argv[] = {name, nullptr};
    XtToolkitInitialize();
    app.context = XtCreateApplicationContext();
    Display *d = XtOpenDisplay(app.context, nullptr, "qzcmgr", "Qzcmgr", nullptr, 0, &argc, argv);
    if (!d) return app;
    app.top = XtVaAppCreateShell("qzcmgr", "Qzcmgr", applicationShellWidgetClass, d, nullptr);
    // A connection apart from the toolkit's, so the tests see windows and properties as another
    // client does, and synthetic clicks travel through the server.
    app.peer = XOpenDisplay(nullptr);
    return app;
}

// Shared by the helpers below. RunChildApp assigns it anew inside the child, so the same helpers
// work there on the child's own connections.
App g_app;

// Reads the name of the message that a box carries as a window property. The result is empty when
// the window has no such property or it is not an 8-bit string.
std::string MessageOf(Display *d, Window w) {
    Atom atom = XInternAtom(d, "_QZCMGR_MESSAGE", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    std::string value;
    // The length 256 counts 32-bit units, so up to 1024 bytes are read. A missing property is
    // still a Success, with type None, which is why the type is tested separately.
    if (XGetWindowProperty(d, w, atom, 0, 256, False, XA_STRING, &type, &format, &items, &after, &data) == Success &&
        data) {
        if (type == XA_STRING && format == 8) value.assign(reinterpret_cast<char *>(data), items);
        XFree(data);
    }
    return value;
}

// The viewable top-level window that shows message, seen from the peer.
Window FindMessageWindow(Display *peer, const std::string &message) {
    Window root = DefaultRootWindow(peer), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(peer, root, &root, &parent, &children, &count)) return None;
    // XQueryTree lists children from bottom to top, so counting down finds the uppermost match
    // first. Testing before the decrement keeps the unsigned index from wrapping: a count of 3
    // visits 2, 1, 0.
    for (unsigned int i = count; i-- > 0 && found == None;) {
        XWindowAttributes a;
        // Boxes that exist but are not on the screen are passed over, so a box that was used
        // before and is now closed does not match.
        if (XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable &&
            MessageOf(peer, children[i]) == message)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Window ids are the same for every client of a server, so an id found through the peer can be
// looked up on the toolkit's own display. Returns null if the window belongs to no widget here or
// its shell has no child.
Widget BoxOfShellWindow(Window w) {
    Widget shell = XtWindowToWidget(XtDisplay(g_app.top), w);
    if (!shell) return nullptr;
    WidgetList children = nullptr;
    Cardinal n = 0;
    XtVaGetValues(shell, XmNchildren, &children, XmNnumChildren, &n, nullptr);
    return n ? children[0] : nullptr;
}

// Clicks the button through the server, like a person.
void Click(Display *peer, Widget button) {
    // A widget's x and y are relative to its parent, so the centre is translated from the parent's
    // window to the root. A button at x 20 with width 80 is clicked 60 from the parent's left
    // edge.
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    XtVaGetValues(button, XmNx, &x, XmNy, &y, XmNwidth, &w, XmNheight, &h, nullptr);
    Window parent = XtWindow(XtParent(button)), child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(peer, parent, DefaultRootWindow(peer), x + w / 2, y + h / 2, &rx, &ry, &child);
    // The pointer has to be on the button first, since a button event goes to the window under the
    // pointer. Press and release follow with a delay of 10 ms each.
    XTestFakeMotionEvent(peer, DefaultScreen(peer), rx, ry, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, 10);
    XTestFakeButtonEvent(peer, 1, False, 10);
    // Sends the requests without waiting for the toolkit, which reacts only after the running
    // callback has returned to its event loop.
    XFlush(peer);
}

// Waits (inside the program's own modal loop) for a box showing message,
// runs check on it, then presses button.
struct Step {
    std::string message;
    // One of Motif's XmDIALOG_..._BUTTON constants, as XmMessageBoxGetChild takes them.
    unsigned char button;
    // May be empty, when a test cares only about the answer.
    std::function<void(Window, Widget box)> check;
    std::chrono::steady_clock::time_point deadline;
};

// A timer callback that owns its Step. An Xt timeout fires once, so it arms itself again every 50
// ms until the box is up, and frees the Step after the click.
void PollStep(XtPointer client, XtIntervalId *) {
    auto *step = static_cast<Step *>(client);
    Window w = FindMessageWindow(g_app.peer, step->message);
    if (w == None) {
        if (std::chrono::steady_clock::now() > step->deadline) {
            std::fprintf(stderr, "no box showing %s appeared\n", step->message.c_str());
            std::abort(); // the modal loop would otherwise wait for ever
        }
        XtAppAddTimeOut(g_app.context, 50, PollStep, step);
        return;
    }
    Widget box = BoxOfShellWindow(w);
    if (!box) std::abort();
    // Runs before the click, while the box is still up. The check may itself open a report and
    // wait in a nested modal loop; the Step stays valid because it is deleted last.
    if (step->check) step->check(w, box);
    Click(g_app.peer, XmMessageBoxGetChild(box, step->button));
    delete step;
}

// Call this before the function that shows the box: that one blocks until the box is answered, and
// the timer set here is what answers it. The box has 20 seconds to appear.
void Expect(const std::string &message, unsigned char button, std::function<void(Window, Widget)> check = nullptr) {
    auto *step = new Step{message, button, std::move(check), std::chrono::steady_clock::now() + std::chrono::seconds(20)};
    XtAppAddTimeOut(g_app.context, 50, PollStep, step);
}

// The box's message, with its line breaks as "\n".
std::string BoxText(Widget box) {
    // Built once and kept for the life of the program. Its single mapping turns a separator
    // component of the compound string into a newline; without it the line breaks would be missing
    // from the text.
    static XmParseTable table = [] {
        auto t = reinterpret_cast<XmParseTable>(XtMalloc(sizeof(XmParseMapping)));
        Arg args[3];
        XtSetArg(args[0], XmNincludeStatus, XmINSERT);
        XtSetArg(args[1], XmNsubstitute, XmStringSeparatorCreate());
        XtSetArg(args[2], XmNpattern, const_cast<char *>("\n"));
        t[0] = XmParseMappingCreate(args, 3);
        return t;
    }();
    // Reading XmNmessageString yields a copy that the caller must free, as is the text made from
    // it below.
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    char *t = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, table, 1, XmOUTPUT_ALL));
    std::string text = t ? t : "";
    XtFree(t);
    XmStringFree(s);
    return text;
}

// A message box has its three buttons whether or not they are in use; an unwanted one is merely
// unmanaged, so that is what is tested.
bool Shown(Widget box, unsigned char child) { return XtIsManaged(XmMessageBoxGetChild(box, child)); }

class Messages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QZCMGR_TEST_HOOKS", "1", 1);
        // The search path has to be settled before OpenApp, because Xt reads the application's
        // resource file while it builds the display's database. CSMMessagesInit comes last, as it
        // needs the top widget.
        unsetenv("XUSERFILESEARCHPATH");
        ASSERT_TRUE(XSetupXUSERFILE(ResourceDir().c_str()));
        g_app = OpenApp();
        ASSERT_NE(g_app.top, nullptr);
        ASSERT_NE(g_app.peer, nullptr);
        CSMMessagesInit(g_app.top);
    }
    void SetUp() override { host_clear_ignored_errors(); }
};

TEST_F(Messages, TextsComeFromTheResourceFile) {
    EXPECT_TRUE(XMErrorReady);
    EXPECT_TRUE(NCSXMLanguageReady);
    EXPECT_TRUE(host_report_sink_installed());
    EXPECT_STREQ(host_error_getstring(E_MISSING_ARG), "The option %s needs a value.");
    EXPECT_STREQ(NCSXMGetLanguageString(L_COPY_OF), "Copy of %.*s");
    // The end marker has a name but no text.
    EXPECT_STREQ(host_language_string(L_LAST_STRING), "L_LAST_STRING");
    EXPECT_STREQ(host_language_string(99), "(null)");
    char out[1024];
    // The second value contains percent directives and must come out as typed, which shows that it
    // is inserted as text and not interpreted as a format.
    ASSERT_TRUE(XMGetErrorMessage(E_BAD_ARG, "-launch", "%n%s", out));
    EXPECT_STREQ(out, "The option -launch does not accept the value \"%n%s\".");
    // A code without a text gives false, and the buffer then holds just the number.
    EXPECT_FALSE(XMGetErrorMessage(46, "a", "b", out));
    EXPECT_STREQ(out, "46");
    EXPECT_FALSE(XMGetErrorMessage(E_LAST_ERROR, nullptr, nullptr, out));
    EXPECT_EQ(XMGetErrorString(28), nullptr);
}

TEST_F(Messages, ErrorBoxShowsTheReportAndAnswers) {
    Expect("E_CSM_DESCRIPTION_NONUNIQUE", XmDIALOG_OK_BUTTON, [](Window w, Widget box) {
        EXPECT_EQ(BoxText(box), "A connection with this description already exists.\nPlease choose another description.");
        EXPECT_TRUE(Shown(box, XmDIALOG_OK_BUTTON));
        EXPECT_FALSE(Shown(box, XmDIALOG_CANCEL_BUTTON));
        EXPECT_FALSE(Shown(box, XmDIALOG_HELP_BUTTON));
        // No realized parent: centred over the screen.
        XWindowAttributes a;
        Window child;
        int x = 0, y = 0;
        XGetWindowAttributes(g_app.peer, w, &a);
        XTranslateCoordinates(g_app.peer, w, a.root, 0, 0, &x, &y, &child);
        // Half of the 1280 by 1024 screen that the environment asks for, with 2 pixels of
        // tolerance for rounding.
        EXPECT_NEAR(x + a.width / 2, 640, 2);
        EXPECT_NEAR(y + a.height / 2, 512, 2);
        // Not resizable: the window manager is told its size is fixed.
        XSizeHints hints;
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(g_app.peer, w, &hints, &supplied));
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, a.width);
        EXPECT_EQ(hints.max_width, a.width);
        EXPECT_EQ(hints.min_height, a.height);
        EXPECT_EQ(hints.max_height, a.height);
    });
    EXPECT_EQ(host_error(E_CSM_DESCRIPTION_NONUNIQUE, REPORT_OK, nullptr, nullptr), 0);

    Expect("E_CANNOT_WRITE_INI_FILE", XmDIALOG_CANCEL_BUTTON, [](Window, Widget box) {
        // rfind with position 0 compares only the beginning, so more text may follow the first
        // line.
        EXPECT_EQ(BoxText(box).rfind("Cannot write the file /tmp/x.ini: Disk full\n", 0), 0u) << BoxText(box);
        EXPECT_TRUE(Shown(box, XmDIALOG_OK_BUTTON));
        EXPECT_TRUE(Shown(box, XmDIALOG_CANCEL_BUTTON));
        EXPECT_FALSE(Shown(box, XmDIALOG_HELP_BUTTON));
    });
    // The return value tells the buttons apart: 0 for OK, as above, and 1 for Cancel.
    EXPECT_EQ(host_error(E_CANNOT_WRITE_INI_FILE, REPORT_OK | REPORT_CANCEL, "/tmp/x.ini", "Disk full"), 1);

    // Information goes to the other box; the property is gone once it closed.
    Expect("E_CSM_NO_SERVERS", XmDIALOG_OK_BUTTON, [](Window, Widget box) {
        EXPECT_STREQ(XtName(box), "IDialog");
    });
    EXPECT_EQ(host_info(E_CSM_NO_SERVERS, REPORT_OK, nullptr, nullptr), 0);
    // The peer has its own connection, so the closing requests must have reached the server before
    // it looks.
    XSync(XtDisplay(g_app.top), False);
    EXPECT_EQ(FindMessageWindow(g_app.peer, "E_CSM_NO_SERVERS"), None);
}

// Centre of the box's window in root coordinates, seen from the peer.
void BoxCentre(Window w, int *cx, int *cy) {
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    XGetWindowAttributes(g_app.peer, w, &a);
    // The window's own origin is translated, since the position in its attributes is relative to
    // its parent and not to the screen.
    XTranslateCoordinates(g_app.peer, w, a.root, 0, 0, &x, &y, &child);
    *cx = x + a.width / 2;
    *cy = y + a.height / 2;
}

TEST_F(Messages, BoxesFollowTheWindowTheUserWorksIn) {
    Widget main = XtVaAppCreateShell("mainWindow", "Qzcmgr", topLevelShellWidgetClass, XtDisplay(g_app.top), XmNx, 100,
                                     XmNy, 80, XmNwidth, 400, XmNheight, 300, nullptr);
    XtRealizeWidget(main);
    XtPopup(main, XtGrabNone);
    XSync(XtDisplay(main), False);
    XMErrorInfoReparent(main);
    Expect("E_CSM_NO_APPLICATIONS", XmDIALOG_OK_BUTTON, [main](Window w, Widget box) {
        // The box's direct parent is its dialog shell; the parent of that shell is the window the
        // box belongs to.
        EXPECT_EQ(XtParent(XtParent(box)), main);
        int cx = 0, cy = 0;
        BoxCentre(w, &cx, &cy);
        // The window is 400 by 300 at 100, 80, so its centre is 100 + 200 = 300 and 80 + 150 =
        // 230.
        EXPECT_NEAR(cx, 300, 2);
        EXPECT_NEAR(cy, 230, 2);
        // Asked while the box is up: done once it has closed.
        XMErrorInfoReparent(g_app.top);
        EXPECT_EQ(XtParent(XtParent(box)), main);
    });
    EXPECT_EQ(host_error(E_CSM_NO_APPLICATIONS, REPORT_OK, nullptr, nullptr), 0);
    Expect("E_CSM_NO_SERVERS", XmDIALOG_OK_BUTTON, [](Window w, Widget box) {
        EXPECT_EQ(XtParent(XtParent(box)), g_app.top);
        int cx = 0, cy = 0;
        BoxCentre(w, &cx, &cy);
        EXPECT_NEAR(cx, 640, 2);
    });
    EXPECT_EQ(host_error(E_CSM_NO_SERVERS, REPORT_OK, nullptr, nullptr), 0);
    // Destroyed only after the boxes have moved back to the top widget, because destroying a
    // widget takes its children with it.
    XtDestroyWidget(main);
}

TEST_F(Messages, UnknownCodeShowsBadErrorCodeWithoutEndingTheProgram) {
    Expect("E_BAD_ERROR_CODE", XmDIALOG_OK_BUTTON, [](Window, Widget box) {
        // The text names the unknown code, so the number is not lost although another message is
        // shown in its place.
        EXPECT_NE(BoxText(box).find("numbered 250"), std::string::npos) << BoxText(box);
        EXPECT_FALSE(Shown(box, XmDIALOG_HELP_BUTTON));
    });
    EXPECT_EQ(host_error(250, REPORT_OK, nullptr, nullptr), 0);
}

// The outer check runs from a timer inside the first report's modal loop. The second report blocks
// there until its Cancel is pressed, and only when the check returns does the outer box get its
// own click.
TEST_F(Messages, NestedReportGetsItsOwnBox) {
    // Stays -1 if the inner report never returns a result; Cancel makes it 1.
    int inner = -1;
    Expect("E_CSM_NO_MASTER_BROWSER", XmDIALOG_OK_BUTTON, [&inner](Window outer, Widget) {
        Expect("E_BR_ERROR_READ_TIMEOUT", XmDIALOG_CANCEL_BUTTON, [outer](Window w, Widget box) {
            EXPECT_NE(w, outer);
            EXPECT_NE(BoxText(box).find("did not answer in time"), std::string::npos);
        });
        inner = host_error(E_BR_ERROR_READ_TIMEOUT, REPORT_OK | REPORT_CANCEL, nullptr, nullptr);
        // The first box is still up and still shows its own report.
        EXPECT_EQ(FindMessageWindow(g_app.peer, "E_CSM_NO_MASTER_BROWSER"), outer);
        EXPECT_NE(BoxText(BoxOfShellWindow(outer)).find("list of servers"), std::string::npos);
    });
    EXPECT_EQ(host_error(E_CSM_NO_MASTER_BROWSER, REPORT_OK, nullptr, nullptr), 0);
    EXPECT_EQ(inner, 1);
}

TEST_F(Messages, LongFreeTextIsWrapped) {
    std::string text;
    while (text.size() < 130) text += "ab ";
    // The text is "ab " repeated and cut at 130, so its spaces sit at 2, 5, 8 and so on. The first
    // one at or past 60 is 62, which gives a line of 62 characters. The next line starts at 63 and
    // breaks at 125, and 126 to 129 leave 4.
    text.resize(130);
    ASSERT_EQ(text.find('\n'), std::string::npos);
    Expect("Agent notice", XmDIALOG_OK_BUTTON, [&text](Window, Widget box) {
        std::string shown = BoxText(box);
        std::istringstream lines(shown);
        std::string line;
        std::vector<size_t> lengths;
        while (std::getline(lines, line)) lengths.push_back(line.size());
        // The first space once a line holds 60 characters breaks it.
        EXPECT_EQ(lengths, (std::vector<size_t>{62, 62, 4})) << shown;
        // A break replaces one space, so turning the newlines back into spaces must give the
        // original text with nothing lost or added.
        std::string joined = shown;
        for (char &c : joined)
            if (c == '\n') c = ' ';
        EXPECT_EQ(joined, text);
        EXPECT_STREQ(XtName(box), "IDialog");
    });
    EXPECT_FALSE(MessageBox("Agent notice", text.c_str(), 5));

    // Error box with Cancel; its own title comes back afterwards.
    Expect("Agent error", XmDIALOG_CANCEL_BUTTON, [](Window, Widget box) {
        EXPECT_STREQ(XtName(box), "EDialog");
        EXPECT_TRUE(Shown(box, XmDIALOG_CANCEL_BUTTON));
        EXPECT_EQ(BoxText(box), "short");
    });
    // True stands for Cancel here, while the OK answer above gave false.
    EXPECT_TRUE(MessageBox("Agent error", "short", 18));
    Expect("E_MEMORY", XmDIALOG_OK_BUTTON, [](Window w, Widget) {
        // XFetchName leaves the name null when the window has no title, and otherwise allocates a
        // string that XFree releases.
        char *name = nullptr;
        XFetchName(g_app.peer, w, &name);
        EXPECT_STREQ(name ? name : "", "YRA Client Error");
        if (name) XFree(name);
    });
    host_error(E_MEMORY, REPORT_OK, nullptr, nullptr);
}

// Here OK means true and Cancel false, the other way round from MessageBox.
TEST_F(Messages, YesNoQuestion) {
    Expect("DoYouWantToDeleteSection", XmDIALOG_OK_BUTTON, [](Window, Widget box) {
        // The percent sign in the connection's name is kept as it is, like the arguments of the
        // error texts.
        EXPECT_EQ(BoxText(box), "Do you want to delete the connection \"Office %s\"?");
        EXPECT_FALSE(Shown(box, XmDIALOG_HELP_BUTTON));
    });
    EXPECT_TRUE(XYesNoConfirm("DoYouWantToDeleteSection", "Office %s", nullptr));
    Expect("DoYouWantToClearCache", XmDIALOG_CANCEL_BUTTON);
    EXPECT_FALSE(XYesNoConfirm("DoYouWantToClearCache", nullptr, nullptr));
    // A question without a text still gets a box with a general wording, and its answer counts as
    // usual.
    Expect("NoSuchQuestion", XmDIALOG_OK_BUTTON,
           [](Window, Widget box) { EXPECT_EQ(BoxText(box), "Unspecified Warning"); });
    EXPECT_TRUE(XYesNoConfirm("NoSuchQuestion", "a", "b"));
}

TEST_F(Messages, XErrorsAreRecordedNotFatal) {
    Display *d = XtDisplay(g_app.top);
    Window bogus = 0x3ffffff0;
    XMTrapXErrors(d);
    XMapWindow(d, bogus);
    // XMapWindow has no reply and its error arrives later. The test does not sync here, so the
    // untrap call has to wait for the error itself before it returns the code.
    EXPECT_EQ(XMUntrapXErrors(d), BadWindow);
    // A second trap with no request inside gives 0, so the earlier error does not linger.
    XMTrapXErrors(d);
    EXPECT_EQ(XMUntrapXErrors(d), 0);

    // Outside a trap the error waits for the main loop.
    XMapWindow(d, bogus);
    // Forces the error to arrive now, while no trap is set; the program must survive it and keep
    // it for later.
    XSync(d, False);
    Expect("E_XERROR", XmDIALOG_OK_BUTTON, [](Window, Widget box) {
        EXPECT_EQ(BoxText(box).rfind("X Window System error: BadWindow", 0), 0u) << BoxText(box);
    });
    // Shows one box for the recorded error and returns 1. The next call finds nothing left and
    // opens no box.
    EXPECT_EQ(XMReportPendingXErrors(d), 1);
    EXPECT_EQ(XMReportPendingXErrors(d), 0);
}

struct ChildResult {
    int status = -1;
    std::string err;
};

// A program of its own in a child: fresh toolkit, its own connections.
ChildResult RunChildApp(const std::string &resourceDir, const std::function<void()> &fn) {
    qztest::ChildResult r = qztest::RunCapturingStderr(
        [&] {
            // Xt replaces %N with the application's class name, so the file read is Qzcmgr in the
            // given directory.
            std::string path = resourceDir + "/%N";
            setenv("XUSERFILESEARCHPATH", path.c_str(), 1);
            g_app = OpenApp();
            // The child reports through its exit status: 90 means it could not open the display,
            // and 77 that fn ran to its end.
            if (!g_app.top) _exit(90);
            CSMMessagesInit(g_app.top);
            fn();
        },
        77);
    // A child killed by a signal is reported the way a shell does it: an abort, signal 6, becomes
    // 134.
    return {r.exited ? r.status : 128 + r.signal, r.err};
}

// Copies the resource file into a new directory, leaving out lines that begin with dropped; null
// copies everything. The caller removes the file and the directory.
std::string CopyResourcesWithout(const char *dropped) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qz-appdefaults-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    std::ifstream in(ResourceDir() + "/Qzcmgr");
    std::ofstream out(std::string(dir) + "/Qzcmgr");
    std::string line;
    while (std::getline(in, line))
        if (!dropped || line.rfind(dropped, 0) != 0) out << line << '\n';
    return dir;
}

TEST_F(Messages, MissingTextStopsAtStartup) {
    const char *expected = "The apps-defaults file for qzcmgr was not found, or is out of date.\n";
    // One resource is dropped at a time, so each of the three must stop the program when it alone
    // is missing.
    for (const char *dropped : {"Qzcmgr*E_SSL_TIMEDOUT:", "Qzcmgr*L_VELMAR_URL:", "Qzcmgr*INVALID_ERROR_TYPE_0:"}) {
        std::string dir = CopyResourcesWithout(dropped);
        ChildResult r = RunChildApp(dir, [] {});
        // Status 1 and not 77 shows that the start ended before the empty callback could finish.
        EXPECT_EQ(r.status, 1) << dropped;
        EXPECT_NE(r.err.find(expected), std::string::npos) << dropped << ": " << r.err;
        // The file goes first, since rmdir removes only an empty directory.
        std::remove((dir + "/Qzcmgr").c_str());
        rmdir(dir.c_str());
    }
    // No file at all.
    ChildResult r = RunChildApp("/nonexistent", [] {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(expected), std::string::npos);
    // The full file starts.
    r = RunChildApp(ResourceDir(), [] {});
    EXPECT_EQ(r.status, 77) << r.err;
}

TEST_F(Messages, QuitButtonEndsWithStatusOne) {
    ChildResult r = RunChildApp(ResourceDir(), [] {
        Expect("E_CANNOT_READ_INI_FILE", XmDIALOG_HELP_BUTTON, [](Window, Widget box) {
            // An expectation that fails in the child would not count in the parent, so a wrong set
            // of buttons is reported as status 91.
            if (Shown(box, XmDIALOG_OK_BUTTON) || !Shown(box, XmDIALOG_HELP_BUTTON)) _exit(91);
        });
        host_error(E_CANNOT_READ_INI_FILE, REPORT_FATAL, "/home/u/qzclient.ini", "No such file or directory");
        _exit(92); // the report must not return
    });
    EXPECT_EQ(r.status, 1) << r.err;
}

::testing::Environment *const g_server = ::testing::AddGlobalTestEnvironment(new XServer);

} // namespace
