/*
 * Tests the update check end to end. A loopback HTTP server answers with a generated notice XML,
 * and RunUpdateCheck fetches it through a TQtNoticeSource into a temporary notice folder. The
 * tests check the new-version prompt, the parsed notices, the kept copy, and the fallback first to
 * that copy and then to the built-in notices. They also cover error statuses, timeouts, the main
 * window's preference switch and ReadXmlValue's dotted paths. The fixture sets the installed
 * version text to " 3.300 " and restores the saved global object afterwards, so version
 * comparisons in one test cannot affect another.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainBatch.h"
#include "app/gui/NoticeFiles.h"
#include "platform/Paths.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// A one-file HTTP server on the loopback interface, served by the test's own event loop.
class LoopbackServer {
public:
    // With no port given, listen picks a free one, which Url reads back through serverPort.
    // Connections are only accepted while the test thread's event loop runs, so any fetch against
    // this server must keep that loop turning.
    LoopbackServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Every pending connection is drained on each signal, and each adds one to
            // connections, so the count is of TCP connections, not of requests.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request is buffered until the blank line that ends the headers, and only
                    // then is it answered. Its content is never inspected. request_ is one buffer
                    // shared by all sockets, so the tests rely on requests arriving one at a time.
                    request_ += s->readAll();
                    // With silent set, the headers are read but nothing is ever written, so the
                    // client can only end the exchange through its own timeout.
                    if (!request_.contains("\r\n\r\n") || silent) return;
                    request_.clear();
                    // The status line comes from status, so setting "404 Not Found" still sends
                    // the body. The length is taken from body, and Connection: close plus the
                    // disconnect mark the end of the response.
                    const QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
                    s->write(head + body);
                    s->disconnectFromHost();
                });
                // Each socket deletes itself once the peer has gone.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/notice.xml"; }

    QByteArray body;
    QByteArray status = "200 OK";
    bool silent = false;  // accept, read, never answer
    int connections = 0;

private:
    QTcpServer server_;
    QByteArray request_;
};

// Builds a notice document with a count element, a videoversion element and rows row0 to
// row{count-1}, each with info "Notice i", a url ending in i and the text "text i". Notice("3.31",
// 2), for example, yields the count 2, version 3.31, and rows row0 and row1.
QByteArray Notice(const char* version, int count) {
    QByteArray x = "<?xml version=\"1.0\"?>\n<XMLPackage>\n  <count number=\"" + QByteArray::number(count) +
                   "\"/>\n  <videoversion number=\"" + version + "\"/>\n";
    for (int i = 0; i < count; ++i)
        x += "  <row" + QByteArray::number(i) + " info=\"Notice " + QByteArray::number(i) +
             "\" url=\"http://vexlo.example/" + QByteArray::number(i) + "\">text " + QByteArray::number(i) + "</row" +
             QByteArray::number(i) + ">\n";
    return x + "</XMLPackage>\n";
}

class UpdateCheckWindowTest : public test::GuiTest {
protected:
    // The padded " 3.300 " is what the version comparisons run against: 3.31 prompts below, 3.3
    // does not.
    UpdateCheckWindowTest() {
        saved = GlobalObject();
        GlobalObject().SetVersionText(" 3.300 ");
    }
    // Copies the saved global object back, undoing SetVersionText and anything else a test
    // changed.
    ~UpdateCheckWindowTest() override { GlobalObject() = saved; }
    // A fresh source is made on each run, with the given timeout in milliseconds, and the fetched
    // copy goes to the temporary folder.
    void Run(int timeoutMs = 2000) {
        TQtNoticeSource source(timeoutMs);
        RunUpdateCheck(state, source, server.Url(), dir.path());
    }
    TGlobalObject saved;
    LoopbackServer server;
    TUpdateState state;
};

}  // namespace

TEST_F(UpdateCheckWindowTest, XmlValuesFollowTheDottedPath) {
    test::WriteFile(dir.file("n.xml"), Notice("3.31", 2).toStdString());
    const std::string f = dir.file("n.xml");
    struct Case {
        const char* path;
        const char* attribute;
        const char* value;
    } cases[] = {
        {"XMLPackage.count", "number", "2"},
        {"XMLPackage.videoversion", " number ", "3.31"},
        {"XMLPackage.row1", "url", "http://vexlo.example/1"},
        {"XMLPackage.row1", "", "text 1"},
        {"XMLPackage.row1", "  ", "text 1"},
        {"XMLPackage.row7", "info", ""},
        {"XMLPackage.count", "missing", ""},
        {"Package.count", "number", ""},
    };
    // Attribute names are trimmed, as " number " shows. An empty or blank attribute yields the
    // element's text, and a missing element, attribute or root yields an empty string.
    for (const auto& c : cases) EXPECT_EQ(ReadXmlValue(f, c.path, c.attribute), c.value) << c.path;
    test::WriteFile(dir.file("bad.xml"), "<XMLPackage><count number=\"2\">");
    // An unclosed document and a file that does not exist both give the string "error", not an
    // empty one.
    EXPECT_EQ(ReadXmlValue(dir.file("bad.xml"), "XMLPackage.count", "number"), "error");
    EXPECT_EQ(ReadXmlValue(dir.file("none.xml"), "XMLPackage.count", "number"), "error");
}

TEST_F(UpdateCheckWindowTest, NewerVersionPromptsAndNoticesLoad) {
    server.body = Notice("3.31", 3);
    prompts.Answer(PromptResult::No);
    Run();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].title, "Warning - New Version Available for Download.");
    EXPECT_EQ(server.connections, 2);  // the fresh copy and the kept one
    ASSERT_EQ(state.Notices.size(), 3u);
    EXPECT_EQ(state.Notices[2].Info, "Notice 2");
    EXPECT_EQ(state.Notices[2].Url, "http://vexlo.example/2");
    // The kept copy is vexlo.xml in the notice folder, byte for byte the served body.
    EXPECT_EQ(test::ReadFile(dir.file("vexlo.xml")), server.body.toStdString());
}

TEST_F(UpdateCheckWindowTest, OlderVersionDoesNotPrompt) {
    server.body = Notice("3.3", 1);
    Run();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(state.LatestVersion, "3.3");
    EXPECT_EQ(state.Notices.size(), 1u);
}

TEST_F(UpdateCheckWindowTest, WrongRootGoesToTheErrorReporter) {
    server.body = "<Package><count number=\"1\"/><videoversion number=\"9\"/></Package>";
    // A document with the wrong root makes RunUpdateCheck throw EConvertError, leaving no notices
    // behind.
    EXPECT_THROW(Run(), EConvertError);
    EXPECT_TRUE(state.Notices.empty());
}

TEST_F(UpdateCheckWindowTest, ErrorStatusIsAFailedFetchThatWritesNothing) {
    server.status = "404 Not Found";
    server.body = Notice("9.9", 1);
    // A non-200 status counts as a failed download even though a body arrives, and no file is
    // created.
    EXPECT_FALSE(DownloadToFile(server.Url(), dir.file("x.xml"), 2000));
    EXPECT_FALSE(FileExists(dir.file("x.xml")));
    // After the failed fetch and with no kept copy, the built-in notices are used, and the 9.9 in
    // the body prompts nothing.
    Run();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(state.Notices.size(), BuiltInNotices().size());
}

TEST_F(UpdateCheckWindowTest, NoServerFallsBackToTheLocalCopyThenToBuiltInNotices) {
    const std::string nowhere = "http://127.0.0.1:1/notice.xml";  // nothing listens on port 1
    TQtNoticeSource source(2000);
    RunUpdateCheck(state, source, nowhere, dir.path());
    // With neither a server nor a kept copy, the seven built-in notices are loaded.
    EXPECT_EQ(state.Notices.size(), 7u);
    test::WriteFile(dir.file("vexlo.xml"), Notice("9.9", 2).toStdString());
    // Now the kept copy is read. Its version 9.9 prompts nothing, but its two rows replace the
    // built-in notices.
    RunUpdateCheck(state, source, nowhere, dir.path());
    EXPECT_TRUE(prompts.shown().empty());
    ASSERT_EQ(state.Notices.size(), 2u);
    EXPECT_EQ(state.Notices[0].Info, "Notice 0");
}

TEST_F(UpdateCheckWindowTest, SilentServerTimesOutWhileTheWindowKeepsWorking) {
    server.silent = true;
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    // The 20 ms timer only ticks if DownloadToFile keeps processing events while it waits, which
    // the silent server also needs in order to accept at all.
    other.start(20);
    // The 400 ms timeout ends the wait, and no partial file is left behind.
    EXPECT_FALSE(DownloadToFile(server.Url(), dir.file("slow.xml"), 400));
    EXPECT_FALSE(FileExists(dir.file("slow.xml")));
    EXPECT_GT(ticks, 0);  // events kept flowing during the wait
    EXPECT_EQ(server.connections, 1);
}

TEST_F(UpdateCheckWindowTest, TheMainWindowFetchesOnlyWhileThePreferenceIsOn) {
    // This local server shadows the fixture's one, and the environment variable is what points the
    // main window at it.
    LoopbackServer server;
    server.body = Notice("1.0", 2);
    qputenv("VEXLO_NOTICE_URL", QByteArray::fromStdString(server.Url()));
    auto frm = std::make_unique<TfrmMain>();
    frm->Batch->NoticeFolder = dir.path();
    struct Case {
        bool on;
        int connections;  // to the notice server, counted from the start
        size_t notices;   // what the progress window would show
    } cases[] = {{false, 0, BuiltInNotices().size()}, {true, 2, 2}};
    for (const auto& c : cases) {
        settings::WriteBool("checkUpdates", c.on);
        frm->Batch->UpdateCheck();
        EXPECT_EQ(server.connections, c.connections) << c.on;
        EXPECT_EQ(frm->Batch->Notices.size(), c.notices) << c.on;
    }
    // The variable is pointed at port 1, where nothing listens, before the local server goes out
    // of scope, so any later read of it cannot reach a server that no longer exists.
    qputenv("VEXLO_NOTICE_URL", "http://127.0.0.1:1/");
    frm->ClosingForUpdate = true;
    frm->close();
}
