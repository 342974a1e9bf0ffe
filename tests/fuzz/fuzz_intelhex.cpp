// Firmware images in Intel HEX as the I/O board item loads them for flashing,
// then a flash run over the image's first pieces, the board acknowledging
// each piece, once only after a wrong answer and a time-out.
//
// Input: the HEX file.

#include "fuzzsupport.h"

#include "zema/zemaflash.h"

namespace {

constexpr int kMaxPieces = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    ZemaFlash flash;
    QString strError;
    if (!flash.loadText(fuzz::bytes(pData, uSize), &strError)) {
        // A refused file says why, and nothing is held.
        if (strError.isEmpty() || flash.hasImage())
            abort();
        return 0;
    }
    // The image lies inside what the telegrams address, counted from its lowest address.
    if (!flash.hasImage() || flash.image().size() > ZemaFlash::s_iImageLimit)
        abort();
    flash.version();
    if (flash.start(QStringLiteral("SN-0815")).isEmpty())
        abort();
    for (int i = 0; i < kMaxPieces && flash.isFlashing(); ++i) {
        QString strAnswer = flash.telegramToSend();
        strAnswer.replace(0, 8, QStringLiteral("0001040C"));
        if (i == 1) {
            flash.answer(strAnswer.left(strAnswer.size() / 2));
            flash.retry();
        }
        flash.answer(strAnswer);
        if (flash.progress() < 0 || flash.progress() > 100)
            abort();
    }
    return 0;
}
