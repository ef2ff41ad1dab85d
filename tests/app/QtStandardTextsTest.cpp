/*
 * Checks that Qt's own translations, such as the texts of standard dialog buttons, are present for
 * the supported languages and change while the application runs. The live test connects them once
 * to the shared LocalizationManager, then only sets languages and reads a Cancel button after each
 * change.
 */
#include "app/QtStandardTexts.h"
#include "model/LocalizationManager.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

QString cancelText() {
    // A new box on each call fetches its text from the translation in effect at that moment.
    // Removing the mnemonic mark makes "&Cancel" compare equal to "Cancel".
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
}

TEST(QtStandardTexts, EveryLanguageHasQtsOwnFile) {
    for (SupportedLanguage language : allCases<SupportedLanguage>()) {
        // Qt's source texts are already English, so no file is required here.
        if (language == SupportedLanguage::english)
            continue;
        QTranslator translator;
        EXPECT_TRUE(translator.load(QtStandardTexts::fileBaseName(language),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << QtStandardTexts::fileBaseName(language).toStdString();
    }
}

TEST(QtStandardTexts, StandardButtonsFollowTheInterfaceLanguageLive) {
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    QtStandardTexts::follow(LocalizationManager::shared());
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    const QString arabic = cancelText();
    EXPECT_NE(arabic, QStringLiteral("Cancel"));
    EXPECT_TRUE(arabic.front().script() == QChar::Script_Arabic) << arabic.toStdString();
    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace corvanel
