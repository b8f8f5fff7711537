// A test program whose code under test starts copies of its own program (`--all` starts one
// qrsflash per device) serves those copies itself: it registers how, and a copy started with
// QRS_TEST_CHILD in its environment runs that instead of the tests.
#pragma once

using TTestChildMain = int (*)(int argc, char** argv);
// Returns true, so that a file-scope constant can register.
bool TEST_RegisterChildMain(TTestChildMain childMain);
