// The generator window: two voltage/ratio points, the linear table button, the two copy
// buttons and Quit. Each button writes velko_afr.txt in the working directory, and a label
// says where and how many lines it wrote.
#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

    // The controls, named as the handlers and the object names know them.
    QLabel* Label3;
    QPushButton* Button2;
    QGroupBox* GroupBox1;
    QLineEdit* Highvolt;
    QLineEdit* Highafr;
    QLineEdit* Lowafr;
    QLineEdit* lowvolt;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button4;
    // "Wrote 257 lines to /full/path/velko_afr.txt" after a write; empty after a failure.
    QLabel* Label4;

    // Linear table from the four entries; errors go to the error box.
    void Button1Click();
    // Ends the program.
    void Button2Click();
    // Copies wbo2.tbl over the table.
    void Button3Click();
    // Copies nbo2.tbl over the table.
    void Button4Click();

  private:
    // Copies `source` over the table; errors go to the error box.
    void CopyClick(const char* source);
};
