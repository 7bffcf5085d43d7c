/*
 * Fills the radio board's handshake record; the expected length and the exact-match test both come
 * from kRadioIdentification, so they stay in step.
 */
#include "radioboard.h"

BoardKind radioBoardKind()
{
    BoardKind kind;
    kind.name = kRadioBoard;
    kind.discardFirst = false;
    kind.request = QByteArrayLiteral("\n\n");
    kind.answerBytes = kRadioIdentification.size();
    kind.accepts = [](const QByteArray &answer) {
        return answer == kRadioIdentification;
    };
    kind.dialect = TrafficLog::Dialect::TextLines;
    return kind;
}
