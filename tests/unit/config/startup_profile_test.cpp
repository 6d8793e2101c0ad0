/*
 * Covers the step that reads the client's section at startup, puts the module defaults behind it
 * and makes the result the current section for the memory reader. Failures end the process, so
 * they are observed in a child through exit status and error output. The successful path runs in
 * the test process and changes shared state, which the test clears before it ends.
 */
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_codes.h"
#include "config/profile_memory.h"
#include "config/startup_profile.h"
#include "config_test_support.h"
#include "platform/csm_config.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "support/child_process.h"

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
        qztest::ChildResult r = qztest::RunCapturingStderr([] {
            // Drops any report sink in the child so that messages reach stderr, where the parent
            // captures them.
            host_set_report_sink(nullptr);
            // The status itself, without exit handlers (a leak checker would replace it).
            g_exitPort.Terminate = [](int code) { _exit(code); };
            CSMInstallStartupSection();
        });
        return {r.status, r.err};
    }
};

TEST_F(StartupProfile, MissingFileOrSectionIsFatal) {
    auto [status, err] = RunInChild();
    EXPECT_EQ(status, E_CANNOT_READ_INI_FILE);
    EXPECT_NE(err.find("E_CANNOT_READ_INI_FILE"), std::string::npos) << err;

    // The file can now be read but lacks the wanted section, which leads to a different status.
    // The earlier failure left nothing behind because it happened in another process.
    WriteFile(Path("config/qzclient.ini"), "[Other]\na=1\n");
    std::tie(status, err) = RunInChild();
    EXPECT_EQ(status, E_MISSING_INI_SECTION);
    EXPECT_NE(err.find("E_MISSING_INI_SECTION"), std::string::npos) << err;
}

TEST_F(StartupProfile, UserSectionFirstThenModuleDefaults) {
    WriteFile(Path("config/qzclient.ini"), "[ qzclient ]\nUseDynamicFileTypeAssociation=yes\nIgnoreErrors=5, 300;17\n");
    // Starting from 0 proves that the 1 below comes from the file.
    CSMconfig.dynamicFileTypes = 0;
    CSMInstallStartupSection(); // no module.ini: not an error
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(CSMconfig.dynamicFileTypes, 1);

    WriteFile(Path("config/module.ini"), "[QZClient]\nUseDynamicFileTypeAssociation=no\nFromModule=m\n");
    CSMInstallStartupSection();
    // Module lines follow the user's, and the first copy is used, so the module's "no" has no
    // effect while FromModule is still found.
    EXPECT_EQ(CSMconfig.dynamicFileTypes, 1);
    char out[16];
    miGetPrivateProfileString("QZClient", "FromModule", "", out, sizeof out);
    EXPECT_STREQ(out, "m");

    host_clear_ignored_errors();
    // The list accepts commas and semicolons. 300 is not taken, yet it doesn't stop 17 after it
    // from being read.
    SetupIgnoredErrors();
    EXPECT_TRUE(host_error_is_ignored(5));
    EXPECT_TRUE(host_error_is_ignored(17));
    EXPECT_FALSE(host_error_is_ignored(300));
    EXPECT_FALSE(host_error_is_ignored(6));
    host_clear_ignored_errors();
    miSetSectionPointer(nullptr);
}

} // namespace
