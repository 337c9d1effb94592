// The expr trace channel: one line per evaluation with the icon, the source and the
// result or the error.
#include "fake_host.h"

#include "base/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ExprTrace, EachEvaluationWritesItsSourceAndResult) {
    fake::Host host;
    setenv("QUILLORA_TRACE", "expr", 1);
    trace_reload();
    testing::internal::CaptureStderr();
    run_source("1 + 2");
    run_source("\"a\" ^ 2 * 3");
    run_source("Nest(\"x := 1\")");
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("QUILLORA_TRACE");
    trace_reload();
    EXPECT_NE(out.find("[expr] icon 00030010: 1 + 2 -> 3"), std::string::npos) << out;
    EXPECT_NE(out.find("icon 00030010: \"a\" ^ 2 * 3 -> a6"), std::string::npos) << out;
    EXPECT_NE(out.find("x := 1 -> error 12"), std::string::npos) << out;
}

} // namespace
