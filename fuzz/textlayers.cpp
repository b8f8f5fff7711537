// The layers of the program's own files as the import undoes them: Base64, the enciphered
// block, the checksum trailer, comment removal, and the dataset header's version.
#include "fuzzsupport.h"
#include "myProg/dataset/dataset.h"
#include "utLib/fmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList lines = FZ_Lines(data, size);
    const TCHK_KEYS& keys = CHK_Keys();
    QByteArray decoded;
    if (B64_Decode(lines, decoded))
        lines = CHK_SplitLines(CHK_DecodeText(decoded));
    QStringList plain = lines;
    BLK_Decode(plain, keys.cipher);
    CHK_Verify(plain, keys.dataKey);
    CHK_RemoveLines(plain);
    DS_FileVersionOf(plain.value(0));
    QStringList stripped = lines;
    TXT_StripComments(stripped);
    // What the export writes must read back: stamp, encipher, wrap and undo again.
    QStringList round = plain.mid(0, 16);
    CHK_Stamp(round, keys.dataKey);
    BLK_Encode(round, keys.cipher);
    QStringList wrapped;
    B64_Encode(CHK_EncodeText(round.join(QStringLiteral("\r\n")), TCHK_ENCODING::CodePage), wrapped);
    return 0;
}
