// The result contract of qrsflash: the first failure of a command is the one its result names.
#include "cli/clireport.h"
#include "utLib/env.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

// What f printed on standard output.
template <typename F>
QString printed(F f)
{
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(1);
    ::dup2(::fileno(capture), 1);
    f();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::rewind(capture);
    QByteArray bytes;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;)
        bytes.append(buf, qsizetype(n));
    std::fclose(capture);
    return QString::fromLocal8Bit(bytes);
}

} // namespace

TEST(CliReport, TheFirstFailureIsTheOneReported)
{
    ENV_Reset();   // no protocol log: the result line ends after the text
    CLI_ResetReport();
    CLI_Output().quiet = true;
    EXPECT_EQ(CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("FLUSHY PROGRAM TIMEOUT"), 807), CLI_EXIT_FAIL);
    // What goes wrong on the way out (the simulator's state not saved) comes second.
    EXPECT_EQ(CLI_Fail(CLI_EXIT_FILE, QStringLiteral("state not saved")), CLI_EXIT_FILE);
    EXPECT_EQ(CLI_FailText(), QStringLiteral("FLUSHY PROGRAM TIMEOUT"));
    EXPECT_EQ(printed([] { EXPECT_EQ(CLI_Finish(CLI_EXIT_FAIL), CLI_EXIT_FAIL); }),
              QStringLiteral("result: FAIL 807 FLUSHY PROGRAM TIMEOUT\n"));
    CLI_ResetReport();
}
