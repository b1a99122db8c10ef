/*
 * Lays out a fixed-size dialog by hand and fills its text box from aboutText(). The children have
 * the dialog as parent, so Qt deletes them with it. OK closes through accept(), while Website
 * calls btnWebsiteClick() and leaves the dialog open. showEvent() puts the window back in the
 * middle of the screen whenever it is shown.
 */
#include "ui/AboutWindow.h"

#include "ui/AppFont.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QUrl>

#ifndef C3_WEBSITE_URL
#error "C3_WEBSITE_URL must name the project's web page"
#endif

namespace c3 {

// With CustomizeWindowHint the title bar gets just the parts listed here, so there is no maximise
// button for a window that cannot grow.
TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About Corvane III - music player"));
    setWindowIcon(appIcon());
    setFont(appFont());
    // No layout manages the children: their coordinates are pixels within this size, so a new size
    // means moving them too. The text box and OK end on the same right edge, 166 + 367 = 458 + 75
    // = 533.
    setFixedSize(543, 250);
    setSizeGripEnabled(false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 40, 150, 150);
    Image1->setPixmap(QPixmap(QStringLiteral(":/art/about-picture.png")));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(166, 16, 367, 193);
    Memo1->setFont(appFont());
    Memo1->setReadOnly(true);
    // Without wrapping or a horizontal scroll bar, a line wider than the box has its end hidden,
    // so aboutText() has to break its lines short enough by itself.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(aboutText());

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(458, 216, 75, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off on both,
    // neither turns into the Enter button by taking focus.
    btnOk->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    btnWebsite = new QPushButton(QStringLiteral("Website"), this);
    btnWebsite->setObjectName(QStringLiteral("btnWebsite"));
    btnWebsite->setGeometry(374, 216, 75, 25);
    btnWebsite->setAutoDefault(false);
    connect(btnWebsite, &QPushButton::clicked, this, [this] { btnWebsiteClick(); });

    setTabOrder(Memo1, btnOk);
    setTabOrder(btnOk, btnWebsite);
}

QString TForm2::aboutText() {
    const QStringList lines = {
        QStringLiteral("Copyright (C) 2026 the Corvane III music player authors"),
        QString(),
        QStringLiteral("You may give this program away free of charge, as long"),
        QStringLiteral("as it is unchanged and all of its files go with it."),
        QString(),
        QStringLiteral("Selling or bundling it needs the authors' consent."),
        QString(),
        QStringLiteral("THIS SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY"),
        QStringLiteral("OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT"),
        QStringLiteral("LIMITED TO THE WARRANTIES OF MERCHANTABILITY AND"),
        QStringLiteral("FITNESS FOR A PARTICULAR PURPOSE. IN NO EVENT SHALL"),
        QStringLiteral("THE AUTHORS BE LIABLE FOR ANY DAMAGE ARISING FROM"),
        QStringLiteral("THE USE OF THIS SOFTWARE. YOU USE IT ENTIRELY AT"),
        QStringLiteral("YOUR OWN RISK."),
        QString(),
        QStringLiteral("If you do not accept these terms, please stop using"),
        QStringLiteral("the program and delete every copy of it."),
        QString(),
        QStringLiteral("External code and libraries:"),
        QString(),
        QStringLiteral("Qt 6 (LGPL 3), SDL 2 (zlib licence)"),
        QStringLiteral("libsndfile, libmpg123 (both LGPL 2.1)"),
        QStringLiteral("libsoxr (LGPL 2.1)"),
    };
    // The separator goes between entries only, so there is no empty line at the end; the empty
    // QStrings in the list become the blank lines.
    return lines.join(QLatin1Char('\n'));
}

// Mended: the page opens through the desktop's URL opener, never through a shell, so nothing in
// the address can run as a command.
void TForm2::btnWebsiteClick() {
    QDesktopServices::openUrl(QUrl(QStringLiteral(C3_WEBSITE_URL)));
}

void TForm2::showEvent(QShowEvent* event) {
    // primaryScreen() is null when no screen is connected; the window then keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // frameGeometry() includes the title bar and borders, and move() also places the frame's
        // corner, so the whole window is centred and not just its contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace c3
