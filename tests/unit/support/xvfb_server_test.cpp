// The test X server admits only clients that hold its cookie, listens on no
// TCP port, and is gone by its process id when the helper ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace {

// XOpenDisplay reads XAUTHORITY anew on each call, so a test changes who is asking just by
// changing the environment around this call. A refused client and an unreachable server both give
// false, so a false result means refusal only while the server is known to be up.
bool Admitted(const std::string &display) {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

TEST(XvfbServer, OnlyClientsWithTheCookieGetIn) {
    qztest::XvfbServer server("320x240x24");
    ASSERT_FALSE(server.display().empty());
    const std::string &auth = qztest::XvfbServer::authority();
    ASSERT_FALSE(auth.empty());
    const char *exported = std::getenv("XAUTHORITY");
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(auth, exported);
    struct stat st = {};
    ASSERT_EQ(stat(auth.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: only the owner may read the
    // cookie.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(Admitted(server.display()));
    {
        // An empty authority file makes Xlib connect without any cookie.
        qztest::ScopedEnv none("XAUTHORITY", "/dev/null");
        EXPECT_FALSE(Admitted(server.display())) << "a client without the cookie got in";
    }
    {
        // Another cookie for the same host and display.
        qztest::TempDir dir;
        std::string other;
        // The entry is built by hand in the Xauthority layout: a two-byte family, then address,
        // display number, method name and cookie, each behind a big-endian two-byte length.
        // Explicit string sizes are needed because the zero bytes would end a plain literal. The
        // empty display number matches every display, so Xlib does send this cookie, and the
        // refusal is due to its value.
        std::string entry = std::string("\x01\x00", 2);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        std::string h = host;
        entry += char(h.size() >> 8);
        entry += char(h.size() & 0xff);
        entry += h;
        entry += std::string("\x00\x00", 2);
        entry += std::string("\x00\x12MIT-MAGIC-COOKIE-1", 20);
        entry += std::string("\x00\x10", 2) + std::string(16, 'x');
        ASSERT_TRUE(qztest::WriteWholeFile(dir / "other", entry));
        qztest::ScopedEnv wrong("XAUTHORITY", dir / "other");
        EXPECT_FALSE(Admitted(server.display())) << "a client with another cookie got in";
    }
    // With the environment restored the same server still admits the client, so the refusals above
    // were not a dead server.
    EXPECT_TRUE(Admitted(server.display()));

    // Skips the colon: ":5" gives 5, and TCP port 6005 below.
    int number = std::atoi(server.display().c_str() + 1);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(6000 + number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << "the server listens on TCP";
    close(s);
}

TEST(XvfbServer, EndsWithItsScopeAndServersShareTheOneAuthority) {
    std::string display;
    pid_t pid = -1;
    {
        qztest::XvfbServer first("320x240x24");
        qztest::XvfbServer second("320x240x16");
        ASSERT_FALSE(first.display().empty());
        ASSERT_FALSE(second.display().empty());
        EXPECT_NE(first.display(), second.display());
        EXPECT_TRUE(Admitted(first.display()));
        EXPECT_TRUE(Admitted(second.display()));
        // Copied out because both are needed after the server object is gone.
        display = second.display();
        pid = second.pid();
    }
    // Signal 0 only asks whether the process exists. A zombie still counts as existing, so this
    // also needs the destructor to have reaped its child.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_FALSE(Admitted(display));
}

} // namespace
