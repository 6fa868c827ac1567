// Every hostile file of kvbomb through the real readers, each in a child
// process: the tool fails when a case peaks at 256 MB or more, when a refusal
// says nothing, or when a child does not end normally. Times are the tool's
// table, not this test's concern.
#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Kvbomb, EveryBombStaysInItsBoundsAndSaysWhatItRefused)
{
    // Freed memory held back by the address sanitizer would count as the
    // reader's: the children keep only a small quarantine.
    const char *before = getenv("ASAN_OPTIONS");
    std::string saved = before ? before : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=16:detect_leaks=0").c_str(), 1);
    std::string log = std::string(KV_BINARY_DIR) + "/kvbomb_test.txt";
    int status = shell_run(std::string(KV_BINARY_DIR) + "/tools/kvbomb --check > '" + log + "' 2>&1");
    if (before)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    std::string table = file_read_all(log);
    remove(log.c_str());
    EXPECT_EQ(status, 0) << table;
    EXPECT_EQ(table.find("FAULT"), std::string::npos) << table;
}
