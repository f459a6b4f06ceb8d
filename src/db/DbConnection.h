#pragma once

// The one connection to the database server.
class DbConnection final {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void close();
};
