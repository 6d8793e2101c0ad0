/*
 * Feeds text straight to the desktop entry parser and the command splitter, without files or
 * processes. ParseDesktopEntry yields a kind, the command's words and a flag for published
 * content; the kind separates a missing marker comment, a missing command, a refused entry and a
 * command that can be run. CollectCommandWords does the splitting and also reports where the file
 * named after "-launch" stands.
 */
#include "launch/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

using namespace qz::launch;
using Words = std::vector<std::string>;

// Passing false for complete means the text stops at a read limit, so a last line without a
// newline may be only part of a command and is ignored.
DesktopEntry parse(const std::string &text, bool complete = true) {
    return ParseDesktopEntry(text.data(), text.size(), complete);
}

const std::string kHead = "[Desktop Entry]\nName=App\nComment=Velmar published application\n";

TEST(DesktopEntry, OnlyTheExecLineOfTheEntryGroupIsACommand) {
    // Exec= counts only at the start of a line inside [Desktop Entry]. Words are expected for the
    // Command kind alone: with two Exec lines the first is not used either, and the list stays
    // empty.
    struct Case {
        const char *name;
        std::string text;
        bool complete;
        DesktopEntryKind kind;
        Words words;
    } cases[] = {
        {"no marker", "[Desktop Entry]\nExec=/bin/app\n", true, DesktopEntryKind::NoMarker, {}},
        {"no Exec", kHead, true, DesktopEntryKind::NoCommand, {}},
        {"plain", kHead + "Exec=/bin/app -x\n", true, DesktopEntryKind::Command, {"/bin/app", "-x"}},
        {"Exec= inside the comment",
         "[Desktop Entry]\nComment=Velmar published application Exec=/bin/evil now\nExec=/bin/app\n", true,
         DesktopEntryKind::Command, {"/bin/app"}},
        {"Exec= only inside the name", "[Desktop Entry]\nName=x Exec=/bin/evil\nComment=Velmar published data\n",
         true, DesktopEntryKind::NoCommand, {}},
        {"Exec in another group", kHead + "[Desktop Action a]\nExec=/bin/evil\n", true,
         DesktopEntryKind::NoCommand, {}},
        {"Exec before any group", "Exec=/bin/evil\n" + kHead, true, DesktopEntryKind::NoCommand, {}},
        {"two Exec lines", kHead + "Exec=/bin/app\nExec=/bin/evil\n", true, DesktopEntryKind::Invalid, {}},
        {"relative program", kHead + "Exec=app -x\n", true, DesktopEntryKind::Invalid, {}},
        {"empty command", kHead + "Exec=  \n", true, DesktopEntryKind::Invalid, {}},
        {"NUL in the file", kHead + "Exec=/bin/app\n" + std::string(1, '\0') + "x\n", true,
         DesktopEntryKind::Invalid, {}},
        {"over-long command", kHead + "Exec=/bin/app " + std::string(5000, 'a') + "\n", true,
         DesktopEntryKind::Invalid, {}},
        {"line cut by the read limit", kHead + "Exec=/bin/app -x", false, DesktopEntryKind::NoCommand, {}},
        {"last line of a whole file", kHead + "Exec=/bin/app -x", true, DesktopEntryKind::Command,
         {"/bin/app", "-x"}},
        {"CRLF lines", "[Desktop Entry]\r\nComment=Velmar published application\r\nExec=/bin/app a\r\n", true,
         DesktopEntryKind::Command, {"/bin/app", "a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DesktopEntry e = parse(c.text, c.complete);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.words, c.words);
    }
}

TEST(DesktopEntry, ContentOrApplication) {
    // These texts have no group header, so the flag rests on the word after the marker alone.
    // "dat" is one letter short of "data" and does not count.
    EXPECT_TRUE(parse("Comment=Velmar published data\n").publishedContent);
    EXPECT_FALSE(parse("Comment=Velmar published application\n").publishedContent);
    EXPECT_FALSE(parse("Comment=Velmar published dat").publishedContent);
    EXPECT_FALSE(parse("Comment=Velmar published").publishedContent); // the marker ends the text
}

TEST(CommandWords, SplitDropAndLaunchSlot) {
    // The slot is the index of the word after "-launch". "-drop" vanishes together with the word
    // behind it, even if that is "-launch", so "/p -drop -launch x" has no slot. A trailing
    // "-launch" gives slot 3 with 3 words, so a caller must compare the slot with the size before
    // using it. Quotes are ordinary characters.
    struct Case {
        std::string command;
        Words words;
        int slot;
    } cases[] = {
        {"/p -launch My_20App.lmagent -drop %f", {"/p", "-launch", "My_20App.lmagent"}, 2},
        {"/p\t a  \t\"b c\" ", {"/p", "a", "\"b", "c\""}, -1},
        {"/p -drop", {"/p"}, -1},
        {"/p -drop -launch x", {"/p", "x"}, -1},
        {"/p a -launch", {"/p", "a", "-launch"}, 3},
        {"", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Words w;
        // Starts at 0, so an expected -1 has to be written by the call.
        int slot = 0;
        CollectCommandWords(c.command, &w, &slot);
        EXPECT_EQ(w, c.words);
        EXPECT_EQ(slot, c.slot);
    }
    std::string many = "/p";
    // Builds 25 words, of which the program and w1 to w19 are kept; the rest are dropped without
    // an error.
    for (int i = 1; i < 25; ++i) many += " w" + std::to_string(i);
    Words w;
    int slot = 0;
    CollectCommandWords(many, &w, &slot);
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w.back(), "w19");
}

} // namespace
