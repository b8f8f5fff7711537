// The dot-matrix mirror: geometry of cells and dots, short and missing content, the font and the
// device character code.
#include "myProg/device/display.h"

#include "utLib/render/render.h"
#include "utLib/uiview.h"

#include <QFontDatabase>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {
// The header is two 16-bit little-endian numbers, columns then rows, so 20 x 4 becomes 14 00 04
// 00. The characters follow as given and may be fewer than the header announces.
QByteArray content(int columns, int rows, const QByteArray& chars)
{
    QByteArray c;
    c.append(char(columns & 0xFF)).append(char(columns >> 8)).append(char(rows & 0xFF)).append(char(rows >> 8));
    return c + chars;
}

// The picture the rules give for a display of c x r characters, computed pixel by pixel.
QImage expected(int W, int H, int c, int r, const QByteArray& chars)
{
    // A character takes 6 x 9 dots: a 5 x 8 glyph and one dot of spacing, which the last column
    // and row do not need, hence the - 1 in the margins. For 500 x 200 and 20 x 4: dw = 500 / 120
    // = 4 and ox = (500 - 119 * 4) / 2 = 12. W must be at least 6 * c and H at least 9 * r, or the
    // divisions by cw and ch below are by zero.
    const int dw = W / (6 * c), dh = H / (9 * r), cw = 6 * dw, ch = 9 * dh;
    const int ox = (W - (6 * c - 1) * dw) / 2, oy = (H - (9 * r - 1) * dh) / 2;
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            QColor colour(DSP_ClrBackground);
            // Cells start 2 px before their first dot. Integer division rounds toward zero, so x =
            // 9 with ox = 12 gives -1 / 24 = 0, the first cell; the tests for >= 0 below keep such
            // pixels background.
            const int j = (x - ox + 2) / cw, i = (y - oy + 2) / ch;
            if (x - ox + 2 >= 0 && y - oy + 2 >= 0 && j < c && i < r && (x - ox + 2) % cw < cw - 2
                && (y - oy + 2) % ch < ch - 2)
                colour = DSP_ClrCell;
            img.setPixelColor(x, y, colour);
        }
    for (int k = 0; k < chars.size() && k < c * r; ++k) {
        const int x0 = (k % c) * cw + ox, y0 = (k / c) * ch + oy;
        // The font holds five column bytes per character with bit 0 at the top, so 0x7E lights
        // rows 1 to 6. A lit dot leaves its last pixel column and row free as a gap, which makes
        // this drawing valid only for dots of at least 2 x 2 pixels.
        for (int col = 0; col < 5; ++col)
            for (int b = 0; b < 8; ++b)
                if (DSP_Font[quint8(chars[k])][col] & (1 << b))
                    for (int y = 0; y < dh - 1; ++y)
                        for (int x = 0; x < dw - 1; ++x)
                            img.setPixelColor(x0 + col * dw + x, y0 + b * dh + y, DSP_ClrDot);
    }
    // The edge comes last because it covers whatever lies beneath it.
    for (int x = 0; x < W; ++x) {
        img.setPixelColor(x, 0, Qt::black);
        img.setPixelColor(x, H - 1, Qt::black);
    }
    for (int y = 0; y < H; ++y) {
        img.setPixelColor(0, y, Qt::black);
        img.setPixelColor(W - 1, y, Qt::black);
    }
    return img;
}

// Walks the size of a, so b must be at least as large. The point receives the first mismatch in
// row order and stays untouched when the pictures agree.
int differences(const QImage& a, const QImage& b, QPoint* first = nullptr)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (n++ == 0 && first)
                    *first = {x, y};
            }
    return n;
}

// The view is a member and dies with the fixture, so TearDown detaches it before the global view
// pointer can dangle.
class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        UI_SetView(&view);
        DSP_Reset();
    }
    void TearDown() override { UI_SetView(nullptr); }
    TRecordingView view;
};
} // namespace

TEST_F(Display, TwentyByFourMatchesTheRulesPixelByPixel)
{
    QByteArray chars(80, ' ');
    // The literal is split because "\x00A" would be read as one hex escape, and its length is
    // given because it begins with a zero byte. Code 0 is the full block, which makes dot
    // positions easy to probe.
    chars.replace(0, 5, QByteArray("\x00" "AZgy", 5));
    chars.replace(20, 4, "Menu");
    // The last cell of the display gets a code above 0x7F, which would index the font negatively
    // if it were taken as a signed char.
    chars[79] = char(0x85);
    DSP_Render(content(20, 4, chars), QStringLiteral("IMG_DotMatrix"));
    const QImage got = UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix")));
    // This must stop the test, since comparing pixels of pictures of different sizes means
    // nothing.
    ASSERT_EQ(got.size(), QSize(500, 200));
    QPoint at;
    EXPECT_EQ(differences(got, expected(500, 200, 20, 4, chars), &at), 0) << "first at " << at.x() << "," << at.y();

    // The figures of the layout: dots 4 x 5 (3 x 4 lit), cells 24 x 45, margins 12.
    EXPECT_EQ(got.pixelColor(12, 12), DSP_ClrDot);    // full block, top-left dot
    EXPECT_EQ(got.pixelColor(15, 12), DSP_ClrCell);   // gap right of it
    EXPECT_EQ(got.pixelColor(12, 16), DSP_ClrCell);   // gap below it
    EXPECT_EQ(got.pixelColor(10, 10), DSP_ClrCell);   // cell starts 2 px before the first dot
    EXPECT_EQ(got.pixelColor(9, 10), DSP_ClrBackground);
    // The first cell covers x = 10 to 31. The next one begins at 12 + 24 - 2 = 34, which leaves 32
    // and 33 as background.
    EXPECT_EQ(got.pixelColor(32, 10), DSP_ClrBackground);   // cell 22 wide, 2 px spacing
    EXPECT_EQ(got.pixelColor(34, 10), DSP_ClrCell);
    EXPECT_EQ(got.pixelColor(31, 10), DSP_ClrCell);
    EXPECT_EQ(got.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(got.pixelColor(499, 199), QColor(Qt::black));
}

TEST_F(Display, ShortAndMissingContentLeavesBlankCells)
{
    DSP_Render(content(20, 4, "abc"), QStringLiteral("IMG_DotMatrix"));
    EXPECT_EQ(differences(UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix"))), expected(500, 200, 20, 4, "abc")), 0);
}

TEST_F(Display, ContentAsTextLines)
{
    // Seven characters for twelve cells: the second line is padded to four columns and the third
    // is all spaces. The escape \x80 ends before the x, which is no hex digit.
    EXPECT_EQ(DSP_ContentLines(content(4, 3, QByteArray("ab\x01\x80xyz", 7))),
              QStringList({"ab°А", "xyz ", "    "}));
    EXPECT_TRUE(DSP_ContentLines(content(0, 3, "ab")).isEmpty());
}

TEST_F(Display, EmptyOrZeroContentDrawsNothing)
{
    // Something is drawn first, so that a call which cleared or redrew the image would show as a
    // difference.
    DSP_Render(content(20, 4, "Hello"), QStringLiteral("IMG_DotMatrix"));
    const QImage before = UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix")));
    // The last case is a header cut off after one byte, so not even the column count is complete.
    for (const QByteArray& c : {QByteArray(), content(0, 4, "x"), content(20, 0, "x"), QByteArray("\x14", 1)}) {
        DSP_Render(c, QStringLiteral("IMG_DotMatrix"));
        EXPECT_EQ(UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix"))), before);
    }
}

TEST_F(Display, TooManyCharactersGiveZeroDotsWithoutHarm)
{
    TPicture picture;
    // 200 columns need 1200 dots across and 30 rows need 270 down, more than 500 x 200 pixels
    // have, so both dot sizes divide to 0. The call still returns true. Code 0 lights every dot,
    // so a single one drawn would be counted.
    EXPECT_TRUE(DSP_RenderImage(content(200, 30, QByteArray(6000, char(0))), picture));
    const QImage img = UI_RenderPicture(picture);
    // Dot width 0: no dot is drawn at all.
    int dots = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dots += img.pixelColor(x, y) == DSP_ClrDot;
    EXPECT_EQ(dots, 0);
}

TEST_F(Display, AnnouncedDisplaysBeyondTheImageCostNoCellEach)
{
    // A device announcing 0xCBCB x 0xCBCB (or one huge side) with a full frame of characters:
    // the dots would have size 0, so only the background and the edge are painted, at once, and
    // no text lines are made for a display that no reply can carry.
    for (const auto& [c, r] : {std::pair{0xCBCB, 0xCBCB}, std::pair{0xFFFF, 1}, std::pair{1, 0xFFFF}}) {
        TPicture picture;
        EXPECT_TRUE(DSP_RenderImage(content(c, r, QByteArray(1014, char(0))), picture));
        const QImage img = UI_RenderPicture(picture);
        int painted = 0;
        // The loops leave out the outermost pixels, which carry the black edge.
        for (int y = 1; y < img.height() - 1; ++y)
            for (int x = 1; x < img.width() - 1; ++x)
                painted += img.pixelColor(x, y) != DSP_ClrBackground;
        EXPECT_EQ(painted, 0) << c << " x " << r;
        EXPECT_TRUE(DSP_ContentLines(content(c, r, "abc")).isEmpty());
    }
    // 26 x 39 is exactly 1014. The number of lines comes from the header, not from the single
    // character supplied.
    EXPECT_EQ(DSP_ContentLines(content(26, 39, "a")).size(), 39);   // 1014 characters still fit
}

TEST_F(Display, TinyDotsFillTheirWholeCell)
{
    // 1 x 1 dots have no gap: a full block is a solid 5 x 8 area.
    TPicture picture(60, 18, 0xFFFFFF);
    // The block covers x = 0 to 4 and y = 0 to 7, so (4, 7) is its last dot and (5, 7) is already
    // outside.
    DSP_DrawChar(picture, 0, 0, 0x00, 1, 1);
    // With 3 x 2 pixels per dot the gap returns: x = 20 and 21 are lit, 22 is free, and so is the
    // row y = 1.
    DSP_DrawChar(picture, 20, 0, 0x00, 3, 2);
    const QImage img = UI_RenderPicture(picture);
    EXPECT_EQ(img.pixelColor(4, 7), DSP_ClrDot);
    EXPECT_EQ(img.pixelColor(5, 7), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(21, 0), DSP_ClrDot);
    EXPECT_EQ(img.pixelColor(22, 0), QColor(Qt::white));   // 2 x 1 dots in 3 x 2 cells
    EXPECT_EQ(img.pixelColor(20, 1), QColor(Qt::white));
}

TEST_F(Display, ClearFillsCellColourInsideABlackEdge)
{
    DSP_Clear(QStringLiteral("IMG_DotMatrix"));
    const QImage img = UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix")));
    // A cleared display has the cell colour throughout, without the background lines that
    // rendering leaves between cells.
    EXPECT_EQ(img.pixelColor(1, 1), DSP_ClrCell);
    EXPECT_EQ(img.pixelColor(498, 198), DSP_ClrCell);
    EXPECT_EQ(img.pixelColor(250, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(0, 100), QColor(Qt::black));
}

TEST(DisplayFont, BlankCodesAndKnownGlyphs)
{
    for (int code : {0x08, 0x0F, 0x1B, 0x20, 0xBB, 0xBF})
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(DSP_Font[code][k], 0) << std::hex << code;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(DSP_Font[0][k], 0xFF);
    // The glyph of A: 0x7E are the two legs in rows 1 to 6, and 0x11 sets rows 0 and 4, the top
    // and the crossbar.
    const quint8 a[5] = {0x7E, 0x11, 0x11, 0x11, 0x7E};
    const quint8 last[5] = {0x0C, 0x51, 0x50, 0x51, 0x3C};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(DSP_Font[0x41][k], a[k]);
        // The last entry is checked as well, because a glyph lost or doubled anywhere before it
        // would shift it.
        EXPECT_EQ(DSP_Font[0xFF][k], last[k]);
    }
}

TEST(DeviceChars, MapsTheSpecialCodesAndKeepsTheRest)
{
    EXPECT_EQ(DEV_CharsToText(QByteArray("\x80\x81\xDF", 3)), QStringLiteral("АБß"));
    // 0x9F is 31 places after 0x80, which fits the capitals А to Я without Ё; that letter has its
    // own code 0xCB, tested below.
    EXPECT_EQ(DEV_CharsToText(QByteArray("\x01\x05\x9F", 3)), QStringLiteral("°³Я"));
    EXPECT_EQ(DEV_CharsToText(QByteArray("\xCB\xCF\xEB\xEF", 4)), QStringLiteral("ЁЇёї"));
    // The explicit length keeps the zero byte inside the text: it must become a character and not
    // end the string.
    const QString t = DEV_CharsToText(QByteArray("A\x00\xA0z", 4));
    ASSERT_EQ(t.size(), 4);
    EXPECT_EQ(t[1].unicode(), 0);
    EXPECT_EQ(t[2].unicode(), 0xA0);
}

// Boxes instead of arrows would leave a technician guessing which key is which.
TEST(KeyCaptions, TheFirstInstalledFaceCarriesEveryCaptionGlyph)
{
    const QFont font = UI_Font(DSP_KeyCaptionFont(40));
    QString family;
    for (const QString& f : font.families())
        if (QFontDatabase::hasFamily(f)) {
            family = f;
            break;
        }
    ASSERT_FALSE(family.isEmpty()) << "none of the caption faces is installed";
    // Built from the one family found, not from the whole list. A raw font is a single physical
    // face without substitution, so a glyph borrowed from another installed font cannot hide a
    // gap.
    const QRawFont raw = QRawFont::fromFont(QFont(family, 40));
    ASSERT_TRUE(raw.isValid()) << family.toStdString();
    for (int key = 0; key < 6; ++key)
        for (const QChar c : DSP_KeyCaption(key))
            EXPECT_TRUE(raw.supportsCharacter(c)) << family.toStdString() << " lacks U+" << std::hex << int(c.unicode());
}
