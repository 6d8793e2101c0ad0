// agent_bench [SOURCE_DIR]: writes bench/results/agent.txt (and prints it).
//
// 1. Enumeration answers of 10, 1,000 and 10,000 applications (the layout
//    the server sends): the agent's reader walks the applications and reads
//    each one's name, display name, client type, folder, description and
//    file type; libxml2's streaming reader parses the same document and
//    touches the same values. Reported: time per document, per application,
//    and ours / libxml2.
// 2. HTTP GETs of 256 KiB, 1 MiB and 4 MiB bodies from the fake agent server
//    on loopback through the real dispatcher: time per MiB should stay flat.
#include "agent/http_client.h"
#include "agent/xml_reader.h"
#include "platform/dispatcher.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Builds the answer in memory, so neither reader is charged for I/O. Each application carries
// 1,280 icon characters that OursWalk never asks for but has to get past, plus an &amp; in the
// description. One application comes to under 2 KB, so 10,000 of them stay below 20 MB.
std::string Enumeration(int count) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OrvexProtocol version=\"4.1\"><ResponseAppData>"
                    "<AppDataSet><ClientCookie name=\"ServerPreferenceInfo\">farm=F1</ClientCookie>";
    const std::string icon(1280, 'A');
    for (int i = 0; i < count; ++i) {
        const std::string n = "App" + std::to_string(i);
        d += "<AppData><InName>" + n + "</InName><FName>" + n + "</FName><ClientType>yra30</ClientType><Details>"
             "<Settings appisdisabled=\"false\"><Folder>Tools</Folder><Description>Application &amp; " + n +
             "</Description><AppInStartmenu value=\"true\" root=\"programs\">Editors</AppInStartmenu>"
             "<AppOnDesktop value=\"true\"/><PublisherName>F1</PublisherName></Settings>"
             "<FileType name=\"Text\"><FileExtension>.txt</FileExtension></FileType><Icon>" + icon +
             "</Icon></Details></AppData>";
    }
    return d + "</AppDataSet></ResponseAppData></OrvexProtocol>";
}

// Returns the summed length of the values read. This gives the optimizer a result it can't drop,
// and main takes 0 to mean the walk failed. The walk moves forward through one buffer: pos starts
// just past the AppDataSet start tag and after each application jumps past its end tag, so no
// search starts again from the top of the document and the cost per application can stay flat.
size_t OursWalk(std::string &doc) {
    size_t touched = 0;
    char out[2048];
    char *set = GotoQualifiedTag(doc.data(), "OrvexProtocol'ResponseAppData'AppDataSet", 0);
    char *pos = set ? GotoEndOfStartTag(set) : nullptr;
    if (!pos) return 0;
    ++pos;
    static const char *const fields[] = {"AppData'InName", "AppData'FName", "AppData'ClientType",
                                         "AppData'Details'Settings'Folder", "AppData'Details'Settings'Description",
                                         "AppData'Details'FileType#name"};
    for (;;) {
        char *app = GotoStartTag(pos, "AppData", 0);
        if (!app) break;
        // The field paths start at AppData itself, so the lookup is given the text from one
        // character before app. That stays inside the buffer because pos is already beyond the
        // document's first byte. All six values share out, each overwriting the one before, since
        // just their lengths are kept.
        for (const char *f : fields) touched += std::strlen(GetXmlData(app - 1, f, 0, out, sizeof out));
        char *end = GotoMatchingEndTag(app);
        // A missing end tag, or one without its '>', ends the walk with what has been counted so
        // far.
        if (!end || !(end = std::strchr(end, '>'))) break;
        pos = end + 1;
    }
    return touched;
}

// Sums the length of every node value and attribute value the reader reports, icons included. The
// total is therefore larger than OursWalk's and the two are not meant to be equal; main checks
// that neither is 0.
size_t LibxmlWalk(const std::string &doc) {
    size_t touched = 0;
    xmlTextReaderPtr r = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    // The call returns 1 for a node, 0 at the end of the document and -1 on a parse error, so both
    // of the latter end the loop.
    while (xmlTextReaderRead(r) == 1) {
        const xmlChar *v = xmlTextReaderConstValue(r);
        if (v) touched += std::strlen(reinterpret_cast<const char *>(v));
        // Attributes are not visited by the plain read, so the cursor is moved onto them one by
        // one. The next read carries on with the node after the element.
        if (xmlTextReaderHasAttributes(r) && xmlTextReaderMoveToFirstAttribute(r) == 1) {
            do {
                touched += std::strlen(reinterpret_cast<const char *>(xmlTextReaderConstValue(r)));
            } while (xmlTextReaderMoveToNextAttribute(r) == 1);
        }
    }
    xmlFreeTextReader(r);
    return touched;
}

// Keeps the shortest run, because interruptions by the system can make a run longer but not
// shorter. The starting value of 1e9 seconds is above any real run. Everything f does is timed,
// its setup included.
template <class F> double BestSeconds(F f, int repeats) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Lives on the stack of one timed fetch, which must not return before done is set, because Done
// writes through a pointer to it.
struct Response {
    bool done = false;
    int32_t status = 0;
    int32_t length = 0;
};
// Copies what the caller checks out of the packet, then destroys the handle. The handle is
// released here, so the fetch that created it doesn't free it again.
void Done(void *u, HttpPacket *p) {
    auto *r = static_cast<Response *>(u);
    r->status = p->statusCode;
    r->length = p->contentLength;
    r->done = true;
    Http_destroy(p->http);
}

// Starts the server as a child whose standard output is the pipe, and waits for its first line:
// "PORT 40123" gives 40123. Any other line gives 0, which main treats as failure.
int StartServer(const std::string &source, const std::string &body, pid_t *pid) {
    int out[2];
    if (pipe(out) != 0) return 0;
    *pid = fork();
    if (*pid == 0) {
        dup2(out[1], 1);
        std::string script = source + "/tests/peers/fake_agent_server.py";
        std::string arg = "/big=" + body;
        execl("/usr/bin/python3", "python3", script.c_str(), "--file", arg.c_str(), (char *)nullptr);
        // Reached if the exec fails. _exit leaves the parent's copied stdio buffers unflushed and
        // its exit handlers unrun.
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the read below would not see end of file
    // when the child dies without printing a line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string source = argc > 1 ? argv[1] : ".";
    std::ostringstream report;
    report << "Agent XML reader vs libxml2's reader (enumeration answers; best of runs)\n";
    report << "apps      bytes      ours_ms  libxml2_ms  ours_us/app  ratio(ours/libxml2)\n";
    for (int count : {10, 1000, 10000}) {
        const std::string doc = Enumeration(count);
        // Small documents get more runs because each is so short: 2,000 x 10 and 20 x 1,000 both
        // make 20,000 applications, and 5 x 10,000 makes 50,000.
        const int repeats = count >= 10000 ? 5 : count >= 1000 ? 20 : 2000;
        size_t a = 0, b = 0;
        double ours = BestSeconds(
            [&] {
                // OursWalk takes a writable string, so each run works on its own copy and doc
                // stays intact for libxml2. The copy is inside the timed call and counts towards
                // our time.
                std::string copy = doc;
                a = OursWalk(copy);
            },
            repeats);
        double theirs = BestSeconds([&] { b = LibxmlWalk(doc); }, repeats);
        if (a == 0 || b == 0) {
            std::fprintf(stderr, "a walk found nothing\n");
            return 1;
        }
        char line[160];
        // For 10,000 applications, 0.02 s prints as 20 ms and 2 us per application. A ratio below
        // 1 means our reader was the faster one.
        std::snprintf(line, sizeof line, "%-8d %9zu %11.3f %11.3f %12.3f %10.2f\n", count, doc.size(), ours * 1e3,
                      theirs * 1e3, ours * 1e6 / count, ours / theirs);
        report << line;
    }

    // The XML part above ran without the runtime; the fetches below need it, as their completion
    // is delivered while the primary thread gives up control.
    Mem_load(&g_pMemCallTable);
    LoadLibMgr(&g_pLibMgrCallTable);
    host_init_time();
    Sync_load();
    Thrd_load();
    Evt_Load();
    Tmr_load();
    Thrd_loopControl(g_hPrimaryThread, 1000, 1);
    report << "\nHTTP GET from the fake agent server on loopback (best of 5)\n";
    report << "body_bytes   ms      ms_per_MiB\n";
    for (int kib : {256, 1024, 4096}) {
        // mkstemp writes the chosen name over the X's, so the template has to be a fresh array on
        // each pass.
        char path[] = "/tmp/qzbenchXXXXXX";
        int fd = mkstemp(path);
        std::string body(static_cast<size_t>(kib) * 1024, 'b');
        if (fd < 0 || write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return 1;
        close(fd);
        pid_t pid = -1;
        int port = StartServer(source, path, &pid);
        if (!port) return 1;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
        bool ok = true;
        double t = BestSeconds(
            [&] {
                HttpHandle *h = nullptr;
                Http_create(THRD_PRIMARY_HANDLE, MEM_POOL_DEFAULT, &h);
                Response r;
                // A non-zero result means the request was not started. Waiting for done would then
                // never end, so the run leaves at once.
                if (Http_get(h, url.c_str(), &r, Done) != 0) {
                    ok = false;
                    return;
                }
                while (!r.done) Thrd_givePrimaryControl();
                // ok stays false after one bad run, so a later good run can't hide it. The length
                // check keeps a short body from passing as a fast one.
                ok = ok && r.status == 200 && r.length == static_cast<int32_t>(body.size());
            },
            5);
        // The server is stopped and reaped before the file it serves is removed, and before ok is
        // looked at, so a failed fetch leaves neither behind.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        unlink(path);
        if (!ok) {
            std::fprintf(stderr, "the fetch failed\n");
            return 1;
        }
        char line[120];
        // kib / 1024.0 is the body in MiB: 256 gives 0.25, so a 5 ms fetch is reported as 20 ms
        // per MiB.
        std::snprintf(line, sizeof line, "%-10zu %7.2f %10.2f\n", body.size(), t * 1e3, t * 1e3 / (kib / 1024.0));
        report << line;
    }
    std::fputs(report.str().c_str(), stdout);
    std::ofstream(source + "/bench/results/agent.txt") << report.str();
    return 0;
}
