#include "app/gui/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QUrl>
#include <unistd.h>

namespace vexlo::gui {

namespace {

// Each path ends with a NUL, which no path holds; an empty one ends the list. The answer
// is one byte once the running program has the list.
constexpr char kSeparator = '\0';
constexpr char kTaken = '+';

// The paths of a complete message, or false while more is to come.
bool ParseMessage(const QByteArray& data, QStringList& files) {
    files.clear();
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf(kSeparator, start);
        if (end < 0) return false;
        if (end == start) return true;
        files << QString::fromUtf8(data.mid(start, end - start));
        start = end + 1;
    }
    return false;
}

}  // namespace

QStringList FilesFromArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& arg : arguments) {
        if (arg.isEmpty()) continue;
        QUrl url(arg);
        QString path = arg.startsWith("file:") && url.isLocalFile() ? url.toLocalFile() : arg;
        files << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return files;
}

QString TSingleInstance::DefaultSocketName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime + "/vexlo.socket";
    return QDir::tempPath() + QString("/vexlo-%1.socket").arg(::getuid());
}

TSingleInstance::TSingleInstance(QString socketName, QObject* parent) : QObject(parent), name_(std::move(socketName)) {
    // No socket options: with them Qt renames its socket over an existing one, so a live
    // program's socket would be taken instead of found. $XDG_RUNTIME_DIR is the user's own.
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (server_.hasPendingConnections()) TakeConnection();
    });
}

bool TSingleInstance::HandOver(const QStringList& files, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    for (const QString& file : files) {
        message += file.toUtf8();
        message += kSeparator;
    }
    message += kSeparator;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // A program that hangs does not take the files; the caller then opens its own window.
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

bool TSingleInstance::Listen() {
    if (server_.isListening()) return true;
    if (server_.listen(name_)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    // A live program answers; a crashed one left only its socket file behind.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void TSingleInstance::TakeConnection() {
    QLocalSocket* socket = server_.nextPendingConnection();
    if (!socket) return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        QStringList files;
        if (!ParseMessage(*buffer, files)) return;
        buffer->clear();
        socket->putChar(kTaken);
        socket->flush();
        socket->disconnectFromServer();
        emit FilesReceived(files);
    });
}

}  // namespace vexlo::gui
