// Text analysis of statements: WHERE-clause columns, FOREIGN KEY clauses,
// condition prefixing, RETURNING separation and the small text helpers.
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace UtilsSQLStatement;
using Names = std::vector<std::string>;

// One parameterised case: a WHERE-clause text and the column names whereClauseColumns must return
// for it, in order.
struct ColumnsCase {
    std::string clause;
    Names expected;
};

class WhereClauseColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(WhereClauseColumnsTest, FindsTheTestedColumns) {
    // The clause is streamed into the failure message, so a failing instance shows which input it
    // was.
    EXPECT_EQ(whereClauseColumns(GetParam().clause), GetParam().expected) << GetParam().clause;
}

// Cases cover empty and constant clauses, the operators =, LIKE, BETWEEN, IN and >, missing and
// doubled spaces, parentheses, qualified names and a trailing placeholder with semicolon. In "age
// BETWEEN 1 AND 5 AND x = 2" the AND inside BETWEEN does not start a new condition, so only age
// and x come back.
INSTANTIATE_TEST_SUITE_P(
    Clauses, WhereClauseColumnsTest,
    ::testing::Values(ColumnsCase{"", {}}, ColumnsCase{"1 = 1", {}},
                      ColumnsCase{"a = 1 AND b LIKE 'x%'", {"a", "b"}},
                      ColumnsCase{"age BETWEEN 1 AND 5 AND x = 2", {"age", "x"}},
                      ColumnsCase{"id IN (1, 2) AND y > 3", {"id", "y"}},
                      ColumnsCase{"x=1", {"x"}},
                      ColumnsCase{"name = 'O Brien'", {"name", "Brien'"}},
                      ColumnsCase{"a =  b", {"a", "b"}},
                      ColumnsCase{"id IN (5) AND z = 1", {"id"}},
                      ColumnsCase{"x IS NULL", {"x", "IS", "NULL"}},
                      ColumnsCase{"x > 1 AND y IS NOT NULL", {"x", "y", "IS", "NULL"}},
                      ColumnsCase{"(a = 1 OR b = 2)", {"a", "b"}},
                      ColumnsCase{"t1.col = 3", {"t1.col"}},
                      ColumnsCase{"COUNT(x) > 1", {"COUNT(x"}},
                      ColumnsCase{"id IN (VALUES (1), (2)) AND k = 4", {"id"}},
                      ColumnsCase{"id = ?;", {"id"}}));

// Worked example: the key list "(a, b)" splits at ", " into a and b, the word after REFERENCES is
// the table p, "(x, y)" gives the referenced keys, and everything after ON DELETE is the action.
TEST(ForeignKeyInfoTest, ReadsKeysTableAndAction) {
    const ForeignKeyInfo info = extractForeignKeyInfo("FOREIGN KEY (a, b) REFERENCES p (x, y) ON DELETE SET NULL");
    EXPECT_EQ(info.forKeys, (Names{"a", "b"}));
    EXPECT_EQ(info.tableName, "p");
    EXPECT_EQ(info.refKeys, (Names{"x", "y"}));
    EXPECT_EQ(info.action, "SET NULL");
}

// Without a space after the comma the key list stays one entry, "a,b". The action text keeps its
// inner spacing exactly as written.
TEST(ForeignKeyInfoTest, KeepsActionSpacingAndUncutLists) {
    const ForeignKeyInfo info = extractForeignKeyInfo("FOREIGN KEY (a,b) REFERENCES p(x) ON DELETE NO   ACTION");
    EXPECT_EQ(info.forKeys, (Names{"a,b"}));
    EXPECT_EQ(info.action, "NO   ACTION");
}

// With no ON DELETE part, the action reads as the literal "NO_ACTION", with an underscore, not
// SQL's "NO ACTION".
TEST(ForeignKeyInfoTest, MissingActionReadsAsNoAction) {
    EXPECT_EQ(extractForeignKeyInfo("FOREIGN KEY (a) REFERENCES p (x) ").action, "NO_ACTION");
}

// Each input must throw UtilsSQLStatementError tagged with the extractForeignKeyInfo case and
// carrying this exact message. FAIL() is reached only when the call returns normally.
TEST(ForeignKeyInfoTest, FailsWithoutAClause) {
    for (const char* text : {"FOREIGN KEY (a) REFERENCES p (x)", "CREATE TABLE t (a)"}) {
        try {
            extractForeignKeyInfo(text);
            FAIL() << text;
        } catch (const UtilsSQLStatementError& error) {
            EXPECT_TRUE(error.is(UtilsSQLStatementErrorCase::extractForeignKeyInfo));
            EXPECT_EQ(error.message(), "extractForeignKeyInfo: No FOREIGN KEY found");
        }
    }
}

// splitOnAnd cuts at every AND, even inside a word ("BRAND" gives "BR"). It keeps the spaces
// around each cut and drops empty pieces, so a leading or trailing AND adds nothing.
TEST(SplitOnAndTest, CutsAtEveryAndAndDropsEmptyPieces) {
    EXPECT_EQ(splitOnAnd("x = 1"), (Names{"x = 1"}));
    EXPECT_EQ(splitOnAnd("a = 1 AND b = 2"), (Names{"a = 1 ", " b = 2"}));
    EXPECT_EQ(splitOnAnd("BRAND = 1"), (Names{"BR", " = 1"}));
    EXPECT_EQ(splitOnAnd("ANDa = 1AND"), (Names{"a = 1"}));
}

// One rewrite case: the condition, the replacement and lookup name lists, and the text
// addPrefixToWhereClause must return.
struct PrefixCase {
    std::string condition;
    Names replacements, lookups;
    std::string expected;
};

class AddPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(AddPrefixTest, RewritesTheCondition) {
    const PrefixCase& c = GetParam();
    // "t2." is the prefix put in front of the column name.
    EXPECT_EQ(addPrefixToWhereClause(c.condition, c.replacements, c.lookups, "t2."), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Conditions, AddPrefixTest,
                         ::testing::Values(PrefixCase{"user_id = ?", {"id"}, {"user_id"}, "t2.id = ?"},
                                           PrefixCase{"x=5", {}, {}, "t2.x = 5"},
                                           PrefixCase{"1", {}, {}, "1"},
                                           PrefixCase{"a <= 3", {}, {}, "a <= 3"},
                                           PrefixCase{"(k IN (1,2)", {}, {}, "t2.k IN (1,2)"},
                                           PrefixCase{" name LIKE 'a%' ", {}, {}, "t2.name LIKE 'a%'"}));

// "b" is found at lookup index 1, but replacements holds one entry. The call must throw with this
// message instead of returning a rewrite.
TEST(AddPrefixTest, FailsWhenTheReplacementsAreShort) {
    try {
        addPrefixToWhereClause("b = 1", {"x"}, {"a", "b"}, "t2.");
        FAIL();
    } catch (const UtilsSQLStatementError& error) {
        EXPECT_EQ(error.message(), "addPrefixToWhereClause: index mistmatch ");
    }
}

// One split case: the statement, the return mode, and the expected statement text and
// returned-names text.
struct ReturningCase {
    std::string statement, mode, stmt, names;
};

class ReturningTest : public ::testing::TestWithParam<ReturningCase> {};

TEST_P(ReturningTest, SeparatesStatementAndNames) {
    const ReturningCase& c = GetParam();
    const StatementAndNames result = statementAndReturnedColumns(c.statement, c.mode);
    EXPECT_EQ(result.stmt, c.stmt) << c.statement;
    EXPECT_EQ(result.names, c.names) << c.statement;
}

// Names are reported only in the "wA" modes; "all" and "no" still cut a plain trailing RETURNING
// but report no names. A cut statement ends in ";", and a trailing comment after the clause goes
// with it. A RETURNING holding a function call, or one after an ON CONFLICT clause, stays in the
// statement. Statements without RETURNING, and SELECT, are returned as written.
INSTANTIATE_TEST_SUITE_P(
    Statements, ReturningTest,
    ::testing::Values(
        ReturningCase{"INSERT INTO t (a) VALUES (1) RETURNING id", "wAone", "INSERT INTO t (a) VALUES (1);", "id"},
        ReturningCase{"INSERT INTO t (a) VALUES (1) RETURNING id", "all", "INSERT INTO t (a) VALUES (1);", ""},
        ReturningCase{"INSERT INTO t (a) VALUES (1)", "no", "INSERT INTO t (a) VALUES (1);", ""},
        ReturningCase{"INSERT INTO t (a) VALUES (1) RETURNING lower(a)", "wAall",
                      "INSERT INTO t (a) VALUES (1) RETURNING lower(a);", ""},
        ReturningCase{"INSERT INTO t (a) VALUES (1) RETURNING id, name; -- note", "wAall",
                      "INSERT INTO t (a) VALUES (1);", "id, name"},
        ReturningCase{"INSERT INTO t DEFAULT VALUES", "no", "INSERT INTO t DEFAULT VALUES", ""},
        ReturningCase{"INSERT INTO t (a) VALUES (1) ON CONFLICT DO NOTHING", "no",
                      "INSERT INTO t (a) VALUES (1) ON CONFLICT DO NOTHING", ""},
        // Only a tail that is the clause alone is cut: the conflict clause stays.
        ReturningCase{"INSERT INTO t (a) VALUES (1) ON CONFLICT DO NOTHING RETURNING id", "wAall",
                      "INSERT INTO t (a) VALUES (1) ON CONFLICT DO NOTHING RETURNING id", ""},
        ReturningCase{"INSERT INTO t (id, a) VALUES (1, 2) ON CONFLICT(id) DO UPDATE SET a = 3 RETURNING id", "no",
                      "INSERT INTO t (id, a) VALUES (1, 2) ON CONFLICT(id) DO UPDATE SET a = 3 RETURNING id", ""},
        ReturningCase{"UPDATE t SET a = 1 WHERE id = 2 RETURNING *", "wAall", "UPDATE t SET a = 1 WHERE id = 2;", "*"},
        ReturningCase{"UPDATE t SET a = 1 WHERE id = 2 returning a, b;", "no", "UPDATE t SET a = 1 WHERE id = 2;", ""},
        ReturningCase{"UPDATE t SET a = 'x\ny' WHERE id = 2\nRETURNING a", "wAone",
                      "UPDATE t SET a = 'x\ny' WHERE id = 2;", "a"},
        ReturningCase{"DELETE FROM t WHERE id = 2", "wAall", "DELETE FROM t WHERE id = 2", ""},
        ReturningCase{"SELECT 1 RETURNING x", "wAall", "SELECT 1 RETURNING x", ""}));

// found marks that a clause was cut. returningPart holds the clause from its keyword on, with a
// ";" appended.
TEST(ReturningSplitTest, RecordsTheReturningPart) {
    const ReturningSplit split = splitReturningClause("UPDATE t SET a = 1 WHERE id = 2 RETURNING *");
    EXPECT_TRUE(split.found);
    EXPECT_EQ(split.returningPart, "RETURNING *;");
    const ReturningSplit insert = splitReturningClause("INSERT INTO t (a) VALUES (1) RETURNING id");
    EXPECT_TRUE(insert.found);
    EXPECT_EQ(insert.returningPart, "RETURNING id;");
}

// getStatementType trims the text and upper-cases the first space-delimited word, so a newline
// stays inside that word. leadingKeyword first skips line comments, block comments and whitespace,
// and stops at any whitespace.
TEST(TextHelpersTest, StatementTypeAndCleaning) {
    EXPECT_EQ(getStatementType("  delete from t "), "DELETE");
    EXPECT_EQ(getStatementType("DELETE\nFROM t"), "DELETE\nFROM");
    EXPECT_EQ(leadingKeyword("-- remove\n  /* old */ delete\nFROM t"), "DELETE");
    EXPECT_EQ(cleanStatement("  SELECT 1 ;  "), "SELECT 1");
    EXPECT_EQ(cutAtCommentOrSemicolon(" id, name -- why\n;"), "id, name");
    EXPECT_EQ(cutAtCommentOrSemicolon("a /* c */ ; b"), "a");
    EXPECT_EQ(removeOuterParentheses("(a)"), "a)");
    EXPECT_EQ(removeOuterParentheses("a)"), "a");
    EXPECT_EQ(removeOuterParentheses("a"), "a");
    // wordsAfter returns every word after the first match, later matches included. With no match
    // it returns nothing.
    EXPECT_EQ(wordsAfter({"a", "b", "c", "b"}, "b"), (Names{"c", "b"}));
    EXPECT_TRUE(wordsAfter({"a"}, "z").empty());
}

// Matching ignores case and does not overlap: in "aaaa", "aa" is found at 0 and 2, not at 1. "."
// is taken literally. An empty text or an empty search string yields no index.
TEST(TextHelpersTest, IndicesOfIgnoresCase) {
    EXPECT_EQ(indicesOf("a(b)(c", "("), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(indicesOf("Delete delete DELETE", "delete"), (std::vector<std::size_t>{0, 7, 14}));
    EXPECT_EQ(indicesOf("aaaa", "aa"), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(indicesOf("a.b", "."), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(indicesOf("", "x").empty());
    EXPECT_TRUE(indicesOf("abc", "").empty());
}

// Byte values 0 and 255 pass through unchanged, and empty input gives empty output.
TEST(TextHelpersTest, DataToBytes) {
    const std::vector<std::uint8_t> bytes{0, 7, 255};
    EXPECT_EQ(dataToBytes(bytes), bytes);
    EXPECT_TRUE(dataToBytes({}).empty());
}

// Without the second argument, tableNameOf matches only upper-case keywords; passing true makes it
// ignore case. The name is the word after FROM or INTO, so "t(a)" keeps its column list.
// whereClauseOf finds "where" in any case. The clause runs up to ORDER BY with its spaces and
// newline kept, and the tail starts at ORDER BY. A statement with no WHERE gives nullopt.
TEST(PatternTest, TableNameAndWhereClause) {
    EXPECT_EQ(tableNameOf("DELETE FROM users WHERE id = 1"), "users");
    EXPECT_EQ(tableNameOf("delete from users WHERE id = 1"), std::nullopt);
    EXPECT_EQ(tableNameOf("delete from users WHERE id = 1", true), "users");
    EXPECT_EQ(tableNameOf("INSERT INTO t(a) VALUES (1)"), "t(a)");

    const auto where = whereClauseOf("DELETE FROM t where a = 1\nAND b = 2 ORDER BY a LIMIT 3");
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->clause, " a = 1\nAND b = 2 ");
    EXPECT_EQ(where->tail, "ORDER BY a LIMIT 3");
    EXPECT_FALSE(whereClauseOf("DELETE FROM t").has_value());
}

// Each name is wrapped in double quotes and inner quotes are doubled. A name that is already
// quoted is kept as is, and brackets are swapped for quotes. A dotted name is quoted part by part.
TEST(PatternTest, QuotesIdentifiers) {
    EXPECT_EQ(quoteIdentifier("users"), "\"users\"");
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteIdentifier("\"my \"\"t\""), "\"my \"\"t\"");
    EXPECT_EQ(quoteIdentifier("[t]"), "\"t\"");
    EXPECT_EQ(quoteIdentifier("main.t"), "\"main\".\"t\"");
}

// The list is "id IN (" followed by "1, " repeated past 200000 characters, then "2) AND z = 1". It
// holds one "(" and one AND, hence one index and two pieces. whereClauseOf keeps the space after
// WHERE, so the clause is one character longer than the list.
TEST(LongTextTest, TwoHundredThousandCharactersAreAnalysed) {
    std::string list = "id IN (";
    while (list.size() < 200000) list += "1, ";
    list += "2) AND z = 1";
    EXPECT_EQ(whereClauseColumns(list), (Names{"id", "z"}));
    const std::string statement = "DELETE FROM t WHERE " + list;
    const auto where = whereClauseOf(statement);
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->clause.size(), list.size() + 1);
    EXPECT_EQ(splitOnAnd(list).size(), 2u);
    EXPECT_EQ(indicesOf(list, "(").size(), 1u);
}

}  // namespace
