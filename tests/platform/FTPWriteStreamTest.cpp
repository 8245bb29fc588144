#include "tests/platform/StreamRun.h"

#include <QtCore/QElapsedTimer>

#include <limits>

using namespace ftp_stream_tests;
using namespace platform;
using test_support::Cut;
using test_support::FTPFault;
using test_support::ScriptedFTPServer;
using test_support::waitUntil;

namespace {

using FTPWriteStreamTest = FTPStreamTest;
using Lines = QList<QByteArray>;

// Signs that mean something in URLs, in FTP or in shells, and letters of more than one byte.
const QString kAwkwardName = QStringLiteral(" Käthe & Jörg's \"best\" 100% #1? 結婚式 *;|$[x]~+=@:,!^{}\\ ");

TEST_F(FTPWriteStreamTest, FolderIsMadeWithOneCommandAfterTheLogin) {
    StreamRun run(QStringLiteral("77/"), transport);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.events, (std::vector{kStreamEventOpenCompleted, kStreamEventEndEncountered}));
    EXPECT_EQ(run.error, kNoError);
    EXPECT_EQ(server->commands(), (Lines{"USER ann", "PASS secret", "PWD", "MKD 77"}));
    EXPECT_EQ(server->folders(), Lines{"77"});
}

TEST_F(FTPWriteStreamTest, FileIsStoredRelativeToTheLoginFolder) {
    server->addFolder("77");
    server->addFolder("77/A");
    const QByteArray contents = sampleBytes(100'000);
    StreamRun run(QStringLiteral("77/A/name.jpg"), transport, contents);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.events, uploadEvents(2));
    EXPECT_EQ(server->commands(),
              (Lines{"USER ann", "PASS secret", "PWD", "EPSV", "TYPE I", "STOR 77/A/name.jpg"}));
    EXPECT_EQ(server->files().at("77/A/name.jpg"), contents);
}

TEST_F(FTPWriteStreamTest, KeptConnectionCostsOneCommandAFolderAndTwoAFile) {
    ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
    ASSERT_TRUE(makeFolder(QStringLiteral("77/A/")));
    ASSERT_TRUE(upload(QStringLiteral("77/A/1.jpg"), sampleBytes(10, 1)));
    ASSERT_TRUE(upload(QStringLiteral("77/A/2.jpg"), sampleBytes(300'000, 2)));
    ASSERT_TRUE(upload(QStringLiteral("77/A/3.jpg"), sampleBytes(20, 3)));
    EXPECT_EQ(server->connectionCount(), 1);
    EXPECT_EQ(server->commands(0),
              (Lines{"USER ann", "PASS secret", "PWD", "MKD 77", "MKD 77/A", "EPSV", "TYPE I",
                     "STOR 77/A/1.jpg", "EPSV", "STOR 77/A/2.jpg", "EPSV", "STOR 77/A/3.jpg"}));
}

TEST_F(FTPWriteStreamTest, FolderThatExistsIsReportedAsReply550AndKeepsTheConnection) {
    server->addFolder("77");
    EXPECT_EQ(folderError(), ftpError(550));
    EXPECT_TRUE(makeFolder(QStringLiteral("77/A/")));
    EXPECT_EQ(server->commands(0), (Lines{"USER ann", "PASS secret", "PWD", "MKD 77", "MKD 77/A"}));
    EXPECT_EQ(server->connectionCount(), 1);
}

TEST_F(FTPWriteStreamTest, RefusedFileKeepsTheConnection) {
    server->addFolder("77");
    server->on("STOR", "553 Not this name", 1);
    EXPECT_EQ(uploadError(), ftpError(553));
    EXPECT_TRUE(upload(QStringLiteral("77/b.jpg"), sampleBytes(10)));
    EXPECT_EQ(server->connectionCount(), 1);
}

TEST_F(FTPWriteStreamTest, ConnectionIsKeptBesideThoseToManyOtherServers) {
    std::vector<std::unique_ptr<ScriptedFTPServer>> others;
    for (int other = 0; other < 6; ++other) {
        ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
        ASSERT_TRUE(makeFolder(QStringLiteral("78/")));
        EXPECT_EQ(server->connectionCount(), 1) << other;
        others.push_back(std::move(server));
        useServer({});
    }
}

TEST_F(FTPWriteStreamTest, NamesGoToTheWireAsUTF8WithoutAnyEscape) {
    const QByteArray name = kAwkwardName.toUtf8();
    const QByteArray contents = sampleBytes(5000);
    ASSERT_TRUE(makeFolder(kAwkwardName + QLatin1Char('/')));
    ASSERT_TRUE(upload(kAwkwardName + QLatin1Char('/') + kAwkwardName + QStringLiteral(".jpg"), contents));
    EXPECT_EQ(server->commands(0).mid(3),
              (Lines{"MKD " + name, "EPSV", "TYPE I", "STOR " + name + '/' + name + ".jpg"}));
    EXPECT_EQ(server->files().at(name + '/' + name + ".jpg"), contents);
}

TEST_F(FTPWriteStreamTest, FilesOfAllSizesAroundTheBuffersArriveWhole) {
    const auto buffer = static_cast<qsizetype>(FTPWriteStream::kBufferSize);
    for (const qsizetype size : {qsizetype{0}, qsizetype{1}, buffer / 2, buffer - 1, buffer, buffer + 1,
                                 2 * buffer, 5 * buffer + 77}) {
        const QByteArray contents = sampleBytes(size, static_cast<unsigned>(size));
        ASSERT_TRUE(upload(QStringLiteral("a.jpg"), contents)) << size;
        EXPECT_TRUE(server->files().at("a.jpg") == contents) << size;
    }
}

TEST_F(FTPWriteStreamTest, EmptyFileIsConfirmedByItsFirstCanAcceptBytes) {
    StreamRun run(QStringLiteral("empty.jpg"), transport);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.events, uploadEvents(1));
    EXPECT_EQ(server->files().at("empty.jpg"), QByteArray());
}

TEST_F(FTPWriteStreamTest, BytesWrittenInSmallPiecesArriveInTheirOrder) {
    const QByteArray contents = sampleBytes(10'000);
    StreamRun run(QStringLiteral("a.jpg"), transport, contents);
    run.onEvent = [&](StreamEvent event) {
        if (event != kStreamEventCanAcceptBytes || run.written == contents.size())
            return false;
        const auto* const next = reinterpret_cast<const std::uint8_t*>(contents.constData()) + run.written;
        EXPECT_EQ(run.stream->write(next, 100), 100);
        run.written += 100;
        return true;
    };
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_TRUE(server->files().at("a.jpg") == contents);
}

TEST_F(FTPWriteStreamTest, NoMoreThanTheExpectedLengthIsTaken) {
    const QByteArray contents = sampleBytes(1000);
    StreamRun run(QStringLiteral("a.jpg"), transport, contents.left(600));
    run.contents = contents;
    run.onEvent = [&](StreamEvent event) {
        if (event != kStreamEventCanAcceptBytes || run.written > 0)
            return false;
        const auto* const bytes = reinterpret_cast<const std::uint8_t*>(contents.constData());
        run.written = run.stream->write(bytes, 1000);
        EXPECT_EQ(run.written, 600);
        EXPECT_EQ(run.stream->write(bytes, 1), 0);
        run.contents = contents.left(600);
        return true;
    };
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(server->files().at("a.jpg"), contents.left(600));
}

TEST_F(FTPWriteStreamTest, FileIsConfirmedOnlyByTheServersClosingReply) {
    server->on(test_support::kFTPClosingReply, FTPFault{.delay = std::chrono::milliseconds{300}});
    StreamRun run(QStringLiteral("a.jpg"), transport, sampleBytes(1000));
    ASSERT_TRUE(run.open());
    ASSERT_TRUE(waitUntil([&] { return server->receivedBytes() == 1000; }));
    EXPECT_EQ(run.events, uploadEvents(1));
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(server->files().count("a.jpg"), 1U);
}

TEST_F(FTPWriteStreamTest, WithoutUserNameTheLoginIsAnonymous) {
    StreamRun run(QStringLiteral("77/"), transport);
    run.stream->setUserName(QString());
    ASSERT_TRUE(run.openAndWait());
    EXPECT_EQ(server->commands(0).value(0), "USER anonymous");
}

TEST_F(FTPWriteStreamTest, UserNameWithoutPasswordLogsInWithAnEmptyOne) {
    StreamRun run(QStringLiteral("77/"), transport);
    run.stream->setPassword(QString());
    ASSERT_TRUE(run.openAndWait());
    EXPECT_EQ(server->commands(0).mid(0, 2), (Lines{"USER ann", "PASS "}));
}

TEST_F(FTPWriteStreamTest, AnotherAccountLogsInOnAConnectionOfItsOwn) {
    ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
    StreamRun other(QStringLiteral("78/"), transport);
    other.stream->setUserName(QStringLiteral("bob"));
    ASSERT_TRUE(other.openAndWait());
    EXPECT_EQ(server->commands(1).value(0), "USER bob");
}

TEST_F(FTPWriteStreamTest, ServerWithoutExtendedPassiveModeIsAskedForTheOldOne) {
    server->on("EPSV", "500 What?");
    EXPECT_TRUE(upload(QStringLiteral("a.jpg"), sampleBytes(10)));
    EXPECT_TRUE(upload(QStringLiteral("b.jpg"), sampleBytes(10)));
    EXPECT_EQ(server->commands(0).mid(3),
              (Lines{"EPSV", "PASV", "TYPE I", "STOR a.jpg", "PASV", "STOR b.jpg"}));
}

TEST_F(FTPWriteStreamTest, WrongAddressInThePassiveReplyIsIgnored) {
    server->on("EPSV", "500 What?");
    server->setPassiveAddress("192,0,2,1");
    EXPECT_TRUE(upload(QStringLiteral("a.jpg"), sampleBytes(10)));
}

TEST_F(FTPWriteStreamTest, FilesGoOverIPv6) {
    useServer({.ipv6 = true});
    EXPECT_TRUE(makeFolder(QStringLiteral("77/")));
    EXPECT_TRUE(upload(QStringLiteral("77/a.jpg"), sampleBytes(1000)));
}

TEST_F(FTPWriteStreamTest, RepliesInPiecesAndOfManyLinesAreUnderstood) {
    const FTPFault welcome{.answer = "220-Welcome\n220-553 is no reply within\n 226 nor this\n220 Ready",
                           .inPieces = true};
    server->on(test_support::kFTPGreeting, welcome);
    server->on("PASS", "230-Hello\n230-there\n230 in");
    server->on("MKD", FTPFault{.answer = "257-Made\n 550 is no code here\n257 \"/77\"", .inPieces = true});
    server->on("STOR", FTPFault{.inPieces = true});
    server->on(test_support::kFTPClosingReply, "226-Thank you\n226 Got it");
    EXPECT_TRUE(makeFolder(QStringLiteral("77/")));
    EXPECT_TRUE(upload(QStringLiteral("a.jpg"), sampleBytes(10)));
}

TEST_F(FTPWriteStreamTest, ProxyOfTheEnvironmentGetsNothing) {
    for (const char* name : {"ftp_proxy", "all_proxy", "ALL_PROXY", "http_proxy"})
        qputenv(name, "http://127.0.0.1:1");
    EXPECT_TRUE(upload(QStringLiteral("a.jpg"), sampleBytes(10)));
    for (const char* name : {"ftp_proxy", "all_proxy", "ALL_PROXY", "http_proxy"})
        qunsetenv(name);
}

TEST_F(FTPWriteStreamTest, KeptConnectionThatTheServerHasClosedIsMadeAnew) {
    ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
    server->on("MKD", FTPFault{.answer = "257 Made, and now I go\n421 Timeout", .cut = Cut::Finish}, 1);
    StreamRun run(QStringLiteral("78/"), transport);
    ASSERT_TRUE(run.openAndWait());
    ASSERT_TRUE(waitUntil([&] { return server->openConnectionCount() == 0; }));
    EXPECT_TRUE(makeFolder(QStringLiteral("79/")));
    EXPECT_EQ(server->commands(1), (Lines{"USER ann", "PASS secret", "PWD", "MKD 79"}));
}

TEST_F(FTPWriteStreamTest, KeptConnectionThatIsLostUnnoticedCostsNoFile) {
    for (const Cut cut : {Cut::Finish, Cut::Reset}) {
        for (int file = 0; file < 20; ++file) {
            server->on(test_support::kFTPClosingReply, FTPFault{.answer = "226 Got it", .cut = cut}, 1);
            ASSERT_TRUE(upload(QStringLiteral("1.jpg"), sampleBytes(10)));
            ASSERT_TRUE(upload(QStringLiteral("2.jpg"), sampleBytes(10)));
            server->on("MKD", FTPFault{.answer = "257 Made", .cut = cut}, 1);
            ASSERT_TRUE(makeFolder(QStringLiteral("%1-%2/").arg(static_cast<int>(cut)).arg(file)));
        }
    }
}

TEST_F(FTPWriteStreamTest, ConnectionThatIsLostAgainAndAgainIsAnError) {
    ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
    server->on("MKD", FTPFault{.cut = Cut::Finish});
    StreamRun run(QStringLiteral("78/"), transport);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_EQ(run.error.domain, kStreamErrorDomainTransport);
    EXPECT_EQ(server->count("MKD"), 3);
}

TEST_F(FTPWriteStreamTest, ConnectionThatNobodyUsesIsGivenUp) {
    ASSERT_TRUE(makeFolder(QStringLiteral("77/")));
    EXPECT_EQ(server->openConnectionCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return server->openConnectionCount() == 0; }));
    EXPECT_TRUE(makeFolder(QStringLiteral("78/")));
}

TEST_F(FTPWriteStreamTest, TwoStreamsAtOnceBothArrive) {
    const QByteArray first = sampleBytes(1'000'000, 1);
    const QByteArray second = sampleBytes(1'000'000, 2);
    StreamRun one(QStringLiteral("1.jpg"), transport, first);
    StreamRun two(QStringLiteral("2.jpg"), transport, second);
    ASSERT_TRUE(one.open());
    ASSERT_TRUE(two.open());
    ASSERT_TRUE(one.wait());
    ASSERT_TRUE(two.wait());
    EXPECT_TRUE(server->files().at("1.jpg") == first);
    EXPECT_TRUE(server->files().at("2.jpg") == second);
}

TEST_F(FTPWriteStreamTest, LongFileCostsAnEventForEachHalfOfTheBuffer) {
    const QByteArray contents = sampleBytes(20'000'000);
    StreamRun run(QStringLiteral("a.jpg"), transport, contents);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_TRUE(server->files().at("a.jpg") == contents);
    const auto halves = static_cast<std::size_t>(contents.size()) / (FTPWriteStream::kBufferSize / 2);
    EXPECT_LE(run.events.size(), halves + 4);
}

TEST_F(FTPWriteStreamTest, ProgressRunsAheadOfASlowServerByLittle) {
    // The stream's buffer, libcurl's, and what the two systems hold for the connection.
    constexpr std::int64_t kMostAhead = 1024 * 1024;
    server->onData({.afterBytes = 1000, .then = test_support::FTPDataFault::Then::AnswerThenStall});
    StreamRun run(QStringLiteral("a.jpg"), transport, sampleBytes(20'000'000));
    ASSERT_TRUE(run.open());
    ASSERT_TRUE(waitUntil([&] { return run.written > 0 && server->receivedBytes() == 1000; }));
    std::int64_t before = 0;
    do {
        before = run.written;
        test_support::runLoopFor(std::chrono::milliseconds{100});
    } while (before != run.written);
    EXPECT_LT(run.written, kMostAhead);
}

TEST(FTPWriteStreamURLTest, TextsThatNameNoSafePathYieldNoStream) {
    for (const char* url : {
             "",
             "ftp://",
             "ftp:///77/",
             "ftp://:21/77/",
             "http://host:21/77/",
             "host/77/",
             "ftp://host",
             "ftp://host:21",
             "ftp://host:21/",
             "ftp://host:99999/77/",
             "ftp://host:x/77/",
             "ftp://ann:secret@host:21/77/",
             "ftp://ann@host:21/77/",
             "ftp://host:21/77/?x",
             "ftp://host:21/77/#x",
             "ftp://host:21/a b",
             "ftp://host:21/77/../a.jpg",
             "ftp://host:21/./a.jpg",
             "ftp://host:21/..",
             "ftp://host:21/77/%2E%2E/a.jpg",
             "ftp://host:21/77%2F..%2Fa.jpg",
             "ftp://host:21/77/%2e/",
             "ftp://host:21/a%0D%0ADELE%20b",
             "ftp://host:21/a%0A/",
             "ftp://host:21/a%00b",
             "ftp://host:21/a%7Fb",
             "ftp://host:21/a%C2%85b",
             "ftp://host:21/a%FFb",
             "ftp://host:21/%C0%AE%C0%AE/a",
             "ftp://ho%0Ast:21/a",
             "ftp://ho st/a",
         })
        EXPECT_EQ(FTPWriteStream::create(QString::fromLatin1(url), {}), nullptr) << url;
    for (const char* url : {"ftp://host:21/77/", "ftp://host/a.jpg", "ftp://[::1]:21/a.jpg",
                            "ftp://host:21/...", "ftp://host:21/..a/b..", "ftp://host:21/%E7%B5%90%20%23"})
        EXPECT_NE(FTPWriteStream::create(QString::fromLatin1(url), {}), nullptr) << url;
}

TEST(FTPWriteStreamURLTest, EverythingButUnreservedCharactersAndSlashesIsEscaped) {
    EXPECT_EQ(FTPWriteStream::percentEscaped(QStringLiteral("ftp://host:21/77/A b/ü#%?&\"+:@.jpg")),
              QStringLiteral("ftp://host:21/77/A%20b/%C3%BC%23%25%3F%26%22%2B%3A%40.jpg"));
    EXPECT_EQ(FTPWriteStream::percentEscaped(QStringLiteral("ftp://host:21/aZ09-._~/")),
              QStringLiteral("ftp://host:21/aZ09-._~/"));
    EXPECT_EQ(FTPWriteStream::percentEscaped(QStringLiteral("ftp://host:21")),
              QStringLiteral("ftp://host:21"));
}

TEST_F(FTPWriteStreamTest, ControlCharactersInCredentialsFailTheOpen) {
    for (const char* text : {"ann\r\nDELE x", "ann\n", "a\tb", "a\x7f", "\x01"}) {
        StreamRun user(QStringLiteral("77/"), transport);
        user.stream->setUserName(QString::fromLatin1(text));
        EXPECT_FALSE(user.open());
        EXPECT_EQ(user.stream->error(), posixError(EINVAL));
        StreamRun password(QStringLiteral("77/"), transport);
        password.stream->setPassword(QString::fromLatin1(text));
        EXPECT_FALSE(password.open());
    }
    StreamRun zero(QStringLiteral("77/"), transport);
    zero.stream->setPassword(QString(QChar(u'\0')));
    EXPECT_FALSE(zero.open());
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(FTPWriteStreamTest, FileWithoutItsLengthDoesNotOpen) {
    const auto stream = FTPWriteStream::create(kService + QStringLiteral("a.jpg"), transport);
    EXPECT_FALSE(stream->open());
    EXPECT_EQ(stream->error(), posixError(EINVAL));
}

TEST_F(FTPWriteStreamTest, StreamOpensOnce) {
    StreamRun run(QStringLiteral("77/"), transport);
    ASSERT_TRUE(run.openAndWait());
    EXPECT_FALSE(run.stream->open());
    EXPECT_EQ(server->count("MKD"), 1);
}

TEST_F(FTPWriteStreamTest, NothingIsTakenBeforeTheServerWantsIt) {
    const std::uint8_t byte = 0;
    StreamRun run(QStringLiteral("a.jpg"), transport, sampleBytes(10));
    EXPECT_EQ(run.stream->write(&byte, 1), -1);
    server->on(test_support::kFTPGreeting, FTPFault{.silent = true});
    ASSERT_TRUE(run.open());
    EXPECT_EQ(run.stream->write(&byte, 1), -1);
    run.stream->close();
    EXPECT_EQ(run.stream->write(&byte, 1), -1);
}

TEST_F(FTPWriteStreamTest, ClientOfUnknownKindIsRefused) {
    const auto stream = FTPWriteStream::create(kService + QStringLiteral("77/"), transport);
    const auto callback = [](FTPWriteStream*, StreamEvent, void*) {};
    const StreamClientContext newer{.version = 1};
    EXPECT_FALSE(stream->setClient(32, callback, nullptr));
    EXPECT_FALSE(stream->setClient(31, callback, &newer));
    EXPECT_TRUE(stream->setClient(31, callback, nullptr));
}

TEST_F(FTPWriteStreamTest, AnswerThatIsThereAtOnceIsActedOnAtOnce) {
    // Less than the I/O thread waits where nothing happens. A busy machine may need more than one attempt.
    constexpr qint64 kAtOnce = 200;
    constexpr int kAttempts = 20;
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < kAttempts && fastest >= kAtOnce; ++i) {
        useServer({});
        server->on("PWD", FTPFault{.answersAhead = "EPSV"});
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(upload(QStringLiteral("a.jpg"), sampleBytes(1000)));
        fastest = std::min(fastest, timer.elapsed());
    }
    EXPECT_LT(fastest, kAtOnce);
}

} // namespace
