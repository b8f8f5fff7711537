// Enciphered data block: every line enciphered in 8-byte blocks and written as hex digits.
// The running sum runs on through all blocks of all lines and ends up in the header, so a deleted
// or added line makes the decoding fail.
#include "utLib/chkfile.h"

#include "utLib/fmt.h"

#include <QRandomGenerator>

namespace {

const char* kHex = "0123456789ABCDEF";

// The top byte is cast before its shift, because an int shifted by 24 could run into the sign bit.
quint32 readLE(const uchar* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24); }

void writeLE(uchar* p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

// Need not be reversible: encipher adds the result to one half, and decipher works out the same
// value from the other half and subtracts it.
quint32 mix(quint32 v, quint32 s, quint32 k) { return ((((v << 4) ^ (v >> 5)) + v) ^ s) + k; }

// s comes in from the block before and leaves 32 * delta larger (modulo 2^32). The key word for l
// is picked before delta is added, the one for r after it.
void encipher(uchar* block, quint32& s, const TBLK_PARAMS& p)
{
    quint32 l = readLE(block), r = readLE(block + 4);
    for (int i = 0; i < 32; ++i) {
        l += mix(r, s, p.k[s & 3]);
        s += p.delta;
        r += mix(l, s, p.k[(s >> 11) & 3]);
    }
    writeLE(block, l);
    writeLE(block + 4, r);
}

// Runs the steps of encipher backwards, r before l, so s must come in with the value encipher left
// after this very block.
void decipher(uchar* block, quint32& s, const TBLK_PARAMS& p)
{
    quint32 l = readLE(block), r = readLE(block + 4);
    for (int i = 0; i < 32; ++i) {
        r -= mix(l, s, p.k[(s >> 11) & 3]);
        s -= p.delta;
        l -= mix(r, s, p.k[s & 3]);
    }
    writeLE(block, l);
    writeLE(block + 4, r);
}

} // namespace

void BLK_Encode(QStringList& lines, const TBLK_PARAMS& params)
{
    quint32 s = 0;
    auto* rng = QRandomGenerator::global();
    for (QString& line : lines) {
        QByteArray bytes = CHK_ToCodePage(line);
        if (const int rest = int(bytes.size() % 8))
            bytes.append(8 - rest, ' ');
        auto* data = reinterpret_cast<uchar*>(bytes.data());
        for (qsizetype b = 0; b < bytes.size(); b += 8)
            encipher(data + b, s, params);
        QString out;
        out.reserve(bytes.size() * 2 + 6);
        for (uchar c : std::as_const(bytes))
            out.append(QChar(kHex[c >> 4])).append(QChar(kHex[c & 15]));
        // Six digits make at most 3 bytes, less than a block, so BLK_Decode drops them when it
        // rounds down to whole blocks.
        for (int n = int(rng->bounded(7)); n > 0; --n)
            out.append(QChar(kHex[rng->bounded(16)]));
        line = out;
    }
    lines.prepend(QString::fromLatin1(BLK_HeaderPrefix) + FMT_Hex(s, 8) + u'>');
}

bool BLK_Decode(QStringList& lines, const TBLK_PARAMS& params)
{
    if (lines.isEmpty())
        return false;
    if (!STR_RemoveSpaces(lines.first()).toUpper().contains(QLatin1String("ABSQUALUATIONDATA")))
        return false;

    // The header carries the running sum after the last block.
    quint32 s = STR_HexToInt(STR_Between(lines.first(), u'<', u'>'));
    // From here on the list is changed even when the result is false.
    lines.removeFirst();

    // Lines, and the blocks within them, go from last to first because s is known only for the end
    // of the data.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& text = lines.at(i);
        QByteArray bytes;
        bytes.reserve(text.size() / 2);
        for (qsizetype j = 0; j + 1 < text.size(); j += 2) {
            const int hi = NUM_HexDigit(text.at(j)), lo = NUM_HexDigit(text.at(j + 1));
            // A pair that is not hex becomes a zero byte instead of being skipped, so later bytes
            // keep their place in the block.
            bytes.append(char(hi < 0 || lo < 0 ? 0 : (hi << 4) | lo));
        }
        // A 10-byte line padded to 16 bytes with 5 noise digits has 37 digits: 18 whole bytes, cut
        // to 2 blocks.
        const qsizetype blocks = bytes.size() / 8;
        bytes.truncate(blocks * 8);
        auto* data = reinterpret_cast<uchar*>(bytes.data());
        for (qsizetype b = blocks - 1; b >= 0; --b)
            decipher(data + b * 8, s, params);
        lines[i] = STR_TrimRight(CHK_FromCodePage(bytes));
    }
    return s == 0;
}
