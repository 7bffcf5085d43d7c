/*
 * Builds the default board kind, whose handshake passes when the identification code appears
 * anywhere in the answer line's text.
 */
#include "boardkind.h"

#include "protocol.h"

BoardKind BoardKind::interfaceBoard()
{
    BoardKind kind;
    kind.name = kMotorDriverBoard;
    kind.request = protocol::identify().bytes();
    kind.accepts = [](const QByteArray &line) {
        return protocol::lineText(line).contains(kIdentificationCode);
    };
    return kind;
}
