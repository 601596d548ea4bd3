// One program per user: later starts hand their files over; the desktop entry opens what
// Add accepts.
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/SingleInstance.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

class SingleInstance : public ::testing::Test {
protected:
    // The hand-over blocks, and the listening side answers from the event loop.
    bool HandOverFrom(const TSingleInstance& later, const QStringList& files) {
        auto done = std::async(std::launch::async, [&] { return later.HandOver(files, 5000); });
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return done.get();
    }
    // What a program that crashed leaves behind: a socket file nobody listens on.
    void LeaveStaleSocket() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", name.toUtf8().constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(name));
    }
    test::TempDir dir;
    QString name = QString::fromStdString(dir.file("vexlo.socket"));
};

}  // namespace

TEST_F(SingleInstance, ALaterStartHandsItsFilesToTheRunningProgram) {
    TSingleInstance first(name), later(name);
    ASSERT_TRUE(first.Listen());
    QSignalSpy received(&first, &TSingleInstance::FilesReceived);
    // Names with spaces, a line break and letters beyond ASCII arrive as they were.
    const QStringList files = {"/videos/a b.mp4", "/videos/line\nbreak.mkv", "/videos/süß.avi"};
    ASSERT_TRUE(HandOverFrom(later, files));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), files);
    // Started again without files: the running program is told, with an empty list.
    ASSERT_TRUE(HandOverFrom(later, {}));
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received[1][0].toStringList().isEmpty());
}

TEST_F(SingleInstance, WithNoProgramRunningTheHandOverFailsAndTheStartListens) {
    TSingleInstance start(name);
    EXPECT_FALSE(start.HandOver({"/videos/a.mp4"}));
    ASSERT_TRUE(start.Listen());
    // A second program starting at the same moment finds the first one listening.
    TSingleInstance second(name);
    EXPECT_FALSE(second.Listen());
    EXPECT_TRUE(start.Listening());
    QSignalSpy received(&start, &TSingleInstance::FilesReceived);
    EXPECT_TRUE(HandOverFrom(second, {"/videos/a.mp4"}));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstance, ASocketLeftByACrashedProgramDoesNotBlockTheStart) {
    LeaveStaleSocket();
    TSingleInstance start(name), later(name);
    EXPECT_FALSE(later.HandOver({"/videos/a.mp4"}, 1000));
    ASSERT_TRUE(start.Listen());
    QSignalSpy received(&start, &TSingleInstance::FilesReceived);
    EXPECT_TRUE(HandOverFrom(later, {"/videos/a.mp4"}));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstance, ArgumentsBecomeAbsolutePaths) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QString argument, path;
    } cases[] = {
        {"clip.mp4", cwd + "/clip.mp4"},
        {"sub/../clip.mp4", cwd + "/clip.mp4"},
        {"/videos//a.mp4", "/videos/a.mp4"},
        {"file:///videos/a%20b.mp4", "/videos/a b.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilesFromArguments({c.argument}), QStringList{c.path}) << c.argument.toStdString();
    EXPECT_TRUE(FilesFromArguments({""}).isEmpty());
}

TEST(DesktopEntry, OffersToOpenWhatAddAccepts) {
    QFile entry(VEXLO_DESKTOP_ENTRY);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList offered;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
        if (line.startsWith("MimeType=")) offered = line.mid(9).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(offered.isEmpty());
    // Every extension the system's MIME database knows is offered under one of its types.
    QMimeDatabase db;
    std::vector<std::string> uncovered;
    for (const QString& pattern : MediaPatterns()) {
        const QList<QMimeType> types = db.mimeTypesForFileName("clip" + pattern.mid(1).toLower());
        bool covered = false;
        for (const QMimeType& type : types)
            for (const QString& name : type.aliases() + QStringList{type.name()})
                covered = covered || offered.contains(name);
        if (!types.isEmpty() && !covered)
            uncovered.push_back(pattern.toStdString() + " " + types[0].name().toStdString());
    }
    EXPECT_EQ(uncovered, std::vector<std::string>());
}
