#pragma once
// One desktop program per user: a later start hands its files to the running program
// through a local socket and ends, so "Open with" adds to the window that is already open.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace vexlo::gui {

// The files named on a command line as absolute paths: relative ones against the current
// folder, file: URLs as their local paths.
QStringList FilesFromArguments(const QStringList& arguments);

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The user's socket: $XDG_RUNTIME_DIR/vexlo.socket, else vexlo-UID.socket in the
    // temporary folder.
    static QString DefaultSocketName();

    explicit TSingleInstance(QString socketName = DefaultSocketName(), QObject* parent = nullptr);

    // Gives the files to the running program; true once it has taken them. False at once
    // when no program listens.
    bool HandOver(const QStringList& files, int timeoutMs = 3000) const;
    // Starts taking the files of later starts. A socket file left by a program that ended
    // without removing it is replaced; false while another program listens on it.
    bool Listen();
    bool Listening() const { return server_.isListening(); }

signals:
    // A later start's files (possibly none: the user started the program again).
    void FilesReceived(const QStringList& files);

private:
    void TakeConnection();
    QString name_;
    QLocalServer server_;
};

}  // namespace vexlo::gui
