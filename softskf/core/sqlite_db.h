// A small RAII layer over SQLite: connection, prepared statements with
// variadic binding, and write transactions.
#pragma once

#include "core/bytes.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace softskf {

// Thrown (inside the token only, never across the C boundary) when SQLite fails.
class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string &what) : std::runtime_error(what), code_(code) {}
    // The SQLite result code that the failing call returned.
    int code() const { return code_; }

private:
    int code_;
};

// A view of the statement's current row, with columns counted from 0. It owns nothing and is valid
// only during the callback that receives it, because the next step replaces the values; keep
// copies, not the Row.
class Row {
public:
    explicit Row(sqlite3_stmt *s) : s_(s) {}
    int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
    uint32_t u32(int col) const { return static_cast<uint32_t>(sqlite3_column_int64(s_, col)); }
    std::string text(int col) const;
    Bytes blob(int col) const;
    // Tells NULL from an empty value, which text and blob both return as empty. Ask before reading
    // the column, since a read may convert it.
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

private:
    sqlite3_stmt *s_;
};

class Db {
public:
    Db() = default;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    ~Db();

    // Opens (creating) the database file in WAL mode with a busy timeout.
    void open(const std::string &path, int busyTimeoutMs);
    bool isOpen() const { return db_ != nullptr; }
    void close();

    // Runs one or more statements separated by semicolons, without parameters or rows.
    void execScript(const char *sql);

    // Binds args to the placeholders in order and returns the number of rows changed. After a
    // statement that is not an INSERT, UPDATE or DELETE, the number is still that of the last one
    // that was.
    template <class... A>
    int64_t exec(const char *sql, const A &...args) {
        Stmt st(*this, sql);
        st.bindAll(1, args...);
        st.stepAll(nullptr);
        return sqlite3_changes64(db_);
    }

    template <class... A>
    void query(const char *sql, const std::function<void(const Row &)> &onRow, const A &...args) {
        Stmt st(*this, sql);
        st.bindAll(1, args...);
        st.stepAll(&onRow);
    }

    // The first row through `f`, if there is one.
    template <class T, class... A>
    std::optional<T> one(const char *sql, const std::function<T(const Row &)> &f, const A &...args) {
        std::optional<T> out;
        // The query still steps through all rows; those after the first are ignored.
        query(sql, [&](const Row &r) { if (!out) out = f(r); }, args...);
        return out;
    }

    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    sqlite3 *raw() { return db_; }

private:
    // Lives for a single exec or query call and refers to the Db, which must outlive it.
    class Stmt {
    public:
        Stmt(Db &db, const char *sql);
        ~Stmt();
        // Ends the recursion of the variadic form once no values are left.
        void bindAll(int) {}
        template <class T, class... R>
        void bindAll(int i, const T &v, const R &...rest) {
            bind(i, v);
            bindAll(i + 1, rest...);
        }
        void stepAll(const std::function<void(const Row &)> *onRow);

    private:
        void bind(int i, int64_t v);
        void bind(int i, int v) { bind(i, static_cast<int64_t>(v)); }
        // Widened to 64 bits, so values above INT_MAX are stored as positive numbers.
        void bind(int i, uint32_t v) { bind(i, static_cast<int64_t>(v)); }
        void bind(int i, bool v) { bind(i, static_cast<int64_t>(v ? 1 : 0)); }
        void bind(int i, const std::string &v);
        // Without this overload a string literal would convert to bool and be bound as 1.
        void bind(int i, const char *v) { bind(i, std::string(v)); }
        void bind(int i, const Bytes &v);
        void bind(int i, std::nullptr_t);
        Db &db_;
        sqlite3_stmt *s_ = nullptr;
    };

    [[noreturn]] void fail(int rc, const char *what);
    sqlite3 *db_ = nullptr;
};

// BEGIN IMMEDIATE … COMMIT; rolls back unless committed.
class WriteTx {
public:
    explicit WriteTx(Db &db);
    WriteTx(const WriteTx &) = delete;
    WriteTx &operator=(const WriteTx &) = delete;
    ~WriteTx();
    void commit();

private:
    Db &db_;
    // True once COMMIT has succeeded, which turns the destructor's rollback off.
    bool done_ = false;
};

}  // namespace softskf
