#include "db/DbConnection.h"

DbConnection::DbConnection() = default;
DbConnection::~DbConnection() = default;

void DbConnection::close() {}
