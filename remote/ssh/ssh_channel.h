#pragma once
// The one "session" channel of a connection (RFC 4254) with the "sftp" subsystem, with the flow
// control of section 5.2 in both directions.

#include "remote/ssh/ssh_transport.h"

#include <deque>

namespace pelidorn {

constexpr int kChannelLocalWindow = 2097152;
constexpr int kChannelMaxPacket = 32768;

class SshChannel {
public:
    explicit SshChannel(SshTransport &transport) : transport(transport) {}

    SshTransport &transport;
    quint32 remoteChannel = 0;
    qint64 remoteWindow = 0;
    qint64 remoteMaxPacket = 0;
    qint64 localWindow = kChannelLocalWindow;
    std::deque<QByteArray> chunks;
    int offset = 0;
    qint64 buffered = 0;
    bool endOfData = false;
    bool closedByServer = false;
};

std::unique_ptr<SshChannel> openSessionChannel(SshTransport &transport);
// Handles one incoming packet and returns its message number.
int readChannelMessage(SshChannel &channel);
QByteArray readChannelBytes(SshChannel &channel, int n);
void writeChannelData(SshChannel &channel, const QByteArray &bytes);
// EOF and CLOSE to the server; never fails.
void closeChannel(SshChannel &channel);

} // namespace pelidorn
