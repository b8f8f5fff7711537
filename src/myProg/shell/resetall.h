// The start state of every unit of the program's logic and the libraries below it, in one call:
// each unit keeps its state in one record with its own reset, and this is the one list of them.
// Tests, fixtures and benchmarks start and end with it; a unit that gains state gets its reset
// call here, once.
#pragma once

void resetAll();
