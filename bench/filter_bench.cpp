// The main window's filter at 10,000 saved connections: what one key press
// costs, from the typed text to both lists redrawn with the rows that match
// (the matching, and the refill from strings made once per list read), on
// real Motif lists drawn through Xft with the app-defaults file's face, under
// a private Xvfb. The goal is one frame (16 ms) per key.
//
// Run: build/bench/bench_filter   (writes nothing itself; its figures go to
// bench/results/filter.txt by hand or by the bench runner)
#include <benchmark/benchmark.h>

#include <Xm/List.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/xvfb_server.h"
#include "ui/list_filter.h"

namespace {

XtAppContext g_app = nullptr;
Widget g_desc = nullptr, g_serv = nullptr;

void Pump() {
    while (XtAppPending(g_app)) XtAppProcessEvent(g_app, XtIMAll);
    XSync(XtDisplay(g_desc), False);
}

struct Rows {
    std::vector<std::pair<std::string, std::string>> text;
    std::vector<XmString> desc, serv;
};

Rows MakeRows(int count) {
    Rows r;
    char d[41], a[65];
    for (int i = 0; i < count; ++i) {
        std::snprintf(d, sizeof d, "Office %05d %s", i, i % 3 ? "Desk" : "Lab");
        std::snprintf(a, sizeof a, "host%05d.example", i);
        r.text.emplace_back(d, a);
        r.desc.push_back(XmStringCreateLocalized(d));
        r.serv.push_back(XmStringCreateLocalized(a));
    }
    return r;
}

void Show(const Rows &r, const std::vector<int> &rows) {
    std::vector<XmString> desc, serv;
    desc.reserve(rows.size());
    serv.reserve(rows.size());
    for (int i : rows) {
        desc.push_back(r.desc[size_t(i)]);
        serv.push_back(r.serv[size_t(i)]);
    }
    XtVaSetValues(g_desc, XmNitems, desc.data(), XmNitemCount, int(desc.size()), nullptr);
    XtVaSetValues(g_serv, XmNitems, serv.data(), XmNitemCount, int(serv.size()), nullptr);
    Pump();
}

// Typing "host012" one key at a time (each key narrows), then deleting it
// again (each key widens); the time is per key press.
void BM_FilterKeyPress(benchmark::State &state) {
    Rows r = MakeRows(int(state.range(0)));
    qz::ui::ListFilter filter;
    filter.Reset(r.text);
    const std::string typed = "host012";
    std::vector<std::string> steps;
    for (size_t n = 1; n <= typed.size(); ++n) steps.push_back(typed.substr(0, n));
    for (size_t n = typed.size(); n-- > 0;) steps.push_back(typed.substr(0, n));
    size_t keys = 0;
    for (auto _ : state) {
        for (const std::string &s : steps) Show(r, filter.Match(s));
        keys += steps.size();
    }
    // items_per_second is key presses per second.
    state.SetItemsProcessed(int64_t(keys));
    for (XmString s : r.desc) XmStringFree(s);
    for (XmString s : r.serv) XmStringFree(s);
}

// What each list read now pays so that no key press does: the rows folded
// once (their strings are made for the lists anyway).
void BM_FoldAtListRead(benchmark::State &state) {
    Rows r = MakeRows(int(state.range(0)));
    qz::ui::ListFilter filter;
    for (auto _ : state) filter.Reset(r.text);
    for (XmString s : r.desc) XmStringFree(s);
    for (XmString s : r.serv) XmStringFree(s);
}

// The dearest key: one that shows every row again (the field emptied).
void BM_FilterKeyShowingAll(benchmark::State &state) {
    Rows r = MakeRows(int(state.range(0)));
    qz::ui::ListFilter filter;
    filter.Reset(r.text);
    for (auto _ : state) {
        Show(r, filter.Match("h"));
        Show(r, filter.Match(""));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    for (XmString s : r.desc) XmStringFree(s);
    for (XmString s : r.serv) XmStringFree(s);
}

BENCHMARK(BM_FilterKeyPress)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAtListRead)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeyShowingAll)->Arg(10000)->Unit(benchmark::kMillisecond);

const char kResources[] =
    "*renderTable: qzSans\n"
    "*renderTable.qzSans.fontType: FONT_IS_XFT\n"
    "*renderTable.qzSans.fontName: DejaVu Sans\n"
    "*renderTable.qzSans.fontSize: 9\n";

} // namespace

int main(int argc, char **argv) {
    qztest::XvfbServer server("1280x1024x24");
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    int xargc = 1;
    char name[] = "bench_filter";
    char *xargv[] = {name, nullptr};
    String fallback[] = {const_cast<char *>(kResources), nullptr};
    Widget top = XtVaAppInitialize(&g_app, "QzBenchFilter", nullptr, 0, &xargc, xargv, fallback, nullptr);
    g_desc = XmCreateScrolledList(top, const_cast<char *>("listConnectionsDesc"), nullptr, 0);
    XtManageChild(g_desc);
    g_serv = XmCreateScrolledList(top, const_cast<char *>("listConnectionsServ"), nullptr, 0);
    XtManageChild(g_serv);
    XtVaSetValues(g_desc, XmNvisibleItemCount, 12, nullptr);
    XtVaSetValues(g_serv, XmNvisibleItemCount, 12, nullptr);
    XtRealizeWidget(top);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
