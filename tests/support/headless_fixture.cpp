/*
 * Runs each operator-flow test in a fresh temporary directory made current, with the user
 * interface started on the headless backend and the program's resource tables. SetUp records the
 * old working directory before leaving it, so TearDown can return there and then delete the
 * temporary tree.
 */
#include "support/headless_fixture.h"

#include <unistd.h>

#include "support/posix_compat.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "resources/program_tables.h"

void HeadlessFixture::SetUp() {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "dwl87-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tempDir_ = pattern;
    ASSERT_EQ(chdir(tempDir_.c_str()), 0);

    // Backend and tables must be chosen before InitUserInterface; HeadlessReset is called before
    // init and again after close.
    UiUseBackend(&HeadlessBackend());
    UiUseResourceTables(&ProgramResourceTables());
    HeadlessReset();
    ASSERT_EQ(InitUserInterface(0, nullptr), 1);
}

void HeadlessFixture::TearDown() {
    CloseUserInterface();
    HeadlessReset();
    if (!oldCwd_.empty()) {
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    if (!tempDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempDir_, ec);
    }
}

std::string HeadlessFixture::WriteFile(const std::string& name, const std::string& content) const {
    std::string path = PathIn(name);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}
