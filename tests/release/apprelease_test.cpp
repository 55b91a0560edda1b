#include "release/apprelease.h"
#include "release/httpresponse.h"
#include "release/releaseversion.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace korvel;

namespace {

const QString origin = QStringLiteral("https://update.example.com");

ReleaseRules rules(PackagePlatform platform = PackagePlatform::linuxX86_64,
                   const QString& server = origin) {
    return {*UpdateServer::fromOrigin(server), packageTarget(platform)};
}

QJsonObject feed(PackagePlatform platform = PackagePlatform::linuxX86_64) {
    const PackageTarget target = packageTarget(platform);
    return {
        {QStringLiteral("version"), QStringLiteral("0.7.2")},
        {QStringLiteral("downloadURL"),
         origin + QStringLiteral("/app/ds/update/dastra-0.7.2") + target.fileSuffix},
        {QStringLiteral("notes"), QStringLiteral("修复了若干问题。")},
        {QStringLiteral("minimumSystemVersion"), QStringLiteral("5.10.0")},
        {QStringLiteral("architecture"), target.architecture},
    };
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The error code a feed body ends with: 0 when it is accepted.
int verdict(const QByteArray& body, const ReleaseRules& r = rules()) {
    try {
        AppRelease::decode(body).validate(r);
        return 0;
    } catch (const Error& e) {
        return e.domain() == QLatin1String("URLError") ? e.code() : 1;
    }
}

int verdict(const QJsonObject& object, const ReleaseRules& r = rules()) {
    return verdict(json(object), r);
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object[key] = value;
    return object;
}

constexpr int refused = urlError::cannotParseResponse;
constexpr int undecodable = 1;

} // namespace

TEST(ReleaseVersion, ExactlyThreeDecimalNumbers) {
    EXPECT_EQ(ReleaseVersion::parse(u"0.7.2"), (ReleaseVersion{0, 7, 2}));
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
}

TEST(ReleaseVersion, ComparesNumbersFromTheLeft) {
    auto v = [](const char16_t* text) { return *ReleaseVersion::parse(text); };
    EXPECT_LT(v(u"0.7.9"), v(u"0.7.10"));
    EXPECT_LT(v(u"0.9.99"), v(u"1.0.0"));
    EXPECT_LT(v(u"1.2.3"), v(u"1.3.0"));
    EXPECT_EQ(v(u"01.2.3"), v(u"1.2.3"));
    EXPECT_EQ(v(u"0.7.2").toString(), QStringLiteral("0.7.2"));
}

TEST(UpdateServer, OriginsAreBareHttpsHostsWithOptionalPort) {
    EXPECT_TRUE(UpdateServer::fromOrigin(QStringLiteral("https://update.example.com")));
    EXPECT_TRUE(UpdateServer::fromOrigin(QStringLiteral("https://update.example.com/")));
    EXPECT_EQ(UpdateServer::fromOrigin(QStringLiteral("https://127.0.0.1:8443"))->port(), 8443);
    EXPECT_EQ(UpdateServer::fromOrigin(QStringLiteral("https://h.example:443"))->port(), -1);
    for (const char* bad : {"http://update.example.com", "https://", "update.example.com",
                            "https://u@update.example.com", "https://update.example.com/app",
                            "https://update.example.com?x", "https://update.example.com#x", ""}) {
        EXPECT_FALSE(UpdateServer::fromOrigin(QString::fromUtf8(bad))) << bad;
    }
    const UpdateServer server = *UpdateServer::fromOrigin(QStringLiteral("https://127.0.0.1:8443"));
    EXPECT_EQ(server.feedAddress().toString(),
              QStringLiteral("https://127.0.0.1:8443/app/ds/update/latest.json"));
    EXPECT_EQ(
        server.packageAddress(QStringLiteral("1.0.0"), packageTarget(PackagePlatform::linuxArm64))
            .toString(),
        QStringLiteral("https://127.0.0.1:8443/app/ds/update/dastra-1.0.0-linux-arm64.deb"));
}

TEST(UpdateServer, PackagesPerBuildPlatform) {
    const PackageTarget mac = packageTarget(PackagePlatform::macosArm64);
    EXPECT_EQ(mac.fileSuffix, QStringLiteral("-macos-arm64.dmg"));
    EXPECT_EQ(mac.architecture, QStringLiteral("arm64"));
    EXPECT_EQ(mac.systemName, QStringLiteral("macOS"));
    const PackageTarget x64 = packageTarget(PackagePlatform::linuxX86_64);
    EXPECT_EQ(x64.fileSuffix, QStringLiteral("-linux-x86_64.deb"));
    EXPECT_EQ(x64.architecture, QStringLiteral("x86_64"));
    EXPECT_EQ(x64.systemName, QStringLiteral("Linux"));
    const PackageTarget arm = packageTarget(PackagePlatform::linuxArm64);
    EXPECT_EQ(arm.fileSuffix, QStringLiteral("-linux-arm64.deb"));
    EXPECT_EQ(arm.architecture, QStringLiteral("arm64"));
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    EXPECT_EQ(buildPackagePlatform(), PackagePlatform::linuxX86_64);
#endif
}

// The download addresses a release 0.7.2 may name, for every build platform.
TEST(AppRelease, DownloadAddressTable) {
    struct Row {
        const char* scheme;
        const char* host;
        const char* port;
        const char* path; // %s stands for the platform's package suffix
        const char* query;
        bool accepted;
    };
    const Row table[] = {
        {"https", "update.example.com", "", "/app/ds/update/dastra-0.7.2%s", "", true},
        {"https", "update.example.com", ":443", "/app/ds/update/dastra-0.7.2%s", "", true},
        {"http", "update.example.com", "", "/app/ds/update/dastra-0.7.2%s", "", false},
        {"https", "downloads.example.com", "", "/app/ds/update/dastra-0.7.2%s", "", false},
        {"https", "update.example.com", "", "/app/xx/update/dastra-0.7.2%s", "", false},
        {"https", "update.example.com", "", "/app/ds/update/dastra-0.7.3%s", "", false},
        {"https", "update.example.com", ":8443", "/app/ds/update/dastra-0.7.2%s", "", false},
        {"https", "update.example.com", "", "/app/ds/update/dastra-0.7.2%s", "?redirect=1", false},
    };
    for (PackagePlatform platform :
         {PackagePlatform::macosArm64, PackagePlatform::linuxX86_64, PackagePlatform::linuxArm64}) {
        const QString suffix = packageTarget(platform).fileSuffix;
        for (const Row& row : table) {
            const QString address =
                QString::fromUtf8(row.scheme) + QStringLiteral("://") +
                QString::fromUtf8(row.host) + QString::fromUtf8(row.port) +
                QString::fromUtf8(row.path).replace(QStringLiteral("%s"), suffix) +
                QString::fromUtf8(row.query);
            const int got = verdict(with(feed(platform), QStringLiteral("downloadURL"), address),
                                    rules(platform));
            EXPECT_EQ(got, row.accepted ? 0 : refused) << address.toStdString();
        }
        // Another platform's package is not this build's.
        const PackagePlatform other = platform == PackagePlatform::linuxX86_64
                                          ? PackagePlatform::linuxArm64
                                          : PackagePlatform::linuxX86_64;
        EXPECT_EQ(verdict(feed(other), rules(platform)), refused);
    }
}

TEST(AppRelease, OtherSpellingsOfTheAddressAreRefused) {
    const QString path = QStringLiteral("/app/ds/update/dastra-0.7.2-linux-x86_64.deb");
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("https://user@update.example.com") + path, refused},
        {QStringLiteral("https://user:secret@update.example.com") + path, refused},
        {QStringLiteral("https://:secret@update.example.com") + path, refused},
        {QStringLiteral("https://@update.example.com") + path, refused},
        {QStringLiteral("https://update.example.com") + path + QStringLiteral("?"), refused},
        {QStringLiteral("https://update.example.com") + path + QStringLiteral("?a=b"), refused},
        {QStringLiteral("https://update.example.com") + path + QStringLiteral("#top"), refused},
        {QStringLiteral("https://update.example.com") + path + QStringLiteral("#"), refused},
        {QStringLiteral("https://update.example.com.") + path, refused},
        {QStringLiteral("https://update.example.com.evil.example") + path, refused},
        {QStringLiteral(
             "https://update.example.com/app/ds/update/../update/dastra-0.7.2-linux-x86_64.deb"),
         refused},
        {QStringLiteral("https://update.example.com/app/ds/update/dastra-0.7.2-linux-x86_64.deb/"),
         refused},
        {QStringLiteral("https://update.example.com/app/ds/update%2Fdastra-0.7.2-linux-x86_64.deb"),
         refused},
        // Spellings that read back differently never reach the rules.
        {QStringLiteral("HTTPS://update.example.com") + path, undecodable},
        {QStringLiteral("https://UPDATE.example.com") + path, undecodable},
        {QStringLiteral("https://update.example.com/app/ds/update/dastra%2D0.7.2-linux-x86_64.deb"),
         undecodable},
        {QStringLiteral("https://update.example.com:0443") + path, undecodable},
        {QStringLiteral("https://update.example.com:") + path, undecodable},
        {QStringLiteral("https://update.example.com/app/ds/update/dastra 0.7.2-linux-x86_64.deb"),
         undecodable},
        {QStringLiteral("https:update.example.com") + path, refused},
        {QStringLiteral(""), undecodable},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(verdict(with(feed(), QStringLiteral("downloadURL"), address)), expected)
            << address.toStdString();
}

TEST(AppRelease, ExplicitPortOriginsNeedThatPort) {
    const QString path = QStringLiteral("/app/ds/update/dastra-0.7.2-linux-x86_64.deb");
    const ReleaseRules onPort =
        rules(PackagePlatform::linuxX86_64, QStringLiteral("https://127.0.0.1:8443"));
    auto at = [&](const QString& address) {
        return verdict(with(feed(), QStringLiteral("downloadURL"), address), onPort);
    };
    EXPECT_EQ(at(QStringLiteral("https://127.0.0.1:8443") + path), 0);
    EXPECT_EQ(at(QStringLiteral("https://127.0.0.1") + path), refused);
    EXPECT_EQ(at(QStringLiteral("https://127.0.0.1:443") + path), refused);
    EXPECT_EQ(at(QStringLiteral("https://127.0.0.1:8444") + path), refused);
    EXPECT_EQ(at(QStringLiteral("https://localhost:8443") + path), refused);
}

TEST(AppRelease, VersionsAreThreeNumbersAndNameTheFile) {
    auto release = [](const QString& version) {
        return verdict(with(with(feed(), QStringLiteral("version"), version),
                            QStringLiteral("downloadURL"),
                            origin + QStringLiteral("/app/ds/update/dastra-") + version +
                                QStringLiteral("-linux-x86_64.deb")));
    };
    EXPECT_EQ(release(QStringLiteral("0.7.2")), 0);
    EXPECT_EQ(release(QStringLiteral("0.7.2.1")), refused);
    EXPECT_EQ(release(QStringLiteral("0.7")), refused);
    EXPECT_EQ(release(QStringLiteral("0.7.2-beta")), refused);
    EXPECT_EQ(release(QStringLiteral("v0.7.2")), refused);
    EXPECT_EQ(release(QStringLiteral("0..2")), refused);
    for (const char* minimum : {"5.10", "5.10.0.1", "5.10.0-rc1", "", "latest"})
        EXPECT_EQ(verdict(with(feed(), QStringLiteral("minimumSystemVersion"),
                               QString::fromUtf8(minimum))),
                  refused)
            << minimum;
    EXPECT_EQ(verdict(with(feed(), QStringLiteral("architecture"), QStringLiteral("arm64"))),
              refused);
    EXPECT_EQ(verdict(with(feed(), QStringLiteral("architecture"), QStringLiteral("X86_64"))),
              refused);
}

TEST(AppRelease, NotesHoldOneTo19999Characters) {
    auto notes = [](const QString& text) {
        return verdict(with(feed(), QStringLiteral("notes"), text));
    };
    EXPECT_EQ(notes(QString()), refused);
    EXPECT_EQ(notes(QStringLiteral("a")), 0);
    EXPECT_EQ(notes(QString(19999, u'新')), 0);
    EXPECT_EQ(notes(QString(20000, u'新')), refused);
    // Counted as the user sees them: an accented letter written with a
    // combining mark, a flag and a skin-toned emoji are one character each.
    const QString decomposed = QStringLiteral("e\u0301");
    EXPECT_EQ(characterCount(decomposed), 1);
    EXPECT_EQ(characterCount(QStringLiteral("🇨🇳👍🏽")), 2);
    EXPECT_EQ(notes(decomposed.repeated(19999)), 0);
    EXPECT_EQ(notes(decomposed.repeated(20000)), refused);
    EXPECT_EQ(notes(QStringLiteral("😀").repeated(19999)), 0);
    EXPECT_EQ(notes(QStringLiteral("\r\n").repeated(19999)), 0);
    EXPECT_EQ(notes(QStringLiteral("😀").repeated(20000)), refused);
}

TEST(AppRelease, EveryFieldIsARequiredString) {
    for (const char* key :
         {"version", "downloadURL", "notes", "minimumSystemVersion", "architecture"}) {
        const QString name = QString::fromUtf8(key);
        QJsonObject missing = feed();
        missing.remove(name);
        EXPECT_EQ(verdict(missing), undecodable) << key;
        for (const QJsonValue& wrong : {QJsonValue(), QJsonValue(7), QJsonValue(true),
                                        QJsonValue(QJsonArray{}), QJsonValue(QJsonObject{})}) {
            EXPECT_EQ(verdict(with(feed(), name, wrong)), undecodable) << key;
        }
    }
    EXPECT_EQ(verdict(json(with(feed(), QStringLiteral("extra"), 1))), 0);
    for (const char* body : {"", "null", "[]", "\"0.7.2\"", "{", "{\"version\":\"0.7.2\",}",
                             "{\"version\":\"0.7.2\"} trailing"}) {
        EXPECT_EQ(verdict(QByteArray(body)), undecodable) << body;
    }
    try {
        AppRelease::decode(json(with(feed(), QStringLiteral("notes"), 3)));
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("更新信息的格式不正确（“notes”不是字符串）"));
    }
}

TEST(AppRelease, AvailabilityComparesNumbers) {
    const AppRelease release = AppRelease::decode(json(feed()));
    const ReleaseRules r = rules();
    const QString system = QStringLiteral("6.1.0");
    EXPECT_EQ(release.availability(QStringLiteral("0.7.2"), system, r), Availability::current);
    EXPECT_EQ(release.availability(QStringLiteral("0.7.1"), system, r), Availability::available);
    EXPECT_EQ(release.availability(QStringLiteral("0.8.0"), system, r), Availability::current);

    QJsonObject nine = feed();
    nine[QStringLiteral("version")] = QStringLiteral("0.7.9");
    nine[QStringLiteral("downloadURL")] =
        origin + QStringLiteral("/app/ds/update/dastra-0.7.9-linux-x86_64.deb");
    EXPECT_EQ(AppRelease::decode(json(nine)).availability(QStringLiteral("0.7.10"), system, r),
              Availability::current);

    const AppRelease needsNewer = AppRelease::decode(
        json(with(feed(), QStringLiteral("minimumSystemVersion"), QStringLiteral("6.1.1"))));
    EXPECT_EQ(needsNewer.availability(QStringLiteral("0.7.1"), system, r),
              Availability::requiresSystem);
    EXPECT_EQ(needsNewer.availability(QStringLiteral("0.7.2"), system, r), Availability::current);
    EXPECT_EQ(needsNewer.availability(QStringLiteral("0.7.1"), QStringLiteral("6.1.1"), r),
              Availability::available);

    for (const char* bad : {"0.7", "", "0.7.1-dev"}) {
        EXPECT_THROW(release.availability(QString::fromUtf8(bad), system, r), Error) << bad;
        EXPECT_THROW(release.availability(QStringLiteral("0.7.1"), QString::fromUtf8(bad), r),
                     Error)
            << bad;
    }
    AppRelease invalid = release;
    invalid.notes.clear();
    EXPECT_THROW(invalid.availability(QStringLiteral("0.7.1"), system, r), Error);
    EXPECT_EQ(availabilityName(Availability::available), QStringLiteral("available"));
    EXPECT_EQ(availabilityName(Availability::current), QStringLiteral("current"));
    EXPECT_EQ(availabilityName(Availability::requiresSystem), QStringLiteral("requiresSystem"));
}

TEST(SystemVersion, KernelReleaseGivesThreeNumbers) {
    EXPECT_EQ(systemVersionFromKernel(QStringLiteral("6.1.0-18-amd64")), QStringLiteral("6.1.0"));
    EXPECT_EQ(systemVersionFromKernel(QStringLiteral("5.15.153.1-microsoft-standard-WSL2")),
              QStringLiteral("5.15.153"));
    EXPECT_EQ(systemVersionFromKernel(QStringLiteral("6.8")), QStringLiteral("6.8.0"));
    EXPECT_EQ(systemVersionFromKernel(QStringLiteral("6.9-rc2.x")), QStringLiteral("6.9.0"));
    EXPECT_EQ(systemVersionFromKernel(QString()), QStringLiteral("0.0.0"));
    EXPECT_TRUE(ReleaseVersion::parse(runningSystemVersion()));
}

// The fetch's reading of its connection, whatever the pieces the bytes come
// in: the body, or a failure as soon as a limit or the format is broken.
TEST(HttpResponse, BodiesAndFailuresWhateverThePieces) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closes; // the connection ends after the bytes
        HttpResponse::State state;
        QByteArray body;
    };
    const QByteArray head200 = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        {"length", head200 + "Content-Length: 4\r\n\r\nabcdEXTRA", false,
         HttpResponse::State::complete, "abcd"},
        {"chunked",
         head200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n1;x\r\nd\r\n0\r\nT: 1\r\n\r\n",
         false, HttpResponse::State::complete, "abcd"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nabcd", true, HttpResponse::State::complete, "abcd"},
        {"cut short",
         head200 + "Content-Length: 9\r\n\r\nabcd",
         true,
         HttpResponse::State::failed,
         {}},
        {"headers without end",
         head200 + "X: " + QByteArray(200, 'y'),
         false,
         HttpResponse::State::failed,
         {}},
        {"long length",
         head200 + "Content-Length: 11\r\n\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"long chunks",
         head200 + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"long body, no length",
         "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(11, 'x'),
         false,
         HttpResponse::State::failed,
         {}},
        {"not found",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"redirect",
         "HTTP/1.1 302 Found\r\nLocation: https://x/\r\n\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"gzip",
         head200 + "Content-Encoding: gzip\r\n\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"bad chunk size",
         head200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         false,
         HttpResponse::State::failed,
         {}},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, HttpResponse::State::failed, {}},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), c.bytes.size()}) {
            HttpResponse response(100, 10);
            for (qsizetype i = 0; i < c.bytes.size(); i += piece)
                response.feed(c.bytes.mid(i, piece));
            if (c.closes)
                response.closed();
            EXPECT_EQ(response.state(), c.state) << c.name << " in pieces of " << piece;
            EXPECT_EQ(response.body(), c.body) << c.name;
        }
    }
}
