/*
 * Gives the buttons of a dialog working Alt+letter keys. InstallDialogMnemonics walks the finished
 * tree once, lists the push buttons and toggles that have a mnemonic, and puts a key handler on
 * the windowed widgets it met. The handlers share that one list. A key press goes to the first
 * listed button that matches, is sensitive and can be seen; it gets the focus and is then
 * activated.
 */
#include "conncenter/dialog_mnemonics.h"

#include <Xm/PushB.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/IntrinsicP.h>
#include <X11/keysym.h>

#include <cctype>
#include <vector>

namespace {

void Collect(Widget w, std::vector<Widget> *targets, std::vector<Widget> *windowed) {
    if (!w || XtIsShell(w)) return;
    // Gadgets have no window and cannot take an event handler; their keys arrive at the parent,
    // which is in this list.
    if (XtIsWidget(w)) windowed->push_back(w);
    if (XmIsPushButton(w) || XmIsToggleButton(w)) {
        KeySym m = NoSymbol;
        XtVaGetValues(w, XmNmnemonic, &m, nullptr);
        if (m != NoSymbol) targets->push_back(w);
    }
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; ++i) Collect(c->composite.children[i], targets, windowed);
    }
}

bool Shown(Widget w) {
    for (Widget p = w; p && !XtIsShell(p); p = XtParent(p))
        if (!XtIsManaged(p)) return false;
    if (!XtIsRealized(w)) return false;
    XWindowAttributes a;
    return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
}

KeySym Lower(KeySym k) { return k < 128 ? KeySym(std::tolower(int(k))) : k; }

void MnemonicEH(Widget, XtPointer client, XEvent *event, Boolean *cont) {
    if (event->type != KeyPress || !(event->xkey.state & Mod1Mask)) return;
    KeySym pressed = Lower(XLookupKeysym(&event->xkey, 0));
    auto *targets = static_cast<std::vector<Widget> *>(client);
    for (Widget t : *targets) {
        KeySym m = NoSymbol;
        // Read anew at each key press, so a changed mnemonic is followed. A button that had none
        // at installation stays out of the list.
        XtVaGetValues(t, XmNmnemonic, &m, nullptr);
        if (Lower(m) != pressed || !XtIsSensitive(t) || !Shown(t)) continue;
        XmProcessTraversal(t, XmTRAVERSE_CURRENT);
        XtCallActionProc(t, const_cast<char *>("ArmAndActivate"), event, nullptr, 0);
        *cont = False;
        return;
    }
}

} // namespace

void InstallDialogMnemonics(Widget root) {
    // Lives as long as the dialog, which is never destroyed.
    auto *targets = new std::vector<Widget>();
    std::vector<Widget> windowed;
    Collect(root, targets, &windowed);
    if (targets->empty()) {
        delete targets;
        return;
    }
    for (Widget w : windowed) XtInsertEventHandler(w, KeyPressMask, False, MnemonicEH, targets, XtListHead);
    XtAddCallback(
        root, XmNdestroyCallback,
        [](Widget, XtPointer client, XtPointer) { delete static_cast<std::vector<Widget> *>(client); }, targets);
}
