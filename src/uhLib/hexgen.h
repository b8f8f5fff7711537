// Stand-in firmware images of the QRS-480V as Intel HEX text: the image built into the program,
// the older one a fresh simulated device runs, and any other version the simulator is asked for.
// The same layout every time, from the version and a build record alone, so the build makes the
// same bytes on every machine (standard C++ only: the build-time generators of the firmware image
// and of the executive use it too).
//
// Layout (program-memory addresses; HEX address = 2 x):
//   0x000000  reset vector, GOTO 0x001000 (the application's start-up code)
//   0x000004  interrupt vector table, every entry on the default handler
//   0x000800  boot loader, rows 8..15, its last instructions unused (0xFFFFFF)
//   0x001000  start-up code
//   0x001200  constant sections: the version and SID signatures first, then texts and tables
//   ...       application code, up into the sixth 64 KiB HEX segment
//   0xF80004  eight configuration bytes
// Every section starts with an extended linear address record; data records hold at most 16
// bytes and never cross a 16-byte boundary. The built-in image thus has 21,533 lines (35 address
// records, one end record), stores 343,820 bytes and ends at HEX address 0x1F00027.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hexgen {

struct TBuild {
    std::string version;          // "G10.32"
    uint16_t buildId = 0;
    uint32_t uniqueId = 0;
    int year = 2026, month = 1, day = 1, hour = 0, minute = 0;
    uint8_t watchdog = 0xFF;      // FWDT, the one configuration byte that differs between builds
};

inline TBuild BuiltIn() { return {"G10.32", 0x0204, 0x7C2E4B19u, 2026, 2, 3, 9, 41, 0xFF}; }
inline TBuild Previous() { return {"G10.31", 0x01F3, 0x5A3C91E7u, 2025, 11, 20, 14, 5, 0x7F}; }

constexpr uint32_t ResetTarget = 0x001000;
constexpr uint32_t DefaultHandler = 0x001180;
// FGS, FOSCSEL, FOSC, FWDT, FPOR, FICD, FAS, FUID0 of the built-in image: the values the chip
// table expects for this controller, so the configuration map of an updated device is clean.
constexpr uint8_t ConfigBytes[8] = {0x03, 0x87, 0xE7, 0xFF, 0x3F, 0xD7, 0x03, 0xFF};

// Days since 1899-12-30 (the build time stamp's epoch).
inline double DaysSinceEpoch(int y, int m, int d, int hh, int mm)
{
    auto civil = [](int yy, unsigned mo, unsigned dd) {
        yy -= mo <= 2;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const unsigned yoe = unsigned(yy - era * 400);
        const unsigned doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + int(doe) - 719468;   // days since 1970-01-01
    };
    const int days = civil(y, unsigned(m), unsigned(d)) - civil(1899, 12, 30);
    return days + (hh * 60 + mm) / 1440.0;
}

inline std::string Hex(uint64_t v, int digits)
{
    static const char* h = "0123456789ABCDEF";
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[size_t(i)] = h[v & 15];
    return s;
}

// 28 hex digits: build number (4), identifier (8), the build time's 64-bit float as low and
// high 32-bit words (8 + 8).
inline std::string Sid(const TBuild& b)
{
    const double stamp = DaysSinceEpoch(b.year, b.month, b.day, b.hour, b.minute);
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof stamp);
    std::memcpy(&bits, &stamp, sizeof bits);
    return Hex(b.buildId, 4) + Hex(b.uniqueId, 8) + Hex(bits & 0xFFFFFFFFu, 8) + Hex(bits >> 32, 8);
}

// One section: HEX byte address and its bytes (a multiple of four: whole instructions).
struct TSection {
    uint32_t hexAddr;
    std::vector<uint8_t> bytes;
};

class TImageBuilder {
public:
    explicit TImageBuilder(uint32_t seed) : state(seed ? seed : 1) {}

    static void Word(std::vector<uint8_t>& v, uint32_t w)
    {
        v.push_back(uint8_t(w));
        v.push_back(uint8_t(w >> 8));
        v.push_back(uint8_t(w >> 16));
        v.push_back(0x00);   // phantom byte
    }

    // Text stored two characters per instruction word, low byte first, 0-terminated, the
    // section filled up with zero words to `bytes`.
    static std::vector<uint8_t> Text(const std::string& text, size_t bytes)
    {
        std::string t = text;
        t.push_back('\0');
        if (t.size() % 2)
            t.push_back('\0');
        std::vector<uint8_t> v;
        for (size_t i = 0; i < t.size(); i += 2)
            Word(v, uint8_t(t[i]) | (uint32_t(uint8_t(t[i + 1])) << 8));
        while (v.size() < bytes)
            Word(v, 0);
        v.resize(bytes);
        return v;
    }

    // Plausible instruction words (the upper byte from common opcode groups).
    std::vector<uint8_t> Code(size_t bytes)
    {
        static const uint8_t ops[] = {0x78, 0x80, 0x88, 0x20, 0x40, 0x50, 0xB0, 0xE0, 0x07, 0x37,
                                      0x3A, 0x32, 0x06, 0xEB, 0x90, 0x98, 0xA8, 0xA9, 0x02, 0x00};
        std::vector<uint8_t> v;
        v.reserve(bytes);
        while (v.size() < bytes) {
            const uint32_t r = next();
            Word(v, (uint32_t(ops[(r >> 24) % sizeof ops]) << 16) | (r & 0xFFFF));
        }
        return v;
    }

    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

private:
    uint32_t state;
};

inline uint32_t Seed(const std::string& s)
{
    uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

inline std::vector<TSection> Sections(const TBuild& b)
{
    TImageBuilder gen(Seed(b.version + "/" + std::to_string(b.buildId)));
    std::vector<TSection> s;

    std::vector<uint8_t> reset;
    TImageBuilder::Word(reset, 0x040000 | (ResetTarget & 0xFFFE));
    TImageBuilder::Word(reset, ResetTarget >> 16);
    s.push_back({0x0000, reset});

    std::vector<uint8_t> ivt;
    for (uint32_t a = 0x000004; a < 0x000200; a += 2)
        TImageBuilder::Word(ivt, DefaultHandler);
    s.push_back({0x0008, ivt});

    // Boot loader: 8 rows of 128 instructions, the last 40 unused.
    std::vector<uint8_t> boot = gen.Code(4096 - 160);
    for (int i = 0; i < 40; ++i)
        TImageBuilder::Word(boot, 0xFFFFFF);
    s.push_back({0x1000, boot});

    s.push_back({0x2000, gen.Code(1024)});

    // Constant sections: every length is 12 modulo 16 except the SID's (8 modulo 16).
    uint32_t at = 0x2400;
    auto add = [&](std::vector<uint8_t> bytes) {
        s.push_back({at, bytes});
        at += uint32_t((bytes.size() + 15) / 16 * 16);
    };
    add(TImageBuilder::Text("_0xCA97_VERSION=" + b.version, 60));
    add(TImageBuilder::Text("_0xCA97_SID=" + Sid(b), 88));
    static const char* texts[] = {
        "QRS-480V", "MAIN MENU", "SETTINGS", "LANGUAGE", "CONTRAST", "SERVICE", "INFO",
        "SENSOR CURVE", "CALIBRATION", "OPERATING HOURS", "ALARM LIMITS", "OUTPUT",
    };
    for (const char* t : texts)
        add(TImageBuilder::Text(t, 16 * (2 + std::string(t).size() / 4) + 12));
    for (int i = 0; i < 10; ++i)
        add(gen.Code(16 * (24 + 8 * i) + 12));

    // Application code up to the byte count of the built-in image.
    size_t stored = 0;
    for (const TSection& x : s)
        stored += x.bytes.size();
    const size_t target = 343820 - 32;
    const uint32_t codeAt = (at + 15) / 16 * 16;
    s.push_back({codeAt, gen.Code(target - stored)});

    std::vector<uint8_t> config;
    for (int i = 0; i < 8; ++i) {
        config.push_back(i == 3 ? b.watchdog : ConfigBytes[i]);
        config.push_back(0x00);
        config.push_back(0x00);
        config.push_back(0x00);
    }
    s.push_back({0x1F00008, config});
    return s;
}

inline std::string Record(uint8_t type, uint16_t addr, const uint8_t* data, size_t n)
{
    uint8_t sum = uint8_t(n + (addr >> 8) + (addr & 0xFF) + type);
    std::string r = ":" + Hex(n, 2) + Hex(addr, 4) + Hex(type, 2);
    for (size_t i = 0; i < n; ++i) {
        r += Hex(data[i], 2);
        sum = uint8_t(sum + data[i]);
    }
    return r + Hex(uint8_t(0x100 - sum), 2);
}

// The image as HEX lines (without line ends).
inline std::vector<std::string> Lines(const TBuild& b)
{
    std::vector<std::string> out;
    for (const TSection& sec : Sections(b)) {
        uint32_t a = sec.hexAddr;
        size_t i = 0;
        bool first = true;
        while (i < sec.bytes.size()) {
            if (first || (a & 0xFFFF) == 0) {
                const uint8_t ela[2] = {uint8_t(a >> 24), uint8_t(a >> 16)};
                out.push_back(Record(0x04, 0, ela, 2));
                first = false;
            }
            const size_t n = std::min<size_t>(16 - (a & 15), sec.bytes.size() - i);
            out.push_back(Record(0x00, uint16_t(a & 0xFFFF), sec.bytes.data() + i, n));
            a += uint32_t(n);
            i += n;
        }
    }
    out.push_back(":00000001FF");
    return out;
}

} // namespace hexgen
