// Build-time generator of the firmware images built into the program: writes the image as
// Intel HEX text, one file per image named on the command line.
//
//     qrs_fwgen <out-file> <version>      version: "G10.32" (built-in) or "G10.31" (previous)
#include "uhLib/hexgen.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrs_fwgen <out-file> G10.32|G10.31\n");
        return 2;
    }
    const std::string version = argv[2];
    hexgen::TBuild build;
    if (version == hexgen::BuiltIn().version)
        build = hexgen::BuiltIn();
    else if (version == hexgen::Previous().version)
        build = hexgen::Previous();
    else {
        std::fprintf(stderr, "qrs_fwgen: unknown image %s\n", argv[2]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const std::string& line : hexgen::Lines(build))
        out << line << "\r\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "qrs_fwgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
