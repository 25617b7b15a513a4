// Name checks, storable cells and the stored-row comparison of the import.
#include <gtest/gtest.h>

#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace {

TEST(UtilsJsonValidation, Identifiers) {
    // Accepted names include a leading underscore, digits after the first character, dollar signs,
    // and non-ASCII UTF-8 text.
    for (const char* name : {"users", "_x", "a1", "$price", "t$1", "caf\xc3\xa9", "\xe5\x90\x8d"})
        EXPECT_TRUE(UtilsJson::isSqlIdentifier(name)) << name;
    // Rejected names include the empty name, a leading digit, spaces, punctuation, quotes,
    // parentheses, a dot and a trailing newline.
    for (const char* name : {"", "1users", "a b", "a-b", "a;b", "a\"b", "a'b", "t(x)", "a.b", "a\n"})
        EXPECT_FALSE(UtilsJson::isSqlIdentifier(name)) << name;
}

TEST(UtilsJsonValidation, NameProblemsNameTheirTable) {
    // The helper builds an ImportTable from its dictionary alone, leaving the first argument
    // empty.
    auto table = [](BridgeObject dict) { return ImportTable({}, std::move(dict)); };
    struct Case {
        std::vector<ImportTable> tables;
        std::vector<ImportView> views;
        UtilsJson::NameProblemKind kind;
        std::string message;
    };
    // Each problem is sorted by where the name sits. Table, column and constraint names are schema
    // problems; index and trigger names have their own kinds; view names are views. An empty
    // trigger name is a problem too. Each message names the owning table or view in quotes.
    const std::vector<Case> cases = {
        {{table({{"name", "a b"}})}, {}, UtilsJson::NameProblemKind::schema,
         "Table \"a b\": table name is not an identifier"},
        {{table({{"name", "t"}, {"schema", BridgeArray{BridgeObject{{"column", "x;"}, {"value", "TEXT"}}}}})}, {},
         UtilsJson::NameProblemKind::schema, "Table \"t\": column name \"x;\" is not an identifier"},
        {{table({{"name", "t"}, {"schema", BridgeArray{BridgeObject{{"constraint", "c 1"}, {"value", "CHECK (1)"}}}}})},
         {}, UtilsJson::NameProblemKind::schema, "Table \"t\": constraint name \"c 1\" is not an identifier"},
        {{table({{"name", "t"}, {"indexes", BridgeArray{BridgeObject{{"name", "i x"}, {"value", "a"}}}}})}, {},
         UtilsJson::NameProblemKind::indexes, "Table \"t\": index name \"i x\" is not an identifier"},
        {{table({{"name", "t"}, {"triggers", BridgeArray{BridgeObject{{"name", ""}, {"logic", "x"}}}}})}, {},
         UtilsJson::NameProblemKind::triggers, "Table \"t\": trigger name \"\" is not an identifier"},
        {{}, {ImportView({}, {{"name", "v;"}, {"value", "SELECT 1"}})}, UtilsJson::NameProblemKind::views,
         "View \"v;\": view name is not an identifier"},
    };
    for (const auto& c : cases) {
        auto problem = UtilsJson::findNameProblem(c.tables, c.views);
        // The ASSERT ends the test when no problem is found, so the dereferences below never touch
        // an empty result.
        ASSERT_TRUE(problem) << c.message;
        EXPECT_EQ(problem->kind, c.kind);
        EXPECT_EQ(problem->message, c.message);
    }
    // Foreign-key column lists are SQL text, not names; empty view names are
    // left to the view step.
    EXPECT_FALSE(UtilsJson::findNameProblem(
        {table({{"name", "t"}, {"schema", BridgeArray{BridgeObject{{"foreignkey", "a, b"}, {"value", "REFERENCES u(a, b)"}}}}})},
        {ImportView({}, {{"value", "SELECT 1"}})}));
}

TEST(UtilsJsonValidation, StorableCells) {
    // storableRow turns true and false into 1 and 0. It keeps text, numbers, null and byte arrays,
    // including an empty one, and leaves the problem string empty.
    auto row = UtilsJson::storableRow({1, 2.5, "x", nullptr, true, false, BridgeArray{1, 2}, BridgeArray{}}, "t", 0,
                                      {"a", "b", "c", "d", "e", "f", "g", "h"});
    EXPECT_TRUE(row.problem.empty());
    EXPECT_EQ(row.cells, (BridgeArray{1, 2.5, "x", nullptr, 1, 0, BridgeArray{1, 2}, BridgeArray{}}));

    // The rejected cells are an object, an array with an element past 255, an array of text, and
    // an array with a negative element. Each gives a message naming the table, row index and
    // column, and leaves the cells empty.
    for (const BridgeValue& bad : {BridgeValue(BridgeObject{{"k", 1}}), BridgeValue(BridgeArray{1, 256}),
                                   BridgeValue(BridgeArray{"a"}), BridgeValue(BridgeArray{-1})}) {
        auto failed = UtilsJson::storableRow({1, bad}, "users", 4, {"id", "photo"});
        EXPECT_EQ(failed.problem,
                  "Table \"users\" row 4 column \"photo\": value is not a text, number, byte array or null");
        EXPECT_TRUE(failed.cells.empty());
    }
}

TEST(UtilsJsonValidation, StoredRowComparison) {
    struct Case {
        BridgeArray incoming, stored;
        bool differs;
    };
    // Numbers compare across kinds, so 5 and 5.0 match in both directions. Null differs from 0,
    // text "5" from 5, and an empty byte array from null. 2^53 + 1 differs from the double 2^53
    // even though converting it to a double would round onto that value. Rows of different lengths
    // differ instead of failing.
    const std::vector<Case> cases = {
        {{1, "a"}, {1, "a"}, false},
        {{1, "a"}, {1, "b"}, true},
        {{5}, {5.0}, false},
        {{5.0}, {5}, false},
        {{7}, {5.5}, true},
        {{5.5}, {5}, true},
        {{5.5}, {5.5}, false},
        {{nullptr}, {nullptr}, false},
        {{nullptr}, {0}, true},
        {{"5"}, {5}, true},
        {{BridgeArray{1, 2}}, {BridgeArray{1, 2}}, false},
        {{BridgeArray{1, 2}}, {BridgeArray{2, 1}}, true},
        {{BridgeArray{}}, {nullptr}, true},
        {{9007199254740993}, {9007199254740992.0}, true},
        {{1}, {1, 2}, true},
    };
    // The cases carry no names, so a failure prints the row length and the first cell's kind as a
    // number.
    for (const auto& c : cases)
        EXPECT_EQ(UtilsJson::rowDiffersFromStored(c.incoming, c.stored), c.differs)
            << testing::PrintToString(c.incoming.size()) << " case with first kind "
            << static_cast<int>(c.incoming[0].kind());
}

TEST(UtilsJsonValidation, ThrowingFormsCarryTheirCase) {
    struct Case {
        std::vector<ImportTable> tables;
        std::vector<ImportView> views;
        UtilsJsonError::Case errorCase;
    };
    const std::vector<Case> cases = {
        {{ImportTable({}, {{"name", "a b"}})}, {}, UtilsJsonError::Case::validateSchema},
        {{ImportTable({}, {{"name", "t"}, {"indexes", BridgeArray{BridgeObject{{"name", "i x"}}}}})}, {},
         UtilsJsonError::Case::validateIndexes},
        {{ImportTable({}, {{"name", "t"}, {"triggers", BridgeArray{BridgeObject{{"name", "t x"}}}}})}, {},
         UtilsJsonError::Case::validateTriggers},
        {{}, {ImportView({}, {{"name", "v x"}})}, UtilsJsonError::Case::validateViews},
    };
    for (const auto& c : cases) {
        try {
            // validateDescriptionNames throws the name problem as a UtilsJsonError whose case
            // follows the problem's kind; the view case maps to validateViews.
            UtilsJson::validateDescriptionNames(c.tables, c.views);
            ADD_FAILURE();
        } catch (const UtilsJsonError& error) {
            EXPECT_EQ(error.errorCase(), c.errorCase);
        }
    }
    EXPECT_NO_THROW(UtilsJson::validateDescriptionNames({ImportTable({}, {{"name", "t"}})}, {}));
    // checkRowValidity is the throwing form of storableRow. It returns the converted cells, with
    // true becoming 1, and otherwise throws under checkRowValidity with the same message.
    EXPECT_EQ(UtilsJson::checkRowValidity({true}, "t", 0, {"a"}), (BridgeArray{1}));
    try {
        UtilsJson::checkRowValidity({BridgeObject{}}, "t", 2, {"a"});
        ADD_FAILURE();
    } catch (const UtilsJsonError& error) {
        EXPECT_EQ(error.errorCase(), UtilsJsonError::Case::checkRowValidity);
        EXPECT_EQ(error.message(), "Table \"t\" row 2 column \"a\": value is not a text, number, byte array or null");
    }
}

}  // namespace
