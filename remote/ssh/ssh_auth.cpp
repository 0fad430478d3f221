/*
 * Opens an SSH session and logs the user in with a password or a private key. Connecting and
 * checking the host key come first, then the request for the authentication service, then one
 * attempt with the given credential. Replies are read in step with the requests from the same
 * transport, and the session is handed out only after the server has accepted the login. Any
 * failure after connecting closes the session before the exception goes on.
 */
#include "remote/ssh/ssh_auth.h"

#include <QFile>

namespace pelidorn {

// Has to succeed once before an authentication request is sent. Message 5 asks for the service and
// 6 grants it; a banner, message 53, may arrive in between and is dropped without being shown.
void requestUserauthService(SshTransport &transport) {
    transport.writePacket(SshWriter().writeByte(5).writeText(QStringLiteral("ssh-userauth")).sshBytes());
    for (;;) {
        const QByteArray reply = transport.readPacket();
        const int type = quint8(reply[0]);
        if (type == 6)
            return;
        if (type != 53)
            throw SshException(SshErrorKind::protocol, QStringLiteral("expected SERVICE_ACCEPT"));
    }
}

// Waits for the verdict on one request: 52 is success and 51 is refusal. A refusal is raised as an
// auth error and not retried, even where the server would accept another method; other replies
// count as protocol errors.
void awaitAuthReply(SshTransport &transport, const QString &label) {
    for (;;) {
        const QByteArray reply = transport.readPacket();
        const int type = quint8(reply[0]);
        if (type == 53)
            continue;
        if (type == 52)
            return;
        if (type == 51)
            throw SshException(SshErrorKind::auth, label + QStringLiteral(" authentication failed"));
        throw SshException(SshErrorKind::protocol, QStringLiteral("unexpected reply ") + QString::number(type) +
                                                       QStringLiteral(" during ") + label + QStringLiteral(" auth"));
    }
}

void passwordAuth(SshTransport &transport, const QString &user, const QString &password) {
    QByteArray request = SshWriter()
                             .writeByte(50)
                             .writeText(user)
                             .writeText(QStringLiteral("ssh-connection"))
                             .writeText(QStringLiteral("password"))
                             .writeBool(false)
                             .writeText(password)
                             .sshBytes();
    transport.writePacket(request);
    request.fill('\0');
    awaitAuthReply(transport, QStringLiteral("password"));
}

// Sends the signed request straight away, without first asking whether the server would accept the
// key.
void publicKeyAuth(SshTransport &transport, const QString &user, const SshUserKey &key, const QByteArray &sessionId) {
    SshWriter fields;
    fields.writeByte(50)
        .writeText(user)
        .writeText(QStringLiteral("ssh-connection"))
        .writeText(QStringLiteral("publickey"))
        .writeBool(true)
        .writeText(key.algorithm)
        .writeString(key.publicKeyBlob);
    // The signature covers the session id and then the exact request fields, so it is valid for
    // this connection only. The same fields are sent below; building them differently in the two
    // places would make the server reject the signature.
    const QByteArray signedData = SshWriter().writeString(sessionId).writeRaw(fields.sshBytes()).sshBytes();
    const QByteArray signature = signAuthData(key, signedData);
    transport.writePacket(SshWriter().writeRaw(fields.sshBytes()).writeString(signature).sshBytes());
    awaitAuthReply(transport, QStringLiteral("public-key"));
}

std::unique_ptr<SshSession> connectSshLocationOver(std::unique_ptr<SshByteStream> stream, const SshLocation &location,
                                                   const RemoteCredential &credential, const SshHostKeyCheck &check) {
    auto session = connectSshOver(std::move(stream), location.host, location.port, check);
    try {
        SshTransport &t = *session->transport;
        if (const auto *password = std::get_if<SshPasswordCredential>(&credential)) {
            requestUserauthService(t);
            passwordAuth(t, location.user, password->password);
        } else if (const auto *keyCredential = std::get_if<SshKeyCredential>(&credential)) {
            QFile file(keyCredential->keyPath);
            if (!file.open(QIODevice::ReadOnly))
                throw SshException(SshErrorKind::auth, QStringLiteral("cannot read the private key ") +
                                                           keyCredential->keyPath + QStringLiteral(": ") +
                                                           file.errorString());
            // A key file is a few KB; reading a device or a huge file whole would take gigabytes.
            constexpr qint64 kMaxKeyFileBytes = 1024 * 1024;
            // Asking for one byte more than the limit tells the cases apart: a file of exactly
            // 1048576 bytes passes, while 1048577 bytes read means it is too large.
            const QByteArray bytes = file.read(kMaxKeyFileBytes + 1);
            if (bytes.size() > kMaxKeyFileBytes)
                throw SshException(SshErrorKind::auth, QStringLiteral("the private key ") + keyCredential->keyPath +
                                                           QStringLiteral(" is not a key file (larger than 1 MB)"));
            const QString text = sshDecodeUtf8(bytes);
            // Parsed before the service request, so a wrong passphrase or a damaged key fails
            // before any authentication message is sent.
            const SshUserKey key = parseOpenSshPrivateKey(text, keyCredential->passphrase);
            requestUserauthService(t);
            publicKeyAuth(t, location.user, key, session->sessionId);
        } else {
            throw SshException(SshErrorKind::auth, QStringLiteral("SSH requires a password or private-key credential"));
        }
    } catch (...) {
        // The caller has no session yet when this throws, so the connection has to be closed here.
        closeSshSession(*session);
        throw;
    }
    return session;
}

std::unique_ptr<SshSession> connectSshLocation(const SshLocation &location, const RemoteCredential &credential,
                                               const SshHostKeyCheck &check, const SshStepLimits &limits) {
    return connectSshLocationOver(openTcpStream(location.host, location.port, limits), location, credential, check);
}

} // namespace pelidorn
