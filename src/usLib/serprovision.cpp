// Provisioning of a factory-fresh FT230X bridge's EEPROM from a template of key/value settings:
// apply, recompute the checksum, write only the changed words, read back and compare.
#include "usLib/serobj.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "utLib/chkfile.h"
#include "utLib/fmt.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <array>
#include <optional>

namespace {

using TImage = TFT_EEPROM;

// Turns a template into a new EEPROM image for a bridge and writes the difference.
// serReadEepromTemplate delivers "key¦value" lines from plain text or XML;
// serDeFlowerUsbController reads the device, lets applyLine change a copy of the image and collect
// the strings and ids, then adds strings and checksum before it writes and reads back. That order
// matters, because the checksum covers the string area and the settings words. The image helpers
// at the end work on memory alone, while the provisioning call uses the process-wide link and
// closes it on each way out.
constexpr int StringAreaWord = 80;
constexpr int ChecksumWord = 127;
// Separates key and value. Colons could not do this, since they already join the parts of a key.
constexpr QChar BrokenBar(0x00A6);
const QString FreshDescription = QStringLiteral("FT230X Basic UART");
const QString SerialAlphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXY");   // all but "Z"
const QString DriveOptions = QStringLiteral("0:4mA,1:8mA,2:12mA,3:16mA");
// The number before the colon is the value stored in the pin's byte, and the text after it is what
// a template names; toOption translates.
const QString CbusOptions = QStringLiteral(
    "0:Tristate,1:RxLed#,2:TxLed#,3:Tx&RxLed#,4:PwrEn#,5:Sleep#,6:Drive_0,7:Drive_1,8:GpIO,9:TxDen,"
    "10:Clk24MHz,11:Clk12MHz,12:Clk6MHz,13:BCD_Charger,14:BCD_Charger#,15:I2C_TxE#,16:I2C_RxF#,"
    "17:VBUS_Sense,18:BitBang_WR#,19:BitBang_RD#,20:TimeStamp,21:KeepAwake#");

// Detail lines depend on the EEPROM log bit. Refusals and setting errors go straight to loggi and
// do not need it.
void eeLog(const QString& text)
{
    if (serCfg.logLevel & SER_LOG_EEPROM)
        loggi(text);
}


// Prints 16 bytes a row with byte offsets, the high byte of a word first: 0x0403 appears as "04
// 03". Memory on a little-endian machine has them the other way round.
void dump(const QString& title, const TImage& img)
{
    if (!(serCfg.logLevel & SER_LOG_EEPROM))
        return;
    loggi(QString());
    loggi(title);
    for (int off = 0; off < FT_EepromWords * 2; off += 16) {
        QString hexPart, chars;
        for (int i = 0; i < 16; ++i) {
            const quint16 w = img[(off + i) / 2];
            const quint8 b = (i % 2 == 0) ? quint8(w >> 8) : quint8(w);   // high byte first
            if (i)
                hexPart += QLatin1Char(' ');
            hexPart += FMT_Hex(b, 2);
            chars += (b < 32 || b > 250) ? QLatin1Char('.') : QChar(b);
        }
        loggi(FMT_Hex(quint32(off), 4) + QStringLiteral(": ") + hexPart + QLatin1Char(' ') + chars);
    }
}

// Takes True, False or a whole number, where nonzero means true. Anything else, an empty value
// included, gives no result, and applyLine turns that into an error that stops the provisioning
// before a word is written.
std::optional<bool> toBool(const QString& v)
{
    const QString t = v.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return n != 0;
    return std::nullopt;
}

// Spaces and plus signs are dropped and a minus anywhere negates. Any other character, or a value
// above 0x7FFFFFFF, makes the whole result 0: "500" gives 500, but "500mA" gives 0.
qint64 toDecimal(const QString& v)
{
    QString t = v;
    t.remove(QLatin1Char(' ')).remove(QLatin1Char('+'));
    const bool negative = t.contains(QLatin1Char('-'));
    t.remove(QLatin1Char('-'));
    qint64 n = 0;
    for (QChar ch : std::as_const(t)) {
        // isDigit also accepts digits of other scripts; the second test leaves only 0 to 9, for
        // which the subtraction below is right.
        if (!ch.isDigit() || ch.unicode() > '9')
            return 0;
        n = n * 10 + (ch.unicode() - '0');
        if (n > 0x7FFFFFFF)
            return 0;
    }
    return negative ? -n : n;
}

// Accepts "0x6015", "$6015" and "6015" alike. Text that is not hexadecimal gives 0, and a longer
// number keeps its low 16 bits.
quint16 toHex(const QString& v)
{
    QString t = v.trimmed();
    if (t.startsWith(QLatin1String("0X"), Qt::CaseInsensitive))
        t = t.mid(2);
    else if (t.startsWith(QLatin1Char('$')))
        t = t.mid(1);
    bool ok = false;
    const uint n = t.toUInt(&ok, 16);
    return ok ? quint16(n) : 0;
}

// Looks up the text after the colon and returns the number before it: "PwrEn#" in CbusOptions
// gives 4. Unknown text gives 0, the same as the first option of the list.
int toOption(const QString& v, const QString& list)
{
    for (const QString& item : list.split(QLatin1Char(','))) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (item.mid(colon + 1).compare(v.trimmed(), Qt::CaseInsensitive) == 0)
            return item.left(colon).toInt();
    }
    return 0;
}

void setBit(quint16& w, int bit, bool on) { w = on ? quint16(w | (1u << bit)) : quint16(w & ~(1u << bit)); }
// Replaces width bits from shift upwards and leaves the rest of the word alone. Bits of value
// beyond the width are cut off, so they cannot spill into a neighbouring field. Putting 250 into
// the high byte of 0x2D80 gives 0xFA80.
void setField(quint16& w, int shift, int width, int value)
{
    const quint16 mask = quint16(((1u << width) - 1) << shift);
    w = quint16((w & ~mask) | ((quint32(value) << shift) & mask));
}

// What the settings give beyond single words.
struct TSettings {
    // Preset with the strings read from the device, so a template that leaves one out keeps the
    // old text.
    QString man, dsc, ser;
    QString prefix = QStringLiteral("FT");
    bool autoSerial = true;
    // Selects which ids reach the image: 1 the product id, 2 vendor and product id, any other
    // value neither. The ids are held back here because the selecting line may come after them in
    // the template.
    qint64 vidPid = 0;
    quint16 vid = 0, pid = 0;
};

// How a key's value is read.
enum class TForm { Any, Boolean, Decimal, Hex, Text, Drive, Cbus };

// A value read in its key's form.
struct TValue {
    bool flag = false;
    qint64 number = 0;
    QString text;
};

// One key of the template. A Boolean or option key with a word is a field of that word (bit
// `shift`, `width` bits wide; `inverted`: the word takes the opposite of a Boolean); a key
// without one goes to the settings through `apply`.
struct TKeyRow {
    const char* key;
    TForm form;
    int word = -1;
    int shift = 0;
    int width = 1;
    bool inverted = false;
    void (*apply)(const TValue& v, TImage& img, TSettings& s) = nullptr;
};

constexpr bool Inverted = true;

const TKeyRow KeyTable[] = {
    {"ROOT:xml:version", TForm::Any},
    {"ROOT:xml:encoding", TForm::Any},
    {.key = "ROOT:FT_EEPROM:USB_Device_Descriptor:VID_PID", .form = TForm::Decimal,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.vidPid = v.number; }},
    {.key = "ROOT:FT_EEPROM:USB_Device_Descriptor:idVendor", .form = TForm::Hex,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.vid = quint16(v.number); }},
    {.key = "ROOT:FT_EEPROM:USB_Device_Descriptor:idProduct", .form = TForm::Hex,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.pid = quint16(v.number); }},
    // On the FT-X chips word 3 is the device release number (bcdDevice, 0x1000 from the factory),
    // which host drivers read to tell the chip type; the USB version the chip reports is fixed
    // in the chip. The key is taken and the factory value kept.
    {.key = "ROOT:FT_EEPROM:USB_Device_Descriptor:bcdUSB", .form = TForm::Text,
     .apply = [](const TValue& v, TImage& img, TSettings&) {
         eeLog(QStringLiteral("bcdUSB <%1>: word 3 is the device release number and keeps 0x%2")
                   .arg(v.text.trimmed(), FMT_Hex(img[3], 4)));
     }},
    {"ROOT:FT_EEPROM:Hardware_Specific:Port_A:Driver:D2XX", TForm::Boolean, 0, 7, 1, Inverted},
    {"ROOT:FT_EEPROM:Hardware_Specific:Port_A:Driver:VCP", TForm::Boolean, 0, 7},
    {"ROOT:FT_EEPROM:Hardware_Specific:Battery_Charge_Detect:Enable", TForm::Boolean, 0, 0},
    {"ROOT:FT_EEPROM:Hardware_Specific:Battery_Charge_Detect:Power_Enable", TForm::Boolean, 0, 1},
    {"ROOT:FT_EEPROM:Hardware_Specific:Battery_Charge_Detect:Deactivate_Sleep", TForm::Boolean, 0, 2},
    {"ROOT:FT_EEPROM:Hardware_Specific:RS485_Echo_Suppress", TForm::Boolean, 0, 3},
    {"ROOT:FT_EEPROM:USB_Config_Descriptor:bmAttributes:RemoteWakeupEnabled", TForm::Boolean, 4, 5},
    {"ROOT:FT_EEPROM:USB_Config_Descriptor:bmAttributes:SelfPowered", TForm::Boolean, 4, 6},
    {"ROOT:FT_EEPROM:USB_Config_Descriptor:bmAttributes:BusPowered", TForm::Boolean, 4, 6, 1, Inverted},
    // The byte counts 2 mA units; out-of-range values are held at the ends, not wrapped.
    {.key = "ROOT:FT_EEPROM:USB_Config_Descriptor:MaxPower", .form = TForm::Decimal,
     .apply = [](const TValue& v, TImage& img, TSettings&) { setField(img[4], 8, 8, int(std::clamp<qint64>(v.number / 2, 0, 255))); }},
    {"ROOT:FT_EEPROM:USB_Config_Descriptor:IOpullDown", TForm::Boolean, 5, 2},
    {"ROOT:FT_EEPROM:USB_String_Descriptors:SerialNumber_Enabled", TForm::Boolean, 5, 3},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:TXD", TForm::Boolean, 5, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:RXD", TForm::Boolean, 5, 9},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:RTS", TForm::Boolean, 5, 10},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:CTS", TForm::Boolean, 5, 11},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:DTR", TForm::Boolean, 5, 12},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:DSR", TForm::Boolean, 5, 13},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:DCD", TForm::Boolean, 5, 14},
    {"ROOT:FT_EEPROM:Hardware_Specific:Invert_RS232_Signals:RI", TForm::Boolean, 5, 15},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:DBUS:Drive", TForm::Drive, 6, 0, 2},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:DBUS:SlowSlew", TForm::Boolean, 6, 2},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:DBUS:Schmitt", TForm::Boolean, 6, 3},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:CBUS:Drive", TForm::Drive, 6, 4, 2},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:CBUS:SlowSlew", TForm::Boolean, 6, 6},
    {"ROOT:FT_EEPROM:Hardware_Specific:IO_Pins:CBUS:Schmitt", TForm::Boolean, 6, 7},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C0", TForm::Cbus, 13, 0, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C1", TForm::Cbus, 13, 8, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C2", TForm::Cbus, 14, 0, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C3", TForm::Cbus, 14, 8, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C4", TForm::Cbus, 15, 0, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C5", TForm::Cbus, 15, 8, 8},
    {"ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C6", TForm::Cbus, 16, 0, 8},
    {.key = "ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer", .form = TForm::Text,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.man = v.text; }},
    {.key = "ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description", .form = TForm::Text,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.dsc = v.text; }},
    // The serial number's key has no colon before its last part, as the templates write it.
    {.key = "ROOT:FT_EEPROM:USB_String_DescriptorsSerialNumber", .form = TForm::Text,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.ser = v.text; }},
    {.key = "ROOT:FT_EEPROM:USB_String_Descriptors:SerialNumberPrefix", .form = TForm::Text,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.prefix = v.text; }},
    {.key = "ROOT:FT_EEPROM:USB_String_Descriptors:SerialNumber_AutoGenerate", .form = TForm::Boolean,
     .apply = [](const TValue& v, TImage&, TSettings& s) { s.autoSerial = v.flag; }},
};

const TKeyRow* keyRow(const QString& key)
{
    for (const TKeyRow& row : KeyTable)
        if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// Reads the value in the row's form; false for a Boolean that is none.
bool readValue(const TKeyRow& row, const QString& text, TValue& v)
{
    v.text = text;
    switch (row.form) {
    case TForm::Boolean: {
        const auto b = toBool(text);
        v.flag = b.value_or(false);
        return b.has_value();
    }
    case TForm::Decimal: v.number = toDecimal(text); break;
    case TForm::Hex: v.number = toHex(text); break;
    case TForm::Drive: v.number = toOption(text, DriveOptions); break;
    case TForm::Cbus: v.number = toOption(text, CbusOptions); break;
    case TForm::Any:
    case TForm::Text: break;
    }
    return true;
}

// Applies one line; false with error text for a value that cannot be converted.
bool applyLine(const QString& line, TImage& img, TSettings& s, QString& error)
{
    const int bar = line.indexOf(BrokenBar);
    const TKeyRow* row = keyRow((bar >= 0 ? line.left(bar) : line).trimmed());
    if (!row) {
        eeLog(QStringLiteral("Entry ignored <%1>").arg(line));
        return true;
    }
    TValue v;
    if (!readValue(*row, bar >= 0 ? line.mid(bar + 1) : QString(), v)) {
        error = QStringLiteral("not a Boolean value <%1>").arg(line);
        return false;
    }
    if (row->apply)
        row->apply(v, img, s);
    else if (row->form == TForm::Boolean)
        setBit(img[row->word], row->shift, v.flag != row->inverted);
    else if (row->word >= 0)
        setField(img[row->word], row->shift, row->width, int(v.number));
    return true;
}

// A new serial number: the prefix, then characters drawn from the system's random source, so
// that two bridges never get the same one by design. A dry run cannot promise the number the real
// run draws: it shows the pattern, "?" for each character to be drawn.
QString generatedSerial(const QString& prefix, bool dryRun)
{
    QString s = prefix.left(7);
    while (s.size() < 7)
        s += dryRun ? QChar(u'?') : SerialAlphabet[int(QRandomGenerator::system()->bounded(SerialAlphabet.size()))];
    return s;
}

// Writes the three string descriptors from word 80; false when they would reach the checksum.
bool buildStrings(TImage& img, const TSettings& s, QString& error)
{
    if (FT_EepromPutStrings(img, s.man, s.dsc, s.ser))
        return true;
    // The limit is 127 - 80 - 3 = 44 characters for all three strings together, as each string
    // also takes one header word.
    error = QStringLiteral("strings do not fit: manufacturer, description and serial number hold %1 "
                           "characters, at most %2 fit before the checksum word")
                .arg(s.man.size() + s.dsc.size() + s.ser.size()).arg(ChecksumWord - StringAreaWord - 3);
    return false;
}

bool readImage(TImage& img)
{
    bool ok = true;
    for (int i = 0; i < FT_EepromWords; ++i) {
        quint16 v = 0;
        // The read stands before the && so that it is still carried out after an earlier failure;
        // the other way round, the first error would end the reading.
        ok = FT_ReadEE(quint32(i), v) == FT_OK && ok;
        img[i] = v;
    }
    return ok;
}

} // namespace

qint32 serDeFlowerUsbController(const QString& _devID, const QStringList& _data, bool _sim, bool _forceSN,
                                bool _cycle, TSER_PROVISION_REPORT* report)
{
    TSER_PROVISION_REPORT unused;
    TSER_PROVISION_REPORT& r = report ? *report : unused;
    r = TSER_PROVISION_REPORT();
    serClose();
    if (!serOpen(_devID, 0, 9600, 8, 1, 0, 100, -1, -1)) {
        serClose();
        return -2;
    }

    TImage org{};
    readImage(org);
    dump(QStringLiteral("orgData"), org);

    TImage img = org;
    TSettings s;
    s.man = FT_EepromString(org, 7);
    s.dsc = FT_EepromString(org, 8);
    s.ser = FT_EepromString(org, 9);
    eeLog(QStringLiteral("man=<%1>").arg(s.man));
    eeLog(QStringLiteral("dsc=<%1>").arg(s.dsc));
    eeLog(QStringLiteral("ser=<%1>").arg(s.ser));
    r.description = s.dsc;
    r.serial = s.ser;
    if (s.dsc.compare(FreshDescription, Qt::CaseInsensitive) != 0) {
        loggi(QStringLiteral("Better not write to device <%1> called \"%2\"").arg(s.ser, s.dsc));
        r.outcome = TSER_PROVISION_REPORT::Refused;
        serClose();
        return -1;
    }

    if (!_data.isEmpty()) {
        s.vid = org[1];
        s.pid = org[2];
        QString error;
        for (const QString& line : _data) {
            if (!applyLine(line, img, s, error)) {
                loggi(QStringLiteral("ERROR(1)=<%1>").arg(error));
                r.outcome = TSER_PROVISION_REPORT::BadSetting;
                r.error = error;
                serClose();
                return -1;
            }
        }
        if (s.vidPid == 1 || s.vidPid == 2)
            img[2] = s.pid;
        if (s.vidPid == 2)
            img[1] = s.vid;
        if (s.autoSerial && (_forceSN || s.ser.size() != 7))
            s.ser = generatedSerial(s.prefix, _sim);
        if (!buildStrings(img, s, error)) {
            loggi(QStringLiteral("ERROR(2)=<%1>").arg(error));
            r.outcome = TSER_PROVISION_REPORT::BadSetting;
            r.error = error;
            serClose();
            return -1;
        }
        img[ChecksumWord] = FT_EepromChecksum(img);
    }

    dump(QStringLiteral("newData"), img);
    qint32 result = 0;
    for (int i = 0; i < FT_EepromWords; ++i) {
        if (img[i] == org[i])
            continue;
        if (!_sim)
            FT_WriteEE(quint32(i), img[i]);
        eeLog(QStringLiteral("WRITE: 0x%1:%2 %3 sim=%4")
                  .arg(FMT_Hex(quint32(i), 4), FMT_Hex(org[i], 4), FMT_Hex(img[i], 4), _sim ? QStringLiteral("True") : QStringLiteral("False")));
        ++result;
    }
    eeLog(QString());
    eeLog(QStringLiteral("bytesWritten=%1").arg(result * 2));
    r.changedWords = result;
    r.newSerial = FT_EepromString(img, 9);
    r.outcome = TSER_PROVISION_REPORT::Matches;

    TImage cmp{};
    readImage(cmp);
    dump(QStringLiteral("cmpData"), cmp);
    for (int i = 0; i < FT_EepromWords; ++i) {
        if (cmp[i] != img[i]) {
            eeLog(QStringLiteral("difference @0x%1 write:0x%2 read:0x%3").arg(FMT_Hex(quint32(i), 4), FMT_Hex(img[i], 4), FMT_Hex(cmp[i], 4)));
            result = -1;
            r.outcome = TSER_PROVISION_REPORT::Differs;
        }
    }

    if (_cycle)
        serResetConnection();
    serClose();
    return result;
}

namespace {

// The XML form: leaf elements become "ROOT:path:to:leaf¦text", the declaration "ROOT:xml:...".
bool flattenXml(const QString& text, QStringList& lines, QString* error)
{
    // Keeps the open elements as a path: MaxPower inside USB_Config_Descriptor inside FT_EEPROM,
    // with text 90, gives "ROOT:FT_EEPROM:USB_Config_Descriptor:MaxPower¦90". Attributes are not
    // read.
    QXmlStreamReader xml(text);
    QStringList path{QStringLiteral("ROOT")};
    QString pendingText;
    bool leaf = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!xml.documentVersion().isEmpty())
                lines << QStringLiteral("ROOT:xml:version") + BrokenBar + xml.documentVersion().toString();
            if (!xml.documentEncoding().isEmpty())
                lines << QStringLiteral("ROOT:xml:encoding") + BrokenBar + xml.documentEncoding().toString();
            break;
        case QXmlStreamReader::StartElement:
            path << xml.name().toString();
            pendingText.clear();
            leaf = true;
            break;
        case QXmlStreamReader::Characters:
            // The reader may deliver one element's text in several pieces, so they are joined
            // until the end tag.
            pendingText += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (leaf)
                lines << path.join(QLatin1Char(':')) + BrokenBar + pendingText.trimmed();
            // After a child has closed, its parent is no longer a leaf, so the parent's end tag
            // produces no line.
            leaf = false;
            pendingText.clear();
            path.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("template is not well-formed XML: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
        return false;
    }
    return true;
}

} // namespace

bool serReadEepromTemplate(const QString& path, QStringList& lines, QString* error)
{
    lines.clear();
    QByteArray raw;
    if (!CHK_ReadBytes(path, raw, CHK_TextLimit)) {
        if (error)
            *error = QStringLiteral("cannot read template <%1>: %2").arg(path, CHK_LastReadError().mid(path.size() + 2));
        return false;
    }
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    QString text = decode(raw);
    if (decode.hasError())
        text = QString::fromLatin1(raw);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.trimmed().startsWith(QLatin1Char('<')))
        return flattenXml(text, lines, error);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return true;
}

// XORs in a word, then rotates left by one bit, so the order of the words counts too: a first word
// of 0 turns 0xAAAA into 0x5555. Words 18 to 63 do not enter, nor does word 127, which holds the
// result.
quint16 FT_EepromChecksum(const TFT_EEPROM& image)
{
    quint16 c = 0xAAAA;
    auto step = [&](int i) {
        c ^= image[i];
        c = quint16((c << 1) | (c >> 15));
    };
    for (int i = 0; i <= 17; ++i)
        step(i);
    for (int i = 64; i <= 126; ++i)
        step(i);
    return c;
}

// The pointer word holds the byte address in its low half and the byte length in its high half.
// 0x0AA0 means byte 160, word 80, with 10 bytes: one header word and four characters from word 81.
// A length below 2 or an end beyond the image gives an empty string.
QString FT_EepromString(const TFT_EEPROM& image, int pointerWord)
{
    const quint16 p = image[pointerWord];
    const int byteAddr = p & 0xFF, byteLen = p >> 8;
    const int first = byteAddr / 2 + 1, chars = byteLen / 2 - 1;
    if (byteLen < 2 || first + chars > FT_EepromWords)
        return {};
    QString s;
    for (int i = 0; i < chars; ++i)
        s += QChar(image[first + i]);
    return s;
}

bool FT_EepromPutStrings(TFT_EEPROM& image, const QString& manufacturer, const QString& description,
                         const QString& serial)
{
    const QString parts[3] = {manufacturer, description, serial};
    int words = 0;
    for (const QString& p : parts)
        words += 1 + int(p.size());
    // Checked before the first change, so on false the image is as it was.
    if (StringAreaWord + words > ChecksumWord)
        return false;
    int at = StringAreaWord;
    for (int i = 0; i < 3; ++i) {
        const int byteLen = 2 + 2 * int(parts[i].size());
        // Four characters at word 80 give length 10, pointer 0x0AA0 and header 0x030A; the next
        // string starts at word 85. The size check above keeps address and length within one byte
        // each.
        image[7 + i] = quint16(((at * 2) & 0xFF) | (byteLen << 8));
        image[at++] = quint16(0x0300 | byteLen);
        for (QChar ch : parts[i])
            image[at++] = ch.unicode();
    }
    // What earlier strings left behind is cleared.
    while (at < ChecksumWord)
        image[at++] = 0;
    return true;
}
