// Generates the program's 63 short WAVE sounds (16-bit mono PCM, 22050 Hz). Each sound is built
// from its number alone, so every build produces the same bytes. Usage: sndgen <folder> <names...>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int rate = 22050;
constexpr double pi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void put32(std::vector<uint8_t>& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }

// A sound is one to four notes; the number chooses pitch, length, sweep and timbre.
std::vector<int16_t> synth(int n)
{
    const int notes = 1 + n % 4;
    const double base = 330.0 * std::pow(2.0, double((n * 7) % 24) / 12.0);
    const double noteLen = 0.05 + 0.02 * double(n % 5);
    const double sweep = double((n % 3) - 1) * 0.5;            // down, flat, up over a note
    const int timbre = (n / 4) % 3;                             // sine, square-ish, two partials
    std::vector<int16_t> out;
    uint32_t noise = 0x1234567u + uint32_t(n) * 2654435761u;
    for (int k = 0; k < notes; ++k) {
        const double f0 = base * std::pow(2.0, double((k * (3 + n % 5)) % 12) / 12.0);
        const int len = int(noteLen * rate);
        double phase = 0.0;
        for (int i = 0; i < len; ++i) {
            const double t = double(i) / double(len);
            const double f = f0 * (1.0 + sweep * t);
            phase += 2.0 * pi * f / rate;
            double v;
            if (timbre == 0)
                v = std::sin(phase);
            else if (timbre == 1)
                v = std::tanh(3.0 * std::sin(phase));
            else
                v = 0.7 * std::sin(phase) + 0.3 * std::sin(2.0 * phase);
            if (n % 11 == 5) {   // a few sounds get some grit
                noise = noise * 1664525u + 1013904223u;
                v = 0.8 * v + 0.2 * (double(noise >> 16) / 32768.0 - 1.0);
            }
            // Short attack and release so no sound clicks.
            const double env = std::min(1.0, std::min(t * 20.0, (1.0 - t) * 10.0));
            out.push_back(int16_t(std::lround(v * env * 12000.0)));
        }
        for (int i = 0; i < rate / 100; ++i)
            out.push_back(0);
    }
    return out;
}

bool writeWave(const std::string& path, const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> b;
    const uint32_t data = uint32_t(pcm.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);          // PCM
    put16(b, 1);          // mono
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, data);
    for (const int16_t s : pcm)
        put16(b, uint16_t(s));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sndgen <folder> <name>...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string path = std::string(argv[1]) + "/" + argv[i] + ".wav";
        if (!writeWave(path, synth(i - 2))) {
            std::fprintf(stderr, "sndgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
