#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "config/startup_profile.h"
#include "config_test_support.h"
#include "platform/csm_config.h"
#include "platform/report.h"

using namespace cfgtest;

namespace {

class StartupProfile : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        mkdir(Path("config").c_str(), 0755);
    }
    // Runs the startup step in a child with console reporting, as at startup.
    std::pair<int, std::string> RunInChild() {
        int fds[2];
        if (pipe(fds) != 0) return {-1, ""};
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 2);
            close(fds[0]);
            host_set_report_sink(nullptr);
            // The status itself, without exit handlers (a leak checker would replace it).
            host_set_exit_function([](int code) { _exit(code); });
            CSMInstallStartupSection();
            _exit(0);
        }
        close(fds[1]);
        std::string err;
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
    }
};

TEST_F(StartupProfile, MissingFileOrSectionIsFatal) {
    auto [status, err] = RunInChild();
    EXPECT_EQ(status, E_CANNOT_READ_INI_FILE);
    EXPECT_NE(err.find("E_CANNOT_READ_INI_FILE"), std::string::npos) << err;

    WriteFile(Path("config/qzclient.ini"), "[Other]\na=1\n");
    std::tie(status, err) = RunInChild();
    EXPECT_EQ(status, E_MISSING_INI_SECTION);
    EXPECT_NE(err.find("E_MISSING_INI_SECTION"), std::string::npos) << err;
}

TEST_F(StartupProfile, UserSectionFirstThenModuleDefaults) {
    WriteFile(Path("config/qzclient.ini"), "[ qzclient ]\nUseDynamicFileTypeAssociation=yes\nIgnoreErrors=5, 300;17\n");
    CSMconfig.dynamicFileTypes = 0;
    CSMInstallStartupSection(); // no module.ini: not an error
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CSMconfig.dynamicFileTypes, 1);

    WriteFile(Path("config/module.ini"), "[QZClient]\nUseDynamicFileTypeAssociation=no\nFromModule=m\n");
    CSMInstallStartupSection();
    EXPECT_EQ(CSMconfig.dynamicFileTypes, 1);
    char out[16];
    miGetPrivateProfileString("QZClient", "FromModule", "", out, sizeof out);
    EXPECT_STREQ(out, "m");

    host_clear_ignored_errors();
    SetupIgnoredErrors();
    EXPECT_TRUE(host_error_is_ignored(5));
    EXPECT_TRUE(host_error_is_ignored(17));
    EXPECT_FALSE(host_error_is_ignored(300));
    EXPECT_FALSE(host_error_is_ignored(6));
    host_clear_ignored_errors();
    miSetSectionPointer(nullptr);
}

} // namespace
