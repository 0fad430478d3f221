/*
 * Opens the session channel, starts the sftp subsystem on it and moves bytes both ways under SSH
 * flow control. Once the channel is open, incoming packets go through readChannelMessage, which
 * keeps the windows, the chunk queue and the end flags in SshChannel up to date. readChannelBytes
 * and writeChannelData call it in a loop until enough data or enough window is there, so data that
 * arrives during a write is queued for a later read. Nothing here takes a lock, so a channel must
 * be used by one thread at a time.
 */
#include "remote/ssh/ssh_channel.h"

namespace pelidorn {

std::unique_ptr<SshChannel> openSessionChannel(SshTransport &transport) {
    transport.writePacket(SshWriter()
                              .writeByte(90)
                              .writeText(QStringLiteral("session"))
                              .writeUint32(0)
                              .writeUint32(kChannelLocalWindow)
                              .writeUint32(kChannelMaxPacket)
                              .sshBytes());
    // The channel keeps a reference to the transport, which must therefore outlive it.
    auto channel = std::make_unique<SshChannel>(transport);
    for (;;) {
        const QByteArray packet = transport.readPacket();
        const int type = quint8(packet[0]);
        if (type == 92) {
            // Reading starts at 1 to pass the message number. The next field is our own channel
            // number, which is skipped because there is just one channel.
            SshReader r(packet, 1);
            r.readUint32();
            const quint32 reason = r.readUint32();
            const QString description = r.readText();
            throw SshException(SshErrorKind::protocol, QStringLiteral("channel open failed (") + QString::number(reason) +
                                                           QStringLiteral("): ") + description);
        }
        if (type != 91)
            continue;
        SshReader r(packet, 1);
        r.readUint32();
        // The server's number for this channel, which has to go into the channel messages sent
        // from here on.
        channel->remoteChannel = r.readUint32();
        channel->remoteWindow = r.readUint32();
        channel->remoteMaxPacket = r.readUint32();
        break;
    }
    // The true asks for a reply, and that reply is what ends the loop below.
    transport.writePacket(SshWriter()
                              .writeByte(98)
                              .writeUint32(channel->remoteChannel)
                              .writeText(QStringLiteral("subsystem"))
                              .writeBool(true)
                              .writeText(QStringLiteral("sftp"))
                              .sshBytes());
    for (;;) {
        // Going through readChannelMessage means that a window adjustment arriving ahead of the
        // reply is counted and not lost.
        const int type = readChannelMessage(*channel);
        if (type == 99)
            return channel;
        if (type == 100)
            throw SshException(SshErrorKind::protocol, QStringLiteral("server refused the sftp subsystem"));
    }
}

int readChannelMessage(SshChannel &channel) {
    const QByteArray packet = channel.transport.readPacket();
    const int type = quint8(packet[0]);
    SshReader r(packet, 1);
    switch (type) {
    case 93:
        r.readUint32();
        // The sum is kept in 64 bits, so repeated adjustments do not wrap at the 32-bit limit.
        channel.remoteWindow += r.readUint32();
        break;
    case 94: {
        r.readUint32();
        const QByteArray data = r.readString();
        if (!data.isEmpty()) {
            channel.chunks.push_back(data);
            channel.buffered += data.size();
            channel.localWindow -= data.size();
            // Credit goes back on arrival, not when the bytes are consumed, and in large steps to
            // save packets. After 1048577 bytes the window is 1048575, just below half, so 1048577
            // is granted and the count returns to 2097152.
            if (channel.localWindow < kChannelLocalWindow / 2) {
                channel.transport.writePacket(SshWriter()
                                                  .writeByte(93)
                                                  .writeUint32(channel.remoteChannel)
                                                  .writeUint32(quint32(kChannelLocalWindow - channel.localWindow))
                                                  .sshBytes());
                channel.localWindow = kChannelLocalWindow;
            }
        }
        break;
    }
    case 95:
        break;
    // Bytes already queued stay readable, because readChannelBytes looks at the end flags only
    // when it is short of data.
    case 96: channel.endOfData = true; break;
    case 97: channel.closedByServer = true; break;
    case 98: {
        // A request that wants a reply must get one: OpenSSH's ClientAliveInterval sends one and
        // drops a client that stays silent. Nothing is supported, so the answer is failure.
        r.readUint32();
        r.readText();
        if (r.readByte() != 0)
            channel.transport.writePacket(SshWriter().writeByte(100).writeUint32(channel.remoteChannel).sshBytes());
        break;
    }
    case 80: {
        // A global request has no channel number, so its name comes first, and the refusal is a
        // single byte.
        r.readText();
        if (r.readByte() != 0)
            channel.transport.writePacket(QByteArray(1, char(82)));
        break;
    }
    // The subsystem replies 99 and 100 end up here; openSessionChannel acts on the returned
    // number.
    default: break;
    }
    return type;
}

// Removes exactly n bytes from the queue, or none if it throws. With n = 0 it returns an empty
// array without reading a packet.
QByteArray readChannelBytes(SshChannel &channel, int n) {
    while (channel.buffered < n) {
        if (channel.endOfData || channel.closedByServer)
            throw SshException(SshErrorKind::protocol, QStringLiteral("channel closed before enough data"));
        readChannelMessage(channel);
    }
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        QByteArray &first = channel.chunks.front();
        // For n = 15 and queued chunks of 10 and 20 bytes, the first round takes 10 and drops that
        // chunk, the second takes 5 and leaves offset at 5.
        const int take = std::min(n - int(out.size()), int(first.size()) - channel.offset);
        out.append(first.constData() + channel.offset, take);
        channel.offset += take;
        if (channel.offset == first.size()) {
            channel.chunks.pop_front();
            channel.offset = 0;
        }
    }
    channel.buffered -= n;
    return out;
}

// Splits the bytes by packet size and window: 70000 bytes with a maximum of 32768 and ample window
// go out as 32768, 32768 and 4464.
void writeChannelData(SshChannel &channel, const QByteArray &bytes) {
    qint64 position = 0;
    while (position < bytes.size()) {
        while (channel.remoteWindow < 1)
            readChannelMessage(channel);
        // The lower bound of 1 keeps the loop moving even if the server announced a maximum packet
        // of 0.
        const qint64 block = std::min({qint64(bytes.size()) - position, std::max<qint64>(1, channel.remoteMaxPacket), channel.remoteWindow});
        channel.transport.writePacket(SshWriter()
                                          .writeByte(94)
                                          .writeUint32(channel.remoteChannel)
                                          .writeString(bytes.mid(int(position), int(block)))
                                          .sshBytes());
        channel.remoteWindow -= block;
        position += block;
    }
}

// EOF has to precede CLOSE, since nothing may follow CLOSE on a channel. The server's own CLOSE is
// not awaited.
void closeChannel(SshChannel &channel) {
    try {
        channel.transport.writePacket(SshWriter().writeByte(96).writeUint32(channel.remoteChannel).sshBytes());
        channel.transport.writePacket(SshWriter().writeByte(97).writeUint32(channel.remoteChannel).sshBytes());
    } catch (...) {
        // The connection is being closed anyway; a failed goodbye changes nothing.
    }
}

} // namespace pelidorn
