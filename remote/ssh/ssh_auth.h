#pragma once
// User authentication ("ssh-userauth", RFC 4252): one password or one signed public-key
// request, and connectSshLocation, the one way every SSH use of a remote location connects.

#include "remote/remote_location.h"
#include "remote/ssh/ssh_kex.h"
#include "remote/ssh/ssh_keyfile.h"

namespace pelidorn {

void requestUserauthService(SshTransport &transport);
void passwordAuth(SshTransport &transport, const QString &user, const QString &password);
void publicKeyAuth(SshTransport &transport, const QString &user, const SshUserKey &key, const QByteArray &sessionId);
void awaitAuthReply(SshTransport &transport, const QString &label);

// Connects, checks the host key, then authenticates with the credential (a password or a key
// file); closes the connection on any failure.
std::unique_ptr<SshSession> connectSshLocation(const SshLocation &location, const RemoteCredential &credential,
                                               const SshHostKeyCheck &check, const SshStepLimits &limits);
// The same over a stream the caller opened.
std::unique_ptr<SshSession> connectSshLocationOver(std::unique_ptr<SshByteStream> stream, const SshLocation &location,
                                                   const RemoteCredential &credential, const SshHostKeyCheck &check);

} // namespace pelidorn
