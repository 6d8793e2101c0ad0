// enumeration_bench [SOURCE_DIR]: writes bench/results/enumeration.txt.
//
// Enumerations of 10, 1,000 and 10,000 published applications end to end
// against the fake agent server on loopback: the request written and
// posted, the answer received, saved as appdata.xml and walked into
// application records. Reported: best time per enumeration and per
// application; the per-application figure should stay flat (linear).
#include "agent/agent_protocol.h"
#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Builds the answer that the server will send. Folders repeat every 50 applications: App123 goes
// to \Dept23\Tools, so 10 applications have a folder each while 10,000 put 200 in each. The &amp;
// makes every description contain an entity.
std::string Answer(int count) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OrvexProtocol version=\"4.1\"><ResponseAppData>"
                    "<AppDataSet><ClientCookie name=\"ServerPreferenceInfo\">farm=F1</ClientCookie>";
    const std::string icon(256, 'B');
    for (int i = 0; i < count; ++i) {
        const std::string n = "App" + std::to_string(i);
        d += "<AppData><InName>" + n + "</InName><FName>" + n + "</FName><ClientType>yra30</ClientType><Details>"
             "<Settings appisdisabled=\"false\"><Folder>\\Dept" + std::to_string(i % 50) + "\\Tools</Folder>"
             "<Description>Application &amp; " + n + "</Description><AppInStartmenu value=\"true\" "
             "root=\"programs\">Editors</AppInStartmenu><AppOnDesktop value=\"true\"/><PublisherName>F1"
             "</PublisherName></Settings><FileType name=\"Text\"><FileExtension>.txt</FileExtension></FileType>"
             "<Icon>" + icon + "</Icon></Details></AppData>";
    }
    return d + "</AppDataSet></ResponseAppData></OrvexProtocol>";
}

// Runs the server as a child and learns its port from the first line it prints: "PORT 40123" gives
// 40123. Returns 0 if the pipe can't be made or the line doesn't start that way.
int StartServer(const std::string &source, const std::string &answer, pid_t *pid) {
    int out[2];
    if (pipe(out) != 0) return 0;
    *pid = fork();
    if (*pid == 0) {
        dup2(out[1], 1);
        const std::string script = source + "/tests/peers/fake_agent_server.py";
        execl("/usr/bin/python3", "python3", script.c_str(), "--enum-file", answer.c_str(), (char *)nullptr);
        // If the exec fails, the child ends here and the pipe closes, so the parent reads an empty
        // line and returns 0.
        _exit(127);
    }
    // While the parent held this end open, the read loop could not see end of file from a child
    // that died early.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
}

// The state of one enumeration, on main's stack for the length of a run. The callbacks reach it
// through the user pointer, and main waits on done before reading the rest.
struct Run {
    bool done = false;
    size_t apps = 0;
    bool failed = false;
};
// Called with an item, an error or both. An error also sets done, so the wait in main ends without
// relying on Complete being called afterwards.
void Item(void *u, void *item, XmlErrorInfo *error) {
    auto *r = static_cast<Run *>(u);
    if (item) ++r->apps;
    if (error) {
        r->failed = true;
        r->done = true;
    }
}
void Complete(void *u) { static_cast<Run *>(u)->done = true; }

} // namespace

int main(int argc, char **argv) {
    const std::string source = argc > 1 ? argv[1] : ".";
    char home[] = "/tmp/qzenumbenchXXXXXX";
    if (!mkdtemp(home)) return 1;
    // Set before the runtime is loaded, so whatever looks up HOME from here on finds the scratch
    // directory and the user's own files are left alone.
    setenv("HOME", home, 1);
    Mem_load(&g_pMemCallTable);
    LoadLibMgr(&g_pLibMgrCallTable);
    host_init_time();
    Sync_load();
    Thrd_load();
    Evt_Load();
    Tmr_load();
    Thrd_loopControl(g_hPrimaryThread, 1000, 1);
    std::ostringstream report;
    report << "Enumeration end to end against the fake agent server on loopback (request, answer, appdata.xml,\n"
              "walk into records; best of runs)\n";
    report << "apps     answer_bytes   ms        us_per_app\n";
    for (int count : {10, 1000, 10000}) {
        const std::string answer = Answer(count);
        const std::string file = std::string(home) + "/answer.xml";
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the server is started on it.
        std::ofstream(file) << answer;
        pid_t pid = -1;
        const int port = StartServer(source, file, &pid);
        if (!port) return 1;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Velmar/LMAgent/enum.jsp";
        AppEnumRequest request{};
        request.desiredDetails = kOrvexDesiredDetails;
        request.serverTypes = kOrvexServerTypes;
        request.clientTypes = kOrvexClientTypes;
        request.credentials.anonymous = 1;
        request.clientName = "bench";
        // Fewer runs as the answer grows: 50 x 10, 10 x 1,000 and 5 x 10,000 applications in all.
        const int repeats = count >= 10000 ? 5 : count >= 1000 ? 10 : 50;
        double best = 1e9;
        bool ok = true;
        for (int i = 0; i < repeats && ok; ++i) {
            Run r;
            const auto t0 = Clock::now();
            // If the enumeration doesn't start, the loop is left straight away, as waiting for
            // done could go on forever.
            if (!Appenum_StartEnumeration(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, url.c_str(), &request, &r, nullptr,
                                          Item, Complete, nullptr, nullptr)) {
                ok = false;
                break;
            }
            while (!r.done) Thrd_givePrimaryControl();
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            // The number of records has to match exactly, so an answer cut short counts as a
            // failure and not as a fast run. The clock was read before this check.
            ok = !r.failed && r.apps == static_cast<size_t>(count);
            if (s < best) best = s;
        }
        // Done ahead of the check on ok, so the server is stopped and reaped after a failed
        // enumeration as well.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!ok) {
            std::fprintf(stderr, "the enumeration of %d applications failed\n", count);
            return 1;
        }
        char line[160];
        // With 10,000 applications, a best run of 0.5 s prints as 500 ms and 50 us per
        // application.
        std::snprintf(line, sizeof line, "%-8d %12zu %10.2f %12.2f\n", count, answer.size(), best * 1e3,
                      best * 1e6 / count);
        report << line;
    }
    std::fputs(report.str().c_str(), stdout);
    std::ofstream(source + "/bench/results/enumeration.txt") << report.str();
    // The name needs no quoting: it is the fixed template with its X's replaced by mkdtemp, which
    // leaves no spaces or shell characters.
    std::string cleanup = std::string("rm -rf ") + home;
    if (std::system(cleanup.c_str()) != 0) return 1;
    return 0;
}
