#include "platform/URLLoader.h"
#include "tests/support/ScriptedWebServer.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>

using platform::Transport;
using platform::URLLoader;
using platform::URLResponse;
using test_support::Cut;
using test_support::ScriptedWebServer;
using test_support::ServerCertificate;
using test_support::TestCertificates;
using test_support::WebAnswer;
using test_support::WebRequest;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("www.quillmark.example");
const QString kURL = QStringLiteral("https://www.quillmark.example/a?b=c");

class URLLoaderTest : public testing::Test {
protected:
    URLLoaderTest()
        : server(certificates().issue({kHost})) {}

    static TestCertificates& certificates() {
        static TestCertificates authority;
        return authority;
    }

    Transport transport() const { return transportTo(server); }
    static Transport transportTo(const ScriptedWebServer& to) {
        Transport made;
        made.connectTo = to.connectTo(kHost);
        made.caFile = certificates().caFile();
        return made;
    }

    URLResponse answered(const WebAnswer& answer) {
        server.setScript([answer](const WebRequest&) { return answer; });
        return URLLoader(transport()).get(kURL);
    }

    ScriptedWebServer server;
};

void expectNoResponse(const URLResponse& response) {
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.body.isEmpty());
}

} // namespace

TEST_F(URLLoaderTest, BodyAndStatusAreReturned) {
    const URLResponse response = answered(WebAnswer::ok("hello"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "hello");
}

TEST_F(URLLoaderTest, OtherStatusesComeWithTheirBody) {
    for (const int status : {201, 206, 404, 500, 503}) {
        const URLResponse response = answered(WebAnswer::of(status, "why"));
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.body, "why");
    }
    EXPECT_EQ(answered(WebAnswer::of(204, {})).statusCode, 204);
}

TEST_F(URLLoaderTest, RequestCarriesNothingOfItsOwn) {
    answered(WebAnswer::ok("x"));
    const WebRequest request = server.requests().at(0);
    EXPECT_EQ(request.line, "GET /a?b=c HTTP/1.1");
    EXPECT_EQ(request.headers, (QList<QByteArray>{"Host: www.quillmark.example", "Accept: */*"}));
}

TEST_F(URLLoaderTest, URLIsSentAsItStandsWithoutItsFragment) {
    server.setScript([](const WebRequest&) { return WebAnswer::ok("x"); });
    URLLoader loader(transport());
    loader.get(
        QStringLiteral("https://www.quillmark.example/a/../b/./c?user=%41n&&pwd=a=b;'!*()@:/?#hidden"));
    EXPECT_EQ(server.requests().at(0).target(), "/a/../b/./c?user=%41n&&pwd=a=b;'!*()@:/?");
}

TEST_F(URLLoaderTest, RequestsOfOneLoaderShareAConnection) {
    server.setScript([](const WebRequest&) { return WebAnswer::ok("x"); });
    URLLoader loader(transport());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loader.get(kURL).statusCode, 200);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.requests().size(), 5U);
}

TEST_F(URLLoaderTest, LoaderGoesOnAfterAFailure) {
    int count = 0;
    server.setScript([&count](const WebRequest&) {
        WebAnswer answer = WebAnswer::ok("x");
        if (++count == 1) {
            answer.bytes.clear();
            answer.cuts = {Cut::Reset};
        }
        return answer;
    });
    URLLoader loader(transport());
    expectNoResponse(loader.get(kURL));
    EXPECT_EQ(loader.get(kURL).statusCode, 200);
}

TEST_F(URLLoaderTest, ConnectionThatTheServerHasEndedEndsNothingElse) {
    WebAnswer last = WebAnswer::ok("x");
    last.cuts = {Cut::Finish, Cut::Reset};
    server.setScript([last](const WebRequest&) { return last; });
    auto loader = std::make_unique<URLLoader>(transport());
    EXPECT_EQ(loader->get(kURL).statusCode, 200);
    ASSERT_TRUE(test_support::waitUntil([this] { return server.openConnections() == 0; }));
    // Says goodbye into the void, for which the system would send SIGPIPE.
    loader.reset();
}

TEST_F(URLLoaderTest, CookiesAreNeitherKeptNorSent) {
    server.setScript([](const WebRequest&) { return WebAnswer::of(200, "x", {"Set-Cookie: a=b; Path=/"}); });
    URLLoader loader(transport());
    loader.get(kURL);
    loader.get(kURL);
    const WebRequest second = server.requests().at(1);
    for (const QByteArray& header : second.headers)
        EXPECT_FALSE(header.toLower().startsWith("cookie"));
}

TEST_F(URLLoaderTest, ChallengeIsNotAnswered) {
    const URLResponse response = answered(WebAnswer::of(401, "no", {"WWW-Authenticate: Basic realm=\"x\""}));
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(URLLoaderTest, ChunkedBodyIsPutTogether) {
    EXPECT_EQ(answered(WebAnswer::chunked({"one ", "two ", "three"})).body, "one two three");
}

TEST_F(URLLoaderTest, InterimAnswersAndTrailersArePassed) {
    WebAnswer answer;
    answer.bytes =
        "HTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
        "Trailer: X-Sum\r\n\r\n3\r\none\r\n0\r\nX-Sum: 1\r\n\r\n";
    const URLResponse response = answered(answer);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "one");
}

TEST_F(URLLoaderTest, BodyUntilTheEndOfTheConnectionIsWhole) {
    WebAnswer answer;
    answer.bytes = "HTTP/1.1 200 OK\r\n\r\nto the end";
    answer.cuts = {Cut::Finish};
    EXPECT_EQ(answered(answer).body, "to the end");
}

TEST_F(URLLoaderTest, BrokenOffAnswersAreNoResponse) {
    WebAnswer tooShort;
    tooShort.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
    tooShort.cuts = {Cut::Finish};
    expectNoResponse(answered(tooShort));
    tooShort.cuts = {Cut::Reset};
    expectNoResponse(answered(tooShort));
    expectNoResponse(answered(WebAnswer::chunked({"one", "two"}, false)));

    WebAnswer inTheHeaders;
    inTheHeaders.bytes = "HTTP/1.1 200 OK\r\nContent-";
    inTheHeaders.cuts = {Cut::Finish};
    expectNoResponse(answered(inTheHeaders));

    WebAnswer nothing;
    nothing.cuts = {Cut::Reset};
    expectNoResponse(answered(nothing));
}

TEST_F(URLLoaderTest, AnswerThatIsNoHTTPIsNoResponse) {
    WebAnswer answer;
    answer.bytes = "220 ftp ready\r\n\r\n";
    answer.cuts = {Cut::Finish};
    expectNoResponse(answered(answer));
}

TEST_F(URLLoaderTest, RedirectsToHTTPSAreFollowed) {
    for (const int status : {301, 302, 303, 307, 308}) {
        server.setScript([status](const WebRequest& request) {
            return request.target() == "/there"
                       ? WebAnswer::ok("there")
                       : WebAnswer::redirect(status, "https://www.quillmark.example/there");
        });
        const URLResponse response = URLLoader(transport()).get(kURL);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.body, "there");
        EXPECT_EQ(server.requestLines().last(), QStringLiteral("GET /there HTTP/1.1"));
    }
}

TEST_F(URLLoaderTest, RelativeRedirectIsFollowed) {
    server.setScript([](const WebRequest& request) {
        return request.target() == "/there" ? WebAnswer::ok("there") : WebAnswer::redirect(302, "/there");
    });
    EXPECT_EQ(URLLoader(transport()).get(kURL).body, "there");
}

TEST_F(URLLoaderTest, RedirectsToAnythingElseAreNotFollowed) {
    for (const char* location :
         {"http://www.quillmark.example/", "file:///etc/passwd", "ftp://www.quillmark.example/",
          "https://ann:secret@www.quillmark.example/there"}) {
        server.setScript([location](const WebRequest& request) {
            return request.target() == "/a?b=c" ? WebAnswer::redirect(302, location) : WebAnswer::ok("there");
        });
        const URLResponse response = URLLoader(transport()).get(kURL);
        EXPECT_NE(response.statusCode, 200) << location;
        EXPECT_TRUE(response.body.isEmpty()) << location;
    }
    EXPECT_EQ(server.requests().size(), 4U);
}

TEST_F(URLLoaderTest, RedirectsInACircleEnd) {
    expectNoResponse(answered(WebAnswer::redirect(302, "/a?b=c")));
    EXPECT_EQ(server.requests().size(), 17U);
}

TEST_F(URLLoaderTest, CertificateOfAnotherHostIsRefused) {
    ScriptedWebServer other(certificates().issue({QStringLiteral("other.example")}));
    other.setScript([](const WebRequest&) { return WebAnswer::ok("x"); });
    expectNoResponse(URLLoader(transportTo(other)).get(kURL));
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(URLLoaderTest, CertificateOutOfItsTimeIsRefused) {
    for (const auto validity :
         {TestCertificates::Validity::Expired, TestCertificates::Validity::NotYetValid}) {
        ScriptedWebServer other(certificates().issue({kHost}, validity));
        other.setScript([](const WebRequest&) { return WebAnswer::ok("x"); });
        expectNoResponse(URLLoader(transportTo(other)).get(kURL));
        EXPECT_TRUE(other.requests().empty());
    }
}

TEST_F(URLLoaderTest, CertificateOfAnUnknownAuthorityIsRefused) {
    server.setScript([](const WebRequest&) { return WebAnswer::ok("x"); });
    Transport unknown = transport();
    unknown.caFile.clear();
    expectNoResponse(URLLoader(unknown).get(kURL));
    unknown.caFile = QStringLiteral("/nonexistent/ca.pem");
    expectNoResponse(URLLoader(unknown).get(kURL));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(URLLoaderTest, UnreachableServerIsNoResponse) {
    Transport nowhere = transport();
    // A port that was free a moment ago.
    nowhere.connectTo = std::make_unique<ScriptedWebServer>(certificates().issue({kHost}))->connectTo(kHost);
    expectNoResponse(URLLoader(nowhere).get(kURL));
}

TEST_F(URLLoaderTest, SilentServerIsGivenUpAfterTheIdleTimeout) {
    WebAnswer silent;
    silent.isSilentAfterwards = true;
    WebAnswer afterTheHeaders = silent;
    afterTheHeaders.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
    Transport hasty = transport();
    hasty.idleTimeout = 1s;
    for (const WebAnswer& answer : {silent, afterTheHeaders}) {
        server.setScript([answer](const WebRequest&) { return answer; });
        const auto start = std::chrono::steady_clock::now();
        expectNoResponse(URLLoader(hasty).get(kURL));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, 900ms);
        EXPECT_LT(elapsed, 8s);
    }
}

TEST_F(URLLoaderTest, ServerThatNeverSpeaksTLSIsGivenUpAfterTheIdleTimeout) {
    const auto mute = test_support::ServerSocket::listenOnLoopback(false);
    Transport hasty = transport();
    hasty.connectTo = QStringLiteral("%1:443:127.0.0.1:%2").arg(kHost).arg(mute->port());
    hasty.idleTimeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    expectNoResponse(URLLoader(hasty).get(kURL));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(URLLoaderTest, SlowAnswerIsTraffic) {
    WebAnswer slow = WebAnswer::ok("slow but sure");
    // The status line and the headers alone take longer than the idle time-out.
    slow.bytePause = 50ms;
    server.setScript([slow](const WebRequest&) { return slow; });
    Transport hasty = transport();
    hasty.idleTimeout = 1s;
    EXPECT_EQ(URLLoader(hasty).get(kURL).body, "slow but sure");
}

TEST_F(URLLoaderTest, LargestBodyIsTakenAndALargerOneRejected) {
    const QByteArray largest(URLLoader::kMaximumBodySize, 'x');
    EXPECT_EQ(answered(WebAnswer::ok(largest)).body.size(), URLLoader::kMaximumBodySize);
    expectNoResponse(answered(WebAnswer::ok(largest + 'x')));
    expectNoResponse(answered(WebAnswer::chunked({largest, "x"})));
}

TEST_F(URLLoaderTest, EndlessBodyIsRejected) {
    WebAnswer endless;
    endless.bytes = "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(64 * 1024, 'x');
    endless.isEndless = true;
    expectNoResponse(answered(endless));
}

TEST_F(URLLoaderTest, EndlessHeadersAreRejected) {
    WebAnswer endless;
    endless.bytes =
        "HTTP/1.1 200 OK\r\n" + QByteArray("X-Header: xxxxxxxxxxxxxxxxxxxxxxx\r\n").repeated(2000);
    endless.isEndless = true;
    expectNoResponse(answered(endless));
}

TEST_F(URLLoaderTest, TextsThatAreNoHTTPSURLAreNotSent) {
    URLLoader loader(transport());
    for (const char* text :
         {"", "www.quillmark.example", "http://www.quillmark.example/", "file:///etc/passwd",
          "https://www.quillmark.example/a b", "https:///a", "ftp://www.quillmark.example/"})
        expectNoResponse(loader.get(QString::fromLatin1(text)));
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(URLValidity, ValidTexts) {
    for (const char* text :
         {"https://a", "https://a/", "https://a.b-c_d~e:443/p;x=1/q,r?s=t/u?v@w:x&y=(z)*+!$'#frag/ment?",
          "HTTPS://a/%00%fF", "https://[::1]:8443/a", "https://user:pw@a/b", "a+b-c.d://e", "https://a:/?"})
        EXPECT_TRUE(URLLoader::isValidURL(QString::fromLatin1(text))) << text;
}

TEST(URLValidity, InvalidTexts) {
    for (const char* text : {"",
                             "https",
                             "https:",
                             "https:/",
                             "https:/a",
                             "://a",
                             "1https://a",
                             "ht_tps://a",
                             "https://",
                             "https:///a",
                             "https://a b",
                             "https://a/ b",
                             "https://a/?b c",
                             "https://a/%",
                             "https://a/%4",
                             "https://a/%4g",
                             "https://a/?%zz",
                             "https://a/\"",
                             "https://a/<",
                             "https://a/>",
                             "https://a/?\\",
                             "https://a/^",
                             "https://a/`",
                             "https://a/{",
                             "https://a/|",
                             "https://a/}",
                             "https://a/[",
                             "https://a/?]",
                             "https://a/#a#b",
                             "https://a:b/",
                             "https://[::1",
                             "https://[]/",
                             "https://[::1]x/",
                             "https://a@b@c/",
                             "https://a/\t",
                             "https://a/\n",
                             "https://a/\x7f",
                             "https://a/?caf\xe9"})
        EXPECT_FALSE(URLLoader::isValidURL(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(URLLoader::isValidURL(QStringLiteral("https://a/?b") + QChar::Null));
    EXPECT_FALSE(URLLoader::isValidURL(QStringLiteral("https://a/?b\u4e2d")));
}
