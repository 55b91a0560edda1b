#include "release/apprelease.h"
#include "release/httpresponse.h"
#include "release/releaseversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace korvel;

namespace {

const QString origin = QStringLiteral("https://update.example.com");
constexpr PackagePlatform x64 = PackagePlatform::linuxX86_64;

ReleaseRules rules(PackagePlatform platform = x64, const QString& server = origin) {
    return {*UpdateServer::fromOrigin(server), packageTarget(platform)};
}

QJsonObject feed(PackagePlatform platform = x64, const QString& version = QStringLiteral("0.7.2")) {
    const PackageTarget target = packageTarget(platform);
    return {
        {QStringLiteral("version"), version},
        {QStringLiteral("downloadURL"),
         origin + QStringLiteral("/app/ds/update/dastra-") + version + target.fileSuffix},
        {QStringLiteral("notes"), QStringLiteral("修复了若干问题。")},
        {QStringLiteral("minimumSystemVersion"), QStringLiteral("5.10.0")},
        {QStringLiteral("architecture"), target.architecture},
    };
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject with(QJsonObject object, const char* key, const QJsonValue& value) {
    object[QString::fromLatin1(key)] = value;
    return object;
}

constexpr int refused = urlError::cannotParseResponse;
constexpr int undecodable = 1;

// The error code a feed body ends with: 0 when it is accepted.
int verdict(const QByteArray& body, const ReleaseRules& r = rules()) {
    try {
        AppRelease::decode(body).validate(r);
        return 0;
    } catch (const Error& e) {
        return e.domain() == QLatin1String("URLError") ? e.code() : undecodable;
    }
}

int verdict(const QJsonObject& object, const ReleaseRules& r = rules()) {
    return verdict(json(object), r);
}

} // namespace

TEST(ReleaseVersion, ExactlyThreeDecimalNumbersComparedFromTheLeft) {
    EXPECT_EQ(ReleaseVersion::parse(u"10.0.300"), (ReleaseVersion{10, 0, 300}));
    EXPECT_EQ(ReleaseVersion::parse(u"18446744073709551615.0.0"),
              (ReleaseVersion{18446744073709551615ull, 0, 0}));
    for (const char16_t* bad : {u"",         u"1",          u"1.2",
                                u"1.2.3.4",  u"1.2.3-beta", u"1.2.3+build",
                                u"1..3",     u".1.2",       u"1.2.",
                                u"v1.2.3",   u"-1.2.3",     u"+1.2.3",
                                u" 1.2.3",   u"1.2.3 ",     u"1.2.3\n",
                                u"1,2,3",    u"a.b.c",      u"18446744073709551616.0.0",
                                u"１.２.３", u"1.2.٣"}) {
        EXPECT_FALSE(ReleaseVersion::parse(bad)) << QString::fromUtf16(bad).toStdString();
    }
    auto v = [](const char16_t* text) { return *ReleaseVersion::parse(text); };
    EXPECT_LT(v(u"0.7.9"), v(u"0.7.10"));
    EXPECT_LT(v(u"0.9.99"), v(u"1.0.0"));
    EXPECT_LT(v(u"1.2.3"), v(u"1.3.0"));
    EXPECT_EQ(v(u"01.2.3"), v(u"1.2.3"));
    EXPECT_EQ(v(u"0.7.2").toString(), QStringLiteral("0.7.2"));
}

TEST(UpdateServer, OriginsAreBareHttpsHostsWithOptionalPort) {
    EXPECT_TRUE(UpdateServer::fromOrigin(QStringLiteral("https://update.example.com/")));
    EXPECT_EQ(UpdateServer::fromOrigin(QStringLiteral("https://h.example:443"))->port(), -1);
    for (const char* bad : {"http://update.example.com", "https://", "update.example.com",
                            "https://u@update.example.com", "https://update.example.com/app",
                            "https://update.example.com?x", "https://update.example.com#x", ""}) {
        EXPECT_FALSE(UpdateServer::fromOrigin(QString::fromUtf8(bad))) << bad;
    }
    const UpdateServer server = *UpdateServer::fromOrigin(QStringLiteral("https://127.0.0.1:8443"));
    EXPECT_EQ(server.port(), 8443);
    EXPECT_EQ(server.feedAddress().toString(),
              QStringLiteral("https://127.0.0.1:8443/app/ds/update/latest.json"));
    const std::pair<PackagePlatform, const char*> packages[] = {
        {PackagePlatform::macosArm64, "dastra-1.0.0-macos-arm64.dmg arm64 macOS"},
        {x64, "dastra-1.0.0-linux-x86_64.deb x86_64 Linux"},
        {PackagePlatform::linuxArm64, "dastra-1.0.0-linux-arm64.deb arm64 Linux"}};
    for (const auto& [platform, expected] : packages) {
        const PackageTarget target = packageTarget(platform);
        EXPECT_EQ(server.packageAddress(QStringLiteral("1.0.0"), target).fileName() + u' ' +
                      target.architecture + u' ' + target.systemName,
                  QString::fromUtf8(expected));
    }
}

// For every platform: "*" stands for the package's path, "%s" for its file suffix.
TEST(AppRelease, OnlyTheExactPackageAddressIsAccepted) {
    const std::pair<int, std::vector<const char*>> cases[] = {
        {0, {"https://update.example.com*", "https://update.example.com:443*"}},
        {refused,
         {"http://update.example.com*", "https://downloads.example.com*",
          "https://update.example.com/app/xx/update/dastra-0.7.2%s",
          "https://update.example.com/app/ds/update/dastra-0.7.3%s",
          "https://update.example.com:8443*", "https://update.example.com*?redirect=1",
          "https://user@update.example.com*", "https://user:secret@update.example.com*",
          "https://:secret@update.example.com*", "https://@update.example.com*",
          "https://update.example.com*?", "https://update.example.com*#top",
          "https://update.example.com*#", "https://update.example.com.*",
          "https://update.example.com.evil.example*",
          "https://update.example.com/app/ds/update/../update/dastra-0.7.2%s",
          "https://update.example.com*/",
          "https://update.example.com/app/ds/update%2Fdastra-0.7.2%s",
          "https:update.example.com*"}},
        // Spellings that read back differently never reach the rules.
        {undecodable,
         {"HTTPS://update.example.com*", "https://UPDATE.example.com*",
          "https://update.example.com/app/ds/update/dastra%2D0.7.2%s",
          "https://update.example.com:0443*", "https://update.example.com:*",
          "https://update.example.com/app/ds/update/dastra 0.7.2%s", ""}},
    };
    for (PackagePlatform platform :
         {PackagePlatform::macosArm64, x64, PackagePlatform::linuxArm64}) {
        for (const auto& [expected, patterns] : cases) {
            for (const char* pattern : patterns) {
                const QString address =
                    QString::fromUtf8(pattern)
                        .replace(u'*', QStringLiteral("/app/ds/update/dastra-0.7.2%s"))
                        .replace(QStringLiteral("%s"), packageTarget(platform).fileSuffix);
                EXPECT_EQ(verdict(with(feed(platform), "downloadURL", address), rules(platform)),
                          expected)
                    << address.toStdString();
            }
        }
        // Another platform's package is not this build's.
        EXPECT_EQ(
            verdict(feed(platform == x64 ? PackagePlatform::linuxArm64 : x64), rules(platform)),
            refused);
    }
    // An origin with a port needs exactly that port and host.
    const ReleaseRules onPort = rules(x64, QStringLiteral("https://127.0.0.1:8443"));
    for (const char* host :
         {"127.0.0.1:8443", "127.0.0.1", "127.0.0.1:443", "127.0.0.1:8444", "localhost:8443"}) {
        const QString address =
            QStringLiteral("https://%1/app/ds/update/dastra-0.7.2-linux-x86_64.deb")
                .arg(QString::fromLatin1(host));
        EXPECT_EQ(verdict(with(feed(), "downloadURL", address), onPort),
                  host == std::string_view("127.0.0.1:8443") ? 0 : refused)
            << host;
    }
}

TEST(AppRelease, VersionsAreThreeNumbersAndNameTheFile) {
    for (const char* version : {"0.7.2", "0.7.2.1", "0.7", "0.7.2-beta", "v0.7.2", "0..2"}) {
        EXPECT_EQ(verdict(feed(x64, QString::fromLatin1(version))),
                  version == std::string_view("0.7.2") ? 0 : refused)
            << version;
    }
    for (const char* minimum : {"5.10", "5.10.0.1", "5.10.0-rc1", "", "latest"})
        EXPECT_EQ(verdict(with(feed(), "minimumSystemVersion", QString::fromUtf8(minimum))),
                  refused)
            << minimum;
    for (const char* architecture : {"arm64", "X86_64"})
        EXPECT_EQ(verdict(with(feed(), "architecture", QString::fromUtf8(architecture))), refused);
}

TEST(AppRelease, NotesHoldOneTo19999Characters) {
    auto notes = [](const QString& text) { return verdict(with(feed(), "notes", text)); };
    EXPECT_EQ(notes(QString()), refused);
    EXPECT_EQ(notes(QStringLiteral("a")), 0);
    // As the user counts: a combining accent, a flag, a toned emoji are one each.
    const QString decomposed = QStringLiteral("e\u0301");
    EXPECT_EQ(characterCount(QStringLiteral("🇨🇳👍🏽")), 2);
    for (const QString& one :
         {QStringLiteral("新"), decomposed, QStringLiteral("😀"), QStringLiteral("\r\n")}) {
        EXPECT_EQ(notes(one.repeated(19999)), 0) << one.toStdString();
        EXPECT_EQ(notes(one.repeated(20000)), refused) << one.toStdString();
    }
}

TEST(AppRelease, EveryFieldIsARequiredString) {
    for (const char* key :
         {"version", "downloadURL", "notes", "minimumSystemVersion", "architecture"}) {
        QJsonObject missing = feed();
        missing.remove(QString::fromUtf8(key));
        EXPECT_EQ(verdict(missing), undecodable) << key;
        for (const QJsonValue& wrong : {QJsonValue(), QJsonValue(7), QJsonValue(true),
                                        QJsonValue(QJsonArray{}), QJsonValue(QJsonObject{})}) {
            EXPECT_EQ(verdict(with(feed(), key, wrong)), undecodable) << key;
        }
    }
    EXPECT_EQ(verdict(with(feed(), "extra", 1)), 0);
    for (const char* body : {"", "null", "[]", "\"0.7.2\"", "{", "{\"version\":\"0.7.2\",}",
                             "{\"version\":\"0.7.2\"} trailing"}) {
        EXPECT_EQ(verdict(QByteArray(body)), undecodable) << body;
    }
    EXPECT_THAT(
        [] { AppRelease::decode(json(with(feed(), "notes", 3))); },
        testing::ThrowsMessage<Error>(testing::StrEq("更新信息的格式不正确（“notes”不是字符串）")));
}

TEST(AppRelease, AvailabilityComparesNumbers) {
    const struct {
        // The verdict as the feed diagnostic prints it.
        const char *release, *minimumSystem, *installed, *system, *expected;
    } cases[] = {
        {"0.7.2", "5.10.0", "0.7.2", "6.1.0", "current"},
        {"0.7.2", "5.10.0", "0.7.1", "6.1.0", "available"},
        {"0.7.9", "5.10.0", "0.7.10", "6.1.0", "current"},
        {"0.7.2", "6.1.1", "0.7.1", "6.1.0", "requiresSystem"},
        {"0.7.2", "6.1.1", "0.7.2", "6.1.0", "current"},
        {"0.7.2", "6.1.1", "0.7.1", "6.1.1", "available"},
    };
    for (const auto& c : cases) {
        const AppRelease release = AppRelease::decode(
            json(with(feed(x64, QString::fromLatin1(c.release)), "minimumSystemVersion",
                      QString::fromLatin1(c.minimumSystem))));
        EXPECT_EQ(availabilityName(release.availability(QString::fromLatin1(c.installed),
                                                        QString::fromLatin1(c.system), rules())),
                  QString::fromLatin1(c.expected))
            << c.release << " " << c.minimumSystem << " " << c.installed << " " << c.system;
    }
    const AppRelease release = AppRelease::decode(json(feed()));
    const QString system = QStringLiteral("6.1.0");
    for (const char* bad : {"0.7", "", "0.7.1-dev"}) {
        const QString text = QString::fromUtf8(bad);
        EXPECT_THROW(release.availability(text, system, rules()), Error) << bad;
        EXPECT_THROW(release.availability(QStringLiteral("0.7.1"), text, rules()), Error) << bad;
    }
    AppRelease invalid = release;
    invalid.notes.clear();
    EXPECT_THROW(invalid.availability(QStringLiteral("0.7.1"), system, rules()), Error);
}

// The body, or (none given) a failure once a limit or the format breaks, in any pieces.
TEST(HttpResponse, BodiesAndFailuresWhateverThePieces) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closes; // the connection ends after the bytes
        const char* body = nullptr;
    };
    const QByteArray ok = "HTTP/1.1 200 OK\r\n",
                     chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        {"length", ok + "Content-Length: 4\r\n\r\nabcdEXTRA", false, "abcd"},
        {"chunked", chunked + "3\r\nabc\r\n1;x\r\nd\r\n0\r\nT: 1\r\n\r\n", false, "abcd"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nabcd", true, "abcd"},
        {"cut short", ok + "Content-Length: 9\r\n\r\nabcd", true},
        {"headers without end", ok + "X: " + QByteArray(200, 'y'), false},
        {"long length", ok + "Content-Length: 11\r\n\r\n", false},
        {"long chunks", chunked + "6\r\nabcdef\r\n6\r\n", false},
        {"long body, no length", ok + "\r\n" + QByteArray(11, 'x'), false},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: https://x/\r\n\r\n", false},
        {"gzip", ok + "Content-Encoding: gzip\r\n\r\n", false},
        {"bad chunk size", chunked + "zz\r\n", false},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), c.bytes.size()}) {
            HttpResponse response(100, 10);
            for (qsizetype i = 0; i < c.bytes.size(); i += piece)
                response.feed(c.bytes.mid(i, piece));
            if (c.closes)
                response.closed();
            EXPECT_EQ(response.state(),
                      c.body ? HttpResponse::State::complete : HttpResponse::State::failed)
                << c.name << " in pieces of " << piece;
            EXPECT_EQ(response.body(), QByteArray(c.body)) << c.name;
        }
    }
}
