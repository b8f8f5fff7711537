// Build-time generator of the stand-in programming executive built into the program, written as
// Intel HEX text. It has the shape of the chip maker's executive for the PIC24EP family, which a
// technician with real hardware supplies as a file of the same name next to the program: code in
// executive memory from 0x800000 in three pieces (0x800000-0x800131, 0x800200-0x8008ED and the
// identification words at 0x800FF0), 4168 HEX bytes, the application ID 0x00DD and the version
// word 0x0031. The code words are a fixed pseudo-random sequence, so every build makes the same
// bytes; the simulated controller only looks at the application ID.
//
//     qrs_execgen <out-file>
#include "uhLib/hexgen.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    return hexgen::Record(type, address, data.data(), data.size());
}

struct TPiece {
    uint32_t first, last;   // program-memory addresses, inclusive
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qrs_execgen <out-file>\n");
        return 2;
    }
    const TPiece pieces[] = {{0x800000, 0x800131}, {0x800200, 0x8008ED}, {0x800FF0, 0x800FF3}};
    std::vector<std::string> lines;
    lines.push_back(record(4, 0x0000, {0x01, 0x00}));   // HEX addresses 0x01000000.. (2 x program address)
    uint32_t seed = 0x5EC0DE31u;
    for (const TPiece& p : pieces) {
        std::vector<uint8_t> bytes;
        for (uint32_t a = p.first; a <= p.last; a += 2) {
            uint32_t word;
            if (a == 0x800FF0)
                word = 0x0000DD;                          // application ID
            else if (a == 0x800FF2)
                word = 0x000031;                          // executive version
            else {
                seed = seed * 1103515245u + 12345u;
                word = (seed >> 4) & 0xFFFFFF;
            }
            hexgen::TImageBuilder::Word(bytes, word);
        }
        const uint32_t base = 2 * p.first;
        for (size_t i = 0; i < bytes.size(); i += 16) {
            const size_t n = std::min<size_t>(16, bytes.size() - i);
            lines.push_back(record(0, uint16_t((base + i) & 0xFFFF),
                                   std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(i + n))));
        }
    }
    lines.push_back(record(1, 0, {}));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\r\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "qrs_execgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
