// The about window: its text, its buttons, and how the main window shows it.
#include "tests/ui/UiRig.h"

#include "ui/AboutWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace c3::test {

// Takes the place of the desktop's URL opener for one test.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

namespace {

TEST(AboutWindow, ShowsTheTermsAndCreditsReadOnly) {
    uiApp();
    TForm2 about;
    EXPECT_EQ(about.windowTitle(), "About Corvane III - music player");
    EXPECT_EQ(about.size(), QSize(543, 250));
    EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "not resizable";

    auto* memo = about.findChild<QPlainTextEdit*>("Memo1");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    const QStringList lines = memo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 23);
    EXPECT_TRUE(lines[0].startsWith("Copyright"));
    EXPECT_EQ(lines[18], "External code and libraries:");
    const QString credits = lines.mid(20).join(' ');
    for (const char* library : {"Qt", "SDL", "libsndfile", "libmpg123", "libsoxr"})
        EXPECT_TRUE(credits.contains(QLatin1String(library))) << library;

    // Typing into the box changes nothing.
    memo->setFocus();
    QTest::keyClicks(memo, "xyz");
    EXPECT_EQ(memo->toPlainText(), TForm2::aboutText());

    EXPECT_EQ(about.findChild<QPushButton*>("btnOk")->geometry(), QRect(458, 216, 75, 25));
    EXPECT_EQ(about.findChild<QPushButton*>("btnWebsite")->geometry(), QRect(374, 216, 75, 25));
}

// The page is handed to the desktop's URL opener; nothing goes through a shell.
TEST(AboutWindow, WebsiteOpensTheProjectPage) {
    uiApp();
    UrlRecorder recorder;
    const QString scheme = QUrl(QStringLiteral(C3_WEBSITE_URL)).scheme();
    QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    TForm2 about;
    QTest::mouseClick(about.findChild<QPushButton*>("btnWebsite"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), QUrl(QStringLiteral(C3_WEBSITE_URL)));
}

// The Help menu shows the about window modally; OK ends it, and it can be shown again.
TEST(AboutWindow, OpensFromTheHelpMenuAsOftenAsAsked) {
    UiRig rig;
    TForm2 about;
    rig.window->setAboutWindow(&about);
    rig.window->show();
    for (int round = 0; round < 2; ++round) {
        bool wasModal = false;
        QTimer::singleShot(0, [&] {
            wasModal = QApplication::activeModalWidget() == &about;
            QTest::mouseClick(about.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        });
        rig.child<QAction>("mnuAbout")->trigger();
        EXPECT_TRUE(wasModal) << "round " << round;
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
}

} // namespace
} // namespace c3::test

#include "AboutWindowTest.moc"
