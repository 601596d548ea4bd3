/*
 * Exercises the update check through several pieces: decimal parsing with StrToFloat and StrToInt,
 * numeric version comparison, and the rule for which links may be opened. It also drives
 * RunUpdateCheck against an in-memory notice server. The fixture replaces the global settings, the
 * shell and the prompt provider with recorders and restores them afterwards. Each test can
 * therefore see what was asked, what was opened and what ended up in TUpdateState. The fake source
 * writes each fetched body to a file and reads values back from that file. RunUpdateCheck reads
 * both the fresh download and the kept copy this way.
 */
#include <gtest/gtest.h>

#include <map>

#include "settings/GlobalUnit.h"
#include "notice/UpdateNotice.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

// Blanks around the number are trimmed, and a sign or an exponent is accepted. Every rejected text
// throws EConvertError with the text quoted in its message.
TEST(UpdateNotice, NumbersReadAsDecimalsWithBlanksIgnored) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"3.31", 3.31}, {" 3.300 ", 3.3}, {"+2", 2.0}, {"-1.5", -1.5}, {"1e1", 10.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;
    // Rejected texts: empty, blanks only, words, a comma as decimal point, trailing letters, a
    // doubled sign and a bare sign.
    for (const char* bad : {"", "  ", "error", "3,31", "3.3a", "+-1", "+"}) {
        try {
            StrToFloat(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid floating point value");
        }
    }
    EXPECT_EQ(StrToInt(" 7 "), 7);
    EXPECT_THROW(StrToInt("7.5"), EConvertError);
    // 99999999999 does not fit a 32-bit int, so overflow throws rather than wrapping.
    EXPECT_THROW(StrToInt("99999999999"), EConvertError);
}

// Both sides are read as decimal numbers. 3.31 beats 3.300, while 3.3 equals 3.300, so an equal
// version is not newer.
TEST(UpdateNotice, VersionsCompareAsNumbers) {
    EXPECT_TRUE(IsNewerVersion("3.31", " 3.300 "));
    EXPECT_FALSE(IsNewerVersion("3.3", " 3.300 "));
    EXPECT_FALSE(IsNewerVersion("3.29", "3.3"));
    EXPECT_TRUE(IsNewerVersion("10.0", "9.99"));  // not a text comparison
    EXPECT_THROW(IsNewerVersion("", "3.3"), EConvertError);
    // The program's dotted version against the notice file's decimal number.
    EXPECT_TRUE(IsNewerVersion("1.01", "1.0.0"));
    EXPECT_FALSE(IsNewerVersion("1.0", "1.0.0"));
    EXPECT_TRUE(IsNewerVersion("1.0.1", " 1.0.0"));
    EXPECT_FALSE(IsNewerVersion("3.31", "3.4.0.0"));
    EXPECT_EQ(VersionAsDecimal("3.3.0.0"), "3.300");
    EXPECT_EQ(VersionAsDecimal(" 3.31 "), "3.31");
    // A part that is not a number throws instead of taking part in the comparison.
    EXPECT_THROW(IsNewerVersion("1.0.x", "1.0.0"), EConvertError);
}

// A link opens only with an http or https scheme in any case, then two slashes, then a host, with
// no blanks or control characters anywhere. A link that merely contains the word elsewhere is
// refused. So are a missing host, a leading blank and an embedded newline.
TEST(UpdateNotice, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* link;
        bool open;
    } cases[] = {
        {"https://vexlo.example/player", true},
        {"http://vexlo.example/", true},
        {"HTTPS://vexlo.example/x?a=1#b", true},
        {"file:///home/user/.bashrc#http", false},  // "http" somewhere is not enough
        {"file:///tmp/http://x", false},
        {"javascript:alert('http://')", false},
        {"ftp://vexlo.example/", false},
        {"httpx://vexlo.example/", false},
        {"https:/vexlo.example", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {" https://vexlo.example/", false},
        {"https://vexlo.example/a b", false},
        {"https://vexlo.example/\n--help", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.link), c.open) << c.link;
    // Built as std::string so the control byte is kept in the text that is checked.
    EXPECT_FALSE(IsWebAddress(std::string("https://vexlo.example/\x01")));
    EXPECT_FALSE(IsWebAddress(std::string("https://vexlo.example/\n")));
}

namespace {

// A server with a document per address and an XML reader over "path attribute=value" lines.
class FakeNotices : public TNoticeSource {
public:
    // A URL found here returns its body. A URL not found makes DownloadToFile fail, just like an
    // unreachable server.
    std::map<std::string, std::string> server;  // url -> body; absent: unreachable
    // Holds the target file of every download attempt, failed ones included, so a test can prove
    // that none was made.
    std::vector<std::string> fetches;
    bool DownloadToFile(const std::string& url, const std::string& fileName) override {
        fetches.push_back(fileName);
        auto it = server.find(url);
        if (it == server.end()) return false;
        test::WriteFile(fileName, it->second);
        return true;
    }
    std::string ReadXmlValue(const std::string& fileName, const std::string& path,
                             const std::string& attribute) override {
        // A missing file reads as the text error. A wrong root or a missing key reads as an empty
        // string. StrToFloat rejects both.
        if (!FileExists(fileName)) return "error";
        const std::string text = test::ReadFile(fileName);
        // The body must start with the root XMLPackage, otherwise every value reads empty.
        if (text.rfind("XMLPackage", 0) != 0) return "";
        const std::string key = path + " " + attribute + "=";
        auto at = text.find(key);
        if (at == std::string::npos) return "";
        at += key.size();
        // The value runs from just after key= up to the end of its line.
        return text.substr(at, text.find('\n', at) - at);
    }
};

// Builds a body in the fake format: the count, the version, then an info text and an http URL for
// each row. For example, tag net and row 1 give the info "net notice 1".
std::string Document(const std::string& version, int count, const std::string& tag) {
    std::string d = "XMLPackage\nXMLPackage.count number=" + std::to_string(count) +
                    "\nXMLPackage.videoversion number=" + version + "\n";
    for (int i = 0; i < count; ++i)
        d += "XMLPackage.row" + std::to_string(i) + " info=" + tag + " notice " + std::to_string(i) +
             "\nXMLPackage.row" + std::to_string(i) + " url=http://" + tag + "/" + std::to_string(i) + "\n";
    return d;
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // The version is stored with surrounding blanks on purpose, to show that the comparisons trim
    // them. The scripted prompts are installed for the whole test.
    UpdateCheckTest() : usePrompts(prompts) {
        saved = GlobalObject();
        GlobalObject().SetVersionText(" 3.300 ");
        GlobalObject().SetTitle("Vexlo Mobile Video Converter");
        GlobalObject().SetDownloadUrl("https://vexlo.example/download");
        previousShell = SetShell(&shell);
    }
    // Undoes the constructor: the previous shell comes back first, then the saved global object.
    ~UpdateCheckTest() override {
        SetShell(previousShell);
        GlobalObject() = saved;
    }
    void Run() { RunUpdateCheck(state, source, kUrl, dir.path()); }

    // The fake source never connects anywhere. It only looks this URL up in its map.
    static constexpr const char* kUrl = "http://127.0.0.1:1/notice.xml";
    TGlobalObject saved;
    TempDir dir;
    FakeNotices source;
    ScriptedPrompts prompts;
    // Declared after prompts, so it is built after them and destroyed before them.
    ScopedPrompts usePrompts;
    RecordingShell shell;
    Shell* previousShell = nullptr;
    TUpdateState state;
};

}  // namespace

// A newer version asks one yes/no question naming the title and the new version. Answering No
// leaves ClosingForUpdate clear and opens nothing. The notices are still loaded and the download
// is kept as vexlo.xml.
TEST_F(UpdateCheckTest, NewerVersionAsksAndNoKeepsRunningWithTheNotices) {
    source.server[kUrl] = Document("3.31", 2, "net");
    prompts.Answer(PromptResult::No);
    Run();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].title, "Warning - New Version Available for Download.");
    EXPECT_EQ(prompts.shown()[0].text, "Do you want to upgrade to Vexlo Mobile Video Converter 3.31 now?");
    EXPECT_EQ(prompts.shown()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Question);
    EXPECT_FALSE(state.ClosingForUpdate);
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(state.LatestVersion, "3.31");
    ASSERT_EQ(state.Notices.size(), 2u);
    EXPECT_EQ(state.Notices[1].Info, "net notice 1");
    EXPECT_EQ(state.Notices[1].Url, "http://net/1");
    EXPECT_TRUE(FileExists(dir.file("vexlo.xml")));  // the copy for later runs
}

TEST_F(UpdateCheckTest, YesOpensTheDownloadPageAndClosesForUpdate) {
    source.server[kUrl] = Document("4", 1, "net");
    prompts.Answer(PromptResult::Yes);
    state.ClosingForUpdate = true;  // cleared first, then set again by the answer
    Run();
    EXPECT_TRUE(state.ClosingForUpdate);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://vexlo.example/download"});
}

// A version with blanks around 3.300 still compares equal, so no question is asked, and the single
// notice loads every round.
TEST_F(UpdateCheckTest, SameOrOlderVersionDoesNotAsk) {
    for (const char* version : {"3.3", "3.2", " 3.300"}) {
        source.server[kUrl] = Document(version, 1, "net");
        Run();
        EXPECT_TRUE(prompts.shown().empty()) << version;
        EXPECT_EQ(state.Notices.size(), 1u);
    }
}

// With no server entry the download fails. Without a kept copy, the list of seven built-in notices
// is used. With a kept copy, that file supplies the version and the notices without asking.
TEST_F(UpdateCheckTest, NoServerFallsBackToTheKeptCopyThenToBuiltInNotices) {
    Run();
    EXPECT_EQ(state.Notices.size(), BuiltInNotices().size());
    EXPECT_EQ(BuiltInNotices().size(), 7u);

    test::WriteFile(dir.file("vexlo.xml"), Document("9.9", 3, "kept"));
    // Resets the state so the first run's notices cannot satisfy the later checks.
    state = {};
    Run();
    EXPECT_TRUE(prompts.shown().empty());  // a kept copy never asks
    EXPECT_EQ(state.LatestVersion, "9.9");
    ASSERT_EQ(state.Notices.size(), 3u);
    EXPECT_EQ(state.Notices[2].Info, "kept notice 2");
    EXPECT_EQ(state.Notices[2].Url, "http://kept/2");
}

// A root other than XMLPackage gives an empty version, which StrToFloat rejects. The throw comes
// before any notice is loaded, so the old list stays.
TEST_F(UpdateCheckTest, WrongRootReportsTheEmptyVersionAndLoadsNoNotices) {
    source.server[kUrl] = "Package\nXMLPackage.count number=2\n";
    state.Notices = {{"old", "http://old"}};
    try {
        Run();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid floating point value");
    }
    ASSERT_EQ(state.Notices.size(), 1u);
    EXPECT_EQ(state.Notices[0].Info, "old");
}

// The source empties its map after its first answer, so any later download fails. The notices must
// then come from the file the first download wrote.
TEST_F(UpdateCheckTest, FailedSecondFetchReadsTheNoticesFromTheFreshCopy) {
    // A server that answers once only.
    struct Once : FakeNotices {
        bool DownloadToFile(const std::string& url, const std::string& fileName) override {
            const bool ok = FakeNotices::DownloadToFile(url, fileName);
            server.clear();
            return ok;
        }
    } once;
    once.server[kUrl] = Document("1.0", 1, "net");
    RunUpdateCheck(state, once, kUrl, dir.path());
    ASSERT_EQ(state.Notices.size(), 1u);
    EXPECT_EQ(state.Notices[0].Info, "net notice 0");
}

TEST_F(UpdateCheckTest, TurnedOffFetchesNothingAndUsesTheKeptCopy) {
    source.server[kUrl] = Document("9.9", 2, "net");
    // With Fetch off, no download is attempted and nothing is asked. The kept copy, or failing
    // that the built-in list, supplies the notices.
    RunUpdateCheck(state, source, kUrl, dir.path(), {.Fetch = false});
    EXPECT_TRUE(source.fetches.empty());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(state.Notices.size(), BuiltInNotices().size());

    test::WriteFile(dir.file("vexlo.xml"), Document("9.9", 3, "kept"));
    state = {};
    RunUpdateCheck(state, source, kUrl, dir.path(), {.Fetch = false});
    EXPECT_TRUE(source.fetches.empty());
    EXPECT_EQ(state.Notices.size(), 3u);
}

TEST_F(UpdateCheckTest, WithoutTheUpgradePromptANewerVersionIsOnlyRemembered) {
    source.server[kUrl] = Document("4", 1, "net");
    // With OfferUpgrade off, a newer version is only stored in LatestVersion: no prompt and no
    // page are opened.
    RunUpdateCheck(state, source, kUrl, dir.path(), {.Fetch = true, .OfferUpgrade = false});
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_FALSE(state.ClosingForUpdate);
    EXPECT_EQ(state.LatestVersion, "4");
    EXPECT_EQ(state.Notices.size(), 1u);
}

// A count of two billion is capped, so exactly 100 notices are read even though the body has no
// rows.
TEST_F(UpdateCheckTest, HugeCountsReadABoundedNumberOfNotices) {
    source.server[kUrl] = "XMLPackage\nXMLPackage.count number=2000000000\nXMLPackage.videoversion number=1.0\n";
    Run();
    EXPECT_EQ(state.Notices.size(), 100u);
}
