/* The technique's limit for bulk mode's bound arrays: the converted rows of a TSV file (the
 * output of plinth --preview) bound as arrays of strings to one prepared INSERT (or INSERT ... ON
 * DUPLICATE KEY UPDATE of every column but the first) into bench.TABLE (flat and its five columns
 * unless given), ROWS rows an execution, each execution in a transaction of its own, on a utf8mb4
 * connection. Connects as the private server's test user (PLINTH_TEST_DB_*).
 *   array_client FILE insert|upsert ROWS [TABLE COLUMN...] */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxColumns = 32 };

static void fail(MYSQL* mysql, const char* what)
{
    fprintf(stderr, "array_client: %s: %s\n", what, mysql_error(mysql));
    exit(1);
}

int main(int argc, char** argv)
{
    static const char* flat[] = { "flat", "item", "descr", "qty", "price", "code" };
    if (argc < 4 || argc == 5 || argc - 5 > kMaxColumns) {
        fprintf(stderr, "usage: array_client FILE insert|upsert ROWS [TABLE COLUMN...]\n");
        return 2;
    }
    const char** names = argc > 5 ? (const char**)argv + 4 : flat;
    const int width = argc > 5 ? argc - 5 : 5;
    const int upsert = strcmp(argv[2], "upsert") == 0;
    const unsigned batch = (unsigned)atoi(argv[3]);
    FILE* in = fopen(argv[1], "rb");
    if (!in || batch == 0)
        return 2;
    MYSQL* mysql = mysql_init(NULL);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, getenv("PLINTH_TEST_DB_HOST"), getenv("PLINTH_TEST_DB_USER"),
            getenv("PLINTH_TEST_DB_PASSWORD"), "bench", (unsigned)atoi(getenv("PLINTH_TEST_DB_PORT")), NULL,
            CLIENT_FOUND_ROWS))
        fail(mysql, "connect");
    char text[4096];
    int at = snprintf(text, sizeof text, "INSERT INTO %s(", names[0]);
    for (int c = 0; c < width; ++c)
        at += snprintf(text + at, sizeof text - at, "%s%s", c ? "," : "", names[c + 1]);
    at += snprintf(text + at, sizeof text - at, ") VALUES (");
    for (int c = 0; c < width; ++c)
        at += snprintf(text + at, sizeof text - at, "%s?", c ? "," : "");
    at += snprintf(text + at, sizeof text - at, ")");
    if (upsert) {
        at += snprintf(text + at, sizeof text - at, " ON DUPLICATE KEY UPDATE ");
        for (int c = 1; c < width; ++c)
            at += snprintf(text + at, sizeof text - at, "%s%s = VALUES(%s)", c > 1 ? "," : "", names[c + 1],
                names[c + 1]);
    }
    MYSQL_STMT* statement = mysql_stmt_init(mysql);
    if (mysql_stmt_prepare(statement, text, strlen(text)) != 0)
        fail(mysql, "prepare");
    char** values[kMaxColumns];
    unsigned long* lengths[kMaxColumns];
    for (int c = 0; c < width; ++c) {
        values[c] = calloc(batch, sizeof(char*));
        lengths[c] = calloc(batch, sizeof(unsigned long));
    }
    char* line = NULL;
    size_t capacity = 0;
    ssize_t read;
    unsigned rows = 0;
    MYSQL_BIND bind[kMaxColumns];
    for (int more = 1; more;) {
        read = getline(&line, &capacity, in);
        more = read > 0;
        if (more) {
            if (line[read - 1] == '\n')
                line[--read] = '\0';
            char* field = line;
            for (int c = 0; c < width; ++c) {
                char* tab = c + 1 < width ? strchr(field, '\t') : NULL;
                const size_t length = tab ? (size_t)(tab - field) : strlen(field);
                free(values[c][rows]);
                values[c][rows] = strndup(field, length);
                lengths[c][rows] = (unsigned long)length;
                field = tab ? tab + 1 : field + length;
            }
            ++rows;
        }
        if (rows == batch || (!more && rows > 0)) {
            memset(bind, 0, sizeof bind);
            for (int c = 0; c < width; ++c) {
                bind[c].buffer_type = MYSQL_TYPE_STRING;
                bind[c].buffer = values[c];
                bind[c].length = lengths[c];
            }
            if (mysql_query(mysql, "START TRANSACTION") != 0)
                fail(mysql, "begin");
            if (mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &rows) != 0
                || mysql_stmt_bind_param(statement, bind) != 0 || mysql_stmt_execute(statement) != 0) {
                fprintf(stderr, "array_client: execute: %s\n", mysql_stmt_error(statement));
                return 1;
            }
            if (mysql_query(mysql, "COMMIT") != 0)
                fail(mysql, "commit");
            rows = 0;
        }
    }
    mysql_stmt_close(statement);
    mysql_close(mysql);
    return 0;
}
