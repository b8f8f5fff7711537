/*
 * Computes the checksum of an EEPROM image the caller owns and reads or lays out its USB strings;
 * laying out strings changes words the checksum covers but not word 127, so SIMBRIDGE_Checksum has
 * to run again afterwards and its result be stored.
 */
#include "sim/simeeprom.h"

#include <algorithm>

namespace {

constexpr int StringsFrom = 80;
constexpr int ChecksumAt = 127;

bool summed(int word) { return word <= 17 || (word >= 64 && word < ChecksumAt); }

} // namespace

quint16 SIMBRIDGE_Checksum(const TSimEeprom& image)
{
    quint16 sum = 0xAAAA;
    for (int w = 0; w < SimEepromWords; ++w) {
        if (!summed(w))
            continue;
        sum ^= image[w];
        sum = quint16(sum << 1 | sum >> 15);   // rotate left by one
    }
    return sum;
}

QString SIMBRIDGE_String(const TSimEeprom& image, int pointerWord)
{
    const int header = (image[pointerWord] & 0xFF) / 2;
    const int words = (image[pointerWord] >> 8) / 2;   // header and characters
    // A length of 0 or 1 byte leaves no room for a header, and a range running past word 127 gives
    // an empty string instead of a read outside the array.
    if (words < 1 || header + words > SimEepromWords)
        return {};
    QString s;
    for (int w = header + 1; w < header + words; ++w)
        s += QChar(image[w]);
    return s;
}

void SIMBRIDGE_PutStrings(TSimEeprom& image, const QString& manufacturer, const QString& description,
                          const QString& serial)
{
    int w = StringsFrom;
    const QString* strings[] = {&manufacturer, &description, &serial};
    for (int i = 0; i < 3; ++i) {
        // Room is kept for this string's header and the headers still to come.
        const QString s = strings[i]->left(std::max(0, ChecksumAt - w - 1 - (2 - i)));
        // "QRS" at word 80 takes 2 + 2 * 3 = 8 bytes, so its pointer word is 0x08A0.
        const int bytes = 2 + 2 * int(s.size());
        image[7 + i] = quint16(bytes << 8 | ((2 * w) & 0xFF));
        image[w++] = quint16(0x0300 | bytes);
        for (QChar c : s)
            image[w++] = c.unicode();
    }
    std::fill(image.begin() + w, image.begin() + ChecksumAt, quint16(0));
}
