// The languages the semantic diff reads, as its front-end table states them, and the file names
// that lead to them.
#include "engine/file_language.h"
#include "semantic/front_end.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(IsSemanticLanguage, NineLanguagesOnly) {
    for (const char *id : {"c", "cpp", "dart", "python", "go", "java", "javascript", "typescript", "rust"})
        EXPECT_TRUE(semantic::isSemanticLanguage(QString::fromLatin1(id))) << id;
    for (const char *id : {"ruby", "kotlin", "json", "", "Go", "csharp"})
        EXPECT_FALSE(semantic::isSemanticLanguage(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(semantic::isSemanticLanguage(std::nullopt));
}

// Every language of the table is reached by a file name, and every such file is read as text.
TEST(IsSemanticLanguage, EveryTableLanguageHasATextExtension) {
    for (const char *name : {"a.c", "a.cpp", "a.dart", "a.py", "a.go", "a.java", "a.js", "a.ts", "a.rs"}) {
        const auto id = languageIdForExtension(QString::fromLatin1(name));
        ASSERT_TRUE(id) << name;
        EXPECT_TRUE(semantic::isSemanticLanguage(id)) << name;
        EXPECT_TRUE(isTextFileName(QString::fromLatin1(name))) << name;
    }
}

// The file names a language's description claims are the ones the program sends to that language
// (a description that drifts from the file-name table would name files it never gets).
TEST(IsSemanticLanguage, DescriptionFileNamesLeadToTheirLanguage) {
    for (const semantic::FrontEnd &row : semantic::frontEnds()) {
        ASSERT_TRUE(row.description) << row.language.toStdString();
        EXPECT_FALSE(row.description->fileExtensions.isEmpty()) << row.language.toStdString();
        for (const QString &extension : row.description->fileExtensions) {
            const QString name = QStringLiteral("a.") + extension;
            EXPECT_EQ(languageIdForExtension(name), std::optional<QString>(row.language)) << name.toStdString();
        }
    }
}
