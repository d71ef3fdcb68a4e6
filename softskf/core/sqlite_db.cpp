/*
 * Carries out the SQLite work behind a connection, its prepared statements and its write
 * transactions. A call prepares a statement, binds its values from index 1, steps it to the end
 * while handing rows to a callback, and finalizes it by scope. Failures become DbError, except in
 * the rollback during destruction, which stays silent. A connection must be opened before anything
 * runs on it.
 */
#include "core/sqlite_db.h"

namespace softskf {

std::string Row::text(int col) const {
    // The text call comes before the byte count, so the count is that of the UTF-8 form; NULL
    // gives an empty string.
    const auto *p = sqlite3_column_text(s_, col);
    return p ? std::string(reinterpret_cast<const char *>(p), sqlite3_column_bytes(s_, col)) : std::string();
}

Bytes Row::blob(int col) const {
    const auto *p = static_cast<const uint8_t *>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? Bytes(p, p + n) : Bytes();
}

Db::~Db() { close(); }

void Db::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Db::fail(int rc, const char *what) {
    // The connection's message is more detailed than the generic text for rc, but needs a handle
    // to ask.
    std::string msg = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    throw DbError(rc, msg);
}

void Db::open(const std::string &path, int busyTimeoutMs) {
    close();
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "open " + path + ": " + sqlite3_errstr(rc);
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        close();
        throw DbError(rc, msg);
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // Foreign key enforcement is set per connection; without it the ON DELETE CASCADE clauses
    // would do nothing.
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

void Db::execScript(const char *sql) {
    char *err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc, msg);
    }
}

Db::Stmt::Stmt(Db &db, const char *sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db.db_, sql, -1, &s_, nullptr);
    if (rc != SQLITE_OK) db.fail(rc, "prepare");
}

Db::Stmt::~Stmt() { sqlite3_finalize(s_); }

void Db::Stmt::bind(int i, int64_t v) {
    int rc = sqlite3_bind_int64(s_, i, v);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
}

void Db::Stmt::bind(int i, const std::string &v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be gone before the
    // step.
    int rc = sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
}

void Db::Stmt::bind(int i, const Bytes &v) {
    // A null pointer would bind NULL, so an empty value passes a non-null one with length 0 and
    // satisfies NOT NULL columns.
    int rc = sqlite3_bind_blob(s_, i, v.empty() ? "" : static_cast<const void *>(v.data()),
                               static_cast<int>(v.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
}

void Db::Stmt::bind(int i, std::nullptr_t) {
    int rc = sqlite3_bind_null(s_, i);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
}

void Db::Stmt::stepAll(const std::function<void(const Row &)> *onRow) {
    for (;;) {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) db_.fail(rc, "step");
        if (onRow) (*onRow)(Row(s_));
    }
}

WriteTx::WriteTx(Db &db) : db_(db) { db_.execScript("BEGIN IMMEDIATE"); }

WriteTx::~WriteTx() {
    if (!done_) {
        char *err = nullptr;
        // Calls SQLite directly because execScript throws, which a destructor must not do.
        sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, &err);
        sqlite3_free(err);
    }
}

void WriteTx::commit() {
    db_.execScript("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace softskf
