#pragma once
// The about window TForm2: picture, terms, credits, "OK" and "Website". Created hidden once at
// start-up and shown modally from the main window's Help menu.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace c3 {

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);

    // The 23 lines of the text box.
    static QString aboutText();

    // Asks the desktop to open the project's web page; a failure is not reported.
    void btnWebsiteClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* Image1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnWebsite = nullptr;
};

} // namespace c3
