// The command line and QZCMGR_OPTS come from whoever starts the program:
// the input's first line is the variable's value, each further line one
// argument. Both option tables run over them, and the -launch decoding runs
// on every argument.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/csm_config.h"
#include "platform/memory.h"
#include "platform/process_exit.h"
#include "platform/report.h"

namespace {

int Quiet(int, int, const char *, const char *, bool) { return 0; }
// Returns to its caller, so code that asks for termination carries on and the fuzzing process
// lives to take the next input.
void NoExit(int) {}

// The option tables and CSMconfig outlive one input, so what a run set must be undone before the
// next. Each table ends at the entry with a null name, and the freed pointers are nulled so that
// the next reset does not free them twice.
void ResetConfig() {
    for (CLOption *t : {g_firstOptionTable, g_secondOptionTable})
        for (CLOption *o = t; o->name; ++o) o->value = nullptr;
    HostFree(CSMconfig.installationRoot);
    HostFree(CSMconfig.description);
    CSMconfig.installationRoot = nullptr;
    CSMconfig.description = nullptr;
    SetLMAgentFileName(nullptr);
    SetDroppedFileName(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        Mem_load(&g_pMemCallTable);
        host_set_report_sink(Quiet);
        g_exitPort.Terminate = NoExit;
        return true;
    }();
    (void)ready;
    std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    // The <= gives even an empty input one line, so lines[0] exists below; an "a" with a line feed
    // after it gives "a" and an empty line.
    for (size_t pos = 0; pos <= input.size();) {
        size_t end = input.find('\n', pos);
        if (end == std::string::npos) end = input.size();
        lines.push_back(input.substr(pos, end - pos));
        pos = end + 1;
    }
    // Arguments and environment values are C strings.
    for (std::string &l : lines) l = l.substr(0, std::strlen(l.c_str()));

    setenv("QZ_FUZZ_OPTS", lines[0].c_str(), 1);
    std::vector<char *> args = {const_cast<char *>("qzcmgr")};
    // The pointers go into the strings of lines, which must not change from here on. At most 63
    // arguments follow the program name.
    for (size_t i = 1; i < lines.size() && args.size() < 64; ++i) args.push_back(lines[i].data());
    args.push_back(nullptr);

    int argc = 0;
    char **argv = nullptr;
    ConvertEnvToArg("QZ_FUZZ_OPTS", &argc, &argv, "qzcmgr");
    if (argc < 1 || !argv || argv[argc]) std::abort();
    // Taken before argc and argv are handed on for change, so that these words can still be found
    // and freed at the end.
    std::vector<char *> envWords(argv + 1, argv + argc); // allocated for us
    ExtendArgList(&argc, &argv, static_cast<int>(args.size()) - 1, args.data());
    if (!argv || argv[argc]) std::abort();
    ReadCLConfig(g_firstOptionTable, &argc, argv);
    if (argv[argc]) std::abort();
    ReadCLConfig(g_secondOptionTable, &argc, argv);
    if (argc < 1 || argv[argc]) std::abort();

    for (size_t i = 1; i < lines.size(); ++i) {
        char *decoded = DecodeLaunchArgument(lines[i].c_str());
        if (decoded && std::strlen(decoded) > lines[i].size()) std::abort();
        HostFree(decoded);
    }
    // Clears the option values first, so no table entry is left pointing at a freed word.
    ResetConfig();
    for (char *w : envWords) HostFree(w);
    HostFree(argv);
    return 0;
}
