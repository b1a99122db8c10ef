#pragma once
// The about window TForm2: picture, terms, credits, "OK" and "Website".

#include <QDialog>

namespace c3 {

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);
};

} // namespace c3
