#pragma once

// A test program that changes the server's global variables (max_allowed_packet,
// max_prepared_stmt_count) runs against a server of its own, so that a setting and its restore
// never land in the middle of another program's case. Including this header does it: before the
// first test, a private server starts and the test server's variables name it instead, for the
// program and for every plinth process it starts.

#include "support/PrivateServer.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace dbtest {

class ServerOfItsOwn final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Without a test server the database tests skip themselves; nothing to stand in for.
        if (env("PLINTH_TEST_DB_HOST").empty())
            return;
        m_server = std::make_unique<PrivateServer>();
        ASSERT_TRUE(m_server->ready()) << m_server->problem();
        // The test server's user reaches this one over the socket too, as it reaches the shared one.
        m_server->query(QStringLiteral("CREATE USER 'plinth'@'localhost' IDENTIFIED BY '%1'; "
                                       "GRANT ALL ON *.* TO 'plinth'@'localhost';")
                            .arg(qEnvironmentVariable("PLINTH_TEST_DB_PASSWORD")));
        const std::string port = std::to_string(m_server->port());
        const std::string socket = m_server->socketPath().toStdString();
        ::setenv("PLINTH_TEST_DB_HOST", "127.0.0.1", 1);
        ::setenv("PLINTH_TEST_DB_PORT", port.c_str(), 1);
        ::setenv("MYSQL_TCP_PORT", port.c_str(), 1);
        ::setenv("PLINTH_TEST_DB_SOCKET", socket.c_str(), 1);
        ::setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
    }
    void TearDown() override { m_server.reset(); }

private:
    std::unique_ptr<PrivateServer> m_server;
};

inline ::testing::Environment* const kServerOfItsOwn
    = ::testing::AddGlobalTestEnvironment(new ServerOfItsOwn);

} // namespace dbtest
