// The site's server as the station reaches it: a real PostgreSQL server of the test's own,
// values that travel only as parameters, passwords that never appear in a message, and the
// schema's migrations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "sync/postgres_connection.h"
#include "sync/secret_text.h"
#include "sync/server_schema.h"

namespace {

using kesvar::station::CheckServerSchema;
using kesvar::station::ChooseServerUrl;
using kesvar::station::PostgresConnection;
using kesvar::station::PrepareServerSchema;
using kesvar::station::RedactUrl;
using kesvar::station::SecretText;
using kesvar::station::SqlValue;
using kesvar::testing::PostgresServer;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto error = server.Start();
        ASSERT_FALSE(error.has_value()) << *error;
    }
    PostgresServer server;
};

TEST_F(ServerTest, KeepsItsDataAcrossAStopAndAStart) {
    PostgresConnection first(server.Url());
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(first.Run("CREATE TABLE kept (n integer)").Ok());
    ASSERT_TRUE(first.Run("INSERT INTO kept VALUES ($1)", {SqlValue::Integer(7)}).Ok());

    server.Stop();
    EXPECT_FALSE(PostgresConnection(server.Url()).Ok());
    // The connection made before the stop reports the break instead of an answer.
    EXPECT_FALSE(first.Run("SELECT 1").Ok());

    ASSERT_FALSE(server.Start().has_value());
    PostgresConnection second(server.Url());
    ASSERT_TRUE(second.Ok()) << second.Error();
    const auto rows = second.Run("SELECT n FROM kept");
    ASSERT_TRUE(rows.Ok()) << rows.Error();
    ASSERT_EQ(rows.Count(), 1u);
    EXPECT_EQ(rows.Number(0, 0), 7);
}

TEST_F(ServerTest, ValuesTravelAsParametersWhateverTheyHold) {
    PostgresConnection db(server.Url());
    ASSERT_TRUE(db.Ok()) << db.Error();
    ASSERT_TRUE(db.Run("CREATE TABLE t (name text, bytes bytea)").Ok());
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::vector<std::string> names = {"x'); DROP TABLE t; --", "$1", "\\x41", "ü\t\"'"};
    for (const std::string& name : names) {
        const auto inserted = db.Run("INSERT INTO t VALUES ($1, $2)",
                                     {SqlValue::Text(name), SqlValue::Bytes(everyByte)});
        ASSERT_TRUE(inserted.Ok()) << inserted.Error();
        EXPECT_EQ(inserted.Affected(), 1);
    }
    ASSERT_TRUE(db.Run("INSERT INTO t VALUES ($1, $2)", {SqlValue::Null(), SqlValue::Null()}).Ok());
    const auto rows = db.Run("SELECT name, bytes FROM t ORDER BY ctid");
    ASSERT_TRUE(rows.Ok()) << rows.Error();
    ASSERT_EQ(rows.Count(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(rows.At(i, 0), names[i]);
        EXPECT_EQ(rows.At(i, 1), everyByte);
    }
    EXPECT_TRUE(rows.IsNull(names.size(), 0));
    EXPECT_TRUE(rows.IsNull(names.size(), 1));
    // Two statements in one text are refused: nothing is run but one statement.
    EXPECT_FALSE(db.Run("SELECT 1; SELECT 2", {SqlValue::Integer(1)}).Ok());
}

TEST_F(ServerTest, APasswordNeverAppearsInAMessage) {
    std::string password;
    const auto added = server.AddPasswordRole("site_station", password);
    ASSERT_FALSE(added.has_value()) << *added;
    const std::string base = "@/kesvar?host=" + server.Folder();

    PostgresConnection right("postgresql://site_station:" + password + base);
    ASSERT_TRUE(right.Ok()) << right.Error();
    // An error of a statement names what failed, not the password.
    const auto failed = right.Run("SELECT $1::integer", {SqlValue::Text(password)});
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Error().find(password), std::string::npos) << failed.Error();
    EXPECT_NE(failed.Error().find(kesvar::station::kHidden), std::string::npos) << failed.Error();

    PostgresConnection wrong("postgresql://site_station:" + password + "x" + base);
    ASSERT_FALSE(wrong.Ok());
    EXPECT_NE(wrong.Error().find("password authentication failed"), std::string::npos)
        << wrong.Error();
    EXPECT_EQ(wrong.Error().find(password), std::string::npos) << wrong.Error();

    // The password from a password file, as a site's administrator hands it out.
    const std::string passfile = server.Folder() + "/pgpass";
    std::ofstream(passfile) << "*:*:*:site_station:" << password << "\n";
    ASSERT_EQ(chmod(passfile.c_str(), 0600), 0);
    setenv("PGPASSFILE", passfile.c_str(), 1);
    PostgresConnection fromFile("postgresql://site_station" + base);
    unsetenv("PGPASSFILE");
    ASSERT_TRUE(fromFile.Ok()) << fromFile.Error();
    const auto echoed = fromFile.Run("SELECT $1::integer", {SqlValue::Text(password)});
    EXPECT_EQ(echoed.Error().find(password), std::string::npos) << echoed.Error();
}

TEST(SecretText, TakesThePasswordOutOfEveryFormOfURL) {
    struct Case {
        std::string given, shown;
    };
    const std::vector<Case> cases = {
        {"postgresql://omr:s3cr%40t@db.site/kesvar", "postgresql://omr:****@db.site/kesvar"},
        {"postgres://omr:pw@[::1]:5433/kesvar?sslmode=require",
         "postgres://omr:****@[::1]:5433/kesvar?sslmode=require"},
        {"postgresql:///kesvar?host=/run/pg&password=pw&user=omr",
         "postgresql:///kesvar?host=/run/pg&password=****&user=omr"},
        {"could not connect to postgresql://omr:pw@db/k: refused",
         "could not connect to postgresql://omr:****@db/k: refused"},
        {"postgresql://omr@db.site/kesvar", "postgresql://omr@db.site/kesvar"},
        {"postgresql://db.site:5432/kesvar", "postgresql://db.site:5432/kesvar"},
    };
    for (const Case& c : cases) EXPECT_EQ(RedactUrl(c.given), c.shown) << c.given;

    SecretText secrets;
    secrets.Add("hunter2");
    EXPECT_EQ(secrets.Redact("user omr, password hunter2hunter2"), "user omr, password ********");
}

TEST(SecretText, TheURLComesFromTheCommandLineOrTheSetting) {
    setenv("KESVAR_SYNC_URL", "postgresql:///from-setting", 1);
    EXPECT_EQ(ChooseServerUrl("postgresql:///given"), "postgresql:///given");
    EXPECT_EQ(ChooseServerUrl(""), "postgresql:///from-setting");
    unsetenv("KESVAR_SYNC_URL");
    EXPECT_EQ(ChooseServerUrl(""), "");
}

TEST(SecretText, HidesThePasswordInTheProcessArguments) {
    std::string url = "postgresql://omr:longpassword@db/k";
    std::string option = "--to=postgresql://omr:pw@db/k";
    std::string file = "journal.db";
    char* argv[] = {file.data(), url.data(), option.data(), file.data(), nullptr};
    kesvar::station::HidePasswordInArguments(4, argv);
    EXPECT_STREQ(argv[1], "postgresql://omr:****@db/k        ");
    EXPECT_EQ(std::string(argv[2]).find("pw"), std::string::npos) << argv[2];
    EXPECT_EQ(std::string(argv[2]).size(), std::string("--to=postgresql://omr:pw@db/k").size());
    EXPECT_STREQ(argv[3], "journal.db");
}

TEST(SecretText, AServerOverTheNetworkMustShowItsCertificate) {
    struct Case {
        const char* url;
        const char* mode;
    };
    const std::vector<Case> cases = {
        {"postgresql://omr@db.site/kesvar", "verify-full"},
        {"postgresql://omr@192.168.1.20:5432/kesvar", "verify-full"},
        {"postgresql://omr@localhost,db.site/kesvar", "verify-full"},
        {"postgresql:///kesvar?host=/run/postgresql", ""},
        {"postgresql://omr@localhost/kesvar", ""},
        {"postgresql://omr@127.0.0.1/kesvar", ""},
        {"postgresql://omr@[::1]/kesvar", ""},
        {"postgresql://omr@db.site/kesvar?sslmode=disable", ""},  // the site's own choice
    };
    unsetenv("PGHOST");
    unsetenv("PGSSLMODE");
    for (const Case& c : cases) EXPECT_EQ(kesvar::station::DefaultSslMode(c.url), c.mode) << c.url;
}

TEST_F(ServerTest, MigratesANewServerOnceEvenWhenStationsComeAtOnce) {
    std::vector<std::string> errors(4);
    std::vector<std::thread> stations;
    for (std::string& error : errors) {
        stations.emplace_back([&] {
            PostgresConnection db(server.Url());
            error = db.Ok() ? PrepareServerSchema(db) : db.Error();
        });
    }
    for (std::thread& station : stations) station.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    PostgresConnection db(server.Url());
    EXPECT_EQ(CheckServerSchema(db), "");
    EXPECT_EQ(server.Query("SELECT count(*) FROM schema_version").value, "1");
    EXPECT_EQ(server.Query("SELECT max(version) FROM schema_version").value,
              std::to_string(kesvar::station::kServerSchemaVersion));
    for (const char* table : {"stations", "batches", "sheets", "events", "conflicts"}) {
        EXPECT_EQ(
            server.Query(std::string("SELECT to_regclass('") + table + "') IS NOT NULL").value, "t")
            << table;
    }
    EXPECT_EQ(PrepareServerSchema(db), "");  // again: nothing to do
}

TEST_F(ServerTest, RefusesAServerOfANewerSchemaAndLeavesItAlone) {
    ASSERT_TRUE(server
                    .Query("CREATE TABLE schema_version (version integer PRIMARY KEY, "
                           "applied_at timestamptz NOT NULL DEFAULT now())")
                    .ok);
    ASSERT_TRUE(server.Query("INSERT INTO schema_version (version) VALUES (99)").ok);
    PostgresConnection db(server.Url());
    const std::string refused = PrepareServerSchema(db);
    EXPECT_NE(refused.find("schema version 99, newer than this omr"), std::string::npos) << refused;
    EXPECT_EQ(CheckServerSchema(db), refused);
    EXPECT_EQ(server.Query("SELECT to_regclass('sheets') IS NULL").value, "t");
    EXPECT_EQ(server.Query("SELECT count(*) FROM schema_version").value, "1");
}

TEST_F(ServerTest, AReaderOfAnEmptyServerIsToldSo) {
    PostgresConnection db(server.Url());
    EXPECT_NE(CheckServerSchema(db).find("holds no station's data yet"), std::string::npos);
}

}  // namespace
